#include "app/screenshots/tour.h"

#include "app/business/app_state.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QWindow>

#include <iostream>

namespace quorvane::app::screenshots {

namespace {
QTemporaryDir& scratch() {
    static QTemporaryDir dir;
    return dir;
}
} // namespace

Tour::Tour(QuorvaneGuiApp& root, QDir outputDir) : m_root(root), m_out(std::move(outputDir)) {
    m_scratch = scratch().path();
}

QString Tour::scratchDir() const { return m_scratch; }

bool Tour::waitUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    return true;
}

void Tour::settle(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

QWidget* Tour::topLevel(const QString& objectName) const {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->objectName() == objectName)
            return widget;
    return nullptr;
}

QImage Tour::capture() {
    QWidget* main = window();
    // On a real display the screen holds the window with its dialogs exactly as the user sees it.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (QScreen* screen = main->screen()) {
            const QRect frame = main->frameGeometry();
            return screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
        }
    }
    // Elsewhere: the window, with each open dialog drawn over it where it stands.
    QImage image = main->grab().toImage();
    QPainter painter(&image);
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget == main || !widget->isVisible() || !qobject_cast<QDialog*>(widget))
            continue;
        const QPoint at = widget->geometry().topLeft() - main->geometry().topLeft();
        painter.drawPixmap(at, widget->grab());
    }
    return image;
}

int Tour::run(const std::vector<Scene>& scenes, const QStringList& only) {
    int failures = 0;
    for (const auto& [mode, suffix] : {std::pair{ThemeMode::light, QStringLiteral("light")},
                                       std::pair{ThemeMode::dark, QStringLiteral("dark")}}) {
        store().set(themeModeProvider, mode);
        settle(300);
        for (const Scene& scene : scenes) {
            if (!only.isEmpty() && !only.contains(scene.name))
                continue;
            if (scene.setup)
                scene.setup(*this);
            const bool ready = !scene.ready || waitUntil([&] { return scene.ready(*this); });
            if (!ready) {
                std::cerr << "Scene " << scene.name.toStdString() << " (" << suffix.toStdString()
                          << "): not ready in time; taking the picture anyway" << std::endl;
                ++failures;
            }
            settle(400);
            const QString file = m_out.filePath(scene.name + QLatin1Char('-') + suffix + QStringLiteral(".png"));
            if (!capture().save(file)) {
                std::cerr << "Could not write " << file.toStdString() << std::endl;
                ++failures;
            } else {
                std::cout << "Saved " << file.toStdString() << std::endl;
            }
            if (scene.teardown)
                scene.teardown(*this);
            settle(100);
        }
    }
    return failures;
}

} // namespace quorvane::app::screenshots
