#pragma once

// Helpers for the shell's widget tests: connectable project directories, waiting on the event loop,
// and finding the dialogs that the views open.

#include "app_fixture.h"

#include "app/theme/theme.h"

#include <QApplication>
#include <QDialog>
#include <QTest>

#include <filesystem>
#include <functional>

namespace quorvane::app::testing {

// Runs the event loop until `done` holds or `timeoutMs` passed; returns whether it holds.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    return QTest::qWaitFor(done, timeoutMs);
}

// The visible top-level dialog with this object name, or null.
template <class D = QDialog>
D* visibleDialog(const QString& objectName) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<D*>(widget); dialog && dialog->isVisible() && dialog->objectName() == objectName)
            return dialog;
    return nullptr;
}

inline int visibleDialogCount(const QString& objectName) {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->objectName() == objectName)
            ++count;
    return count;
}

// With QUORVANE_SHOTS_DIR set, saves a picture of `widget` in the light and the dark theme there as
// <name>-light.png and <name>-dark.png, to look at while working on a view.
inline void saveShots(QWidget* widget, const QString& name) {
    const QString dir = qEnvironmentVariable("QUORVANE_SHOTS_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    for (const auto& [brightness, suffix] :
         {std::pair{Brightness::light, QStringLiteral("light")}, std::pair{Brightness::dark, QStringLiteral("dark")}}) {
        applyTheme(brightness);
        deliverQueuedEvents();
        widget->grab().save(dir + QLatin1Char('/') + name + QLatin1Char('-') + suffix + QStringLiteral(".png"));
    }
    applyTheme(Brightness::light);
}

class ShellFixture : public AppFixture {
protected:
    void TearDown() override {
        // Dialogs left open by a failing test must not leak into the next one.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(widget))
                delete widget;
        AppFixture::TearDown();
    }

    // A project that connects (its insights server is expected at `port`) in every listed mode.
    QString makeConnectedProject(const QString& dir, const QString& name, const QStringList& extraModes = {},
                                 int port = 8081) {
        const QString path = makeServer(dir, name, extraModes);
        const QByteArray config = "apiServer:\n  port: 8080\n  publicHost: localhost\n  publicPort: 8080\n"
                                  "  publicScheme: http\ninsightsServer:\n  port: " +
                                  QByteArray::number(port) + "\n  publicHost: 127.0.0.1\n  publicPort: " +
                                  QByteArray::number(port) + "\n  publicScheme: http\n";
        writeFile(dir + QStringLiteral("/config/development.yaml"), config);
        for (const auto& mode : extraModes)
            writeFile(dir + QStringLiteral("/config/") + mode + QStringLiteral(".yaml"), config);
        writeFile(dir + QStringLiteral("/config/passwords.yaml"), "shared:\n  serviceSecret: s3cret\n");
        return path;
    }

    // A project that is found but cannot connect: its configuration has no insights section.
    QString makeUnconnectableProject(const QString& dir, const QString& name) {
        const QString path = makeServer(dir, name);
        writeFile(dir + QStringLiteral("/config/development.yaml"),
                  "apiServer:\n  port: 8080\n  publicHost: localhost\n  publicPort: 8080\n  publicScheme: http\n");
        return path;
    }
};

} // namespace quorvane::app::testing
