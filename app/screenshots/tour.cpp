/*
 * Photographs the application scene by scene, once per theme. run() switches the theme cell in the
 * store, then takes each selected scene through setup, waiting, capture, saving and teardown.
 * waitUntil() and settle() pump the events themselves; without them nothing would load, lay out or
 * repaint between two pictures. A late scene or a failed save is counted, and the tour goes on
 * with the next one.
 */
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
    // The static object lives until the program ends and then deletes the directory, so every Tour
    // in one process shares the same path. Qt replaces the X's with letters that make the name
    // unique.
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/quorvane-tour-XXXXXX"));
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
        // The deadline is looked at after `done`, so a condition that already holds succeeds even
        // with a timeout of 0.
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(10);
    }
    return true;
}

void Tour::settle(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The tour runs before the application's event loop, which would delete what views
        // scheduled for deletion; do it here so nothing stale stays on screen.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(5);
    }
}

QWidget* Tour::topLevel(const QString& objectName) const {
    // Hidden widgets are passed over, so a closed dialog that still awaits its deletion is not
    // found.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->objectName() == objectName)
            return widget;
    return nullptr;
}

QImage Tour::capture() {
    QWidget* main = window();
    std::vector<QWidget*> dialogs;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget != main && widget->isVisible() && qobject_cast<QDialog*>(widget))
            dialogs.push_back(widget);
    // Without dialogs, on a real display, the screen holds the window exactly as the user sees it.
    if (dialogs.empty() && QGuiApplication::platformName() == QLatin1String("xcb")) {
        // With no screen, control falls through to drawing the window itself.
        if (QScreen* screen = main->screen()) {
            const QRect frame = main->frameGeometry();
            return screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
        }
    }
    // The window, dimmed behind its modal dialogs, each drawn where it stands with a frame and a
    // shadow (a virtual display has no window manager to draw them).
    QImage image = main->grab().toImage();
    if (dialogs.empty())
        return image;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(image.rect(), QColor(0, 0, 0, 90));
    for (QWidget* dialog : dialogs) {
        // Turns screen coordinates into image coordinates: with the window at (100, 100), a dialog
        // at (300, 250) is drawn at (200, 150).
        const QRect at(dialog->geometry().topLeft() - main->geometry().topLeft(), dialog->size());
        // Eight faint rectangles grow outward and overlap most near the dialog, so the shadow
        // fades with distance. The shift of 3 lets it fall downwards: the largest reaches 5 pixels
        // above the dialog and 11 below it.
        for (int i = 1; i <= 8; ++i) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, 10));
            painter.drawRoundedRect(QRectF(at).adjusted(-i, -i + 3, i, i + 3), 8 + i, 8 + i);
        }
        painter.drawPixmap(at.topLeft(), dialog->grab());
        painter.setPen(QPen(dialog->palette().color(QPalette::Mid), 1));
        painter.setBrush(Qt::NoBrush);
        // Half a pixel outside the dialog, the one-pixel line surrounds the picture instead of
        // covering its edge.
        painter.drawRect(QRectF(at).adjusted(-0.5, -0.5, 0.5, 0.5));
    }
    return image;
}

int Tour::run(const std::vector<Scene>& scenes, const QStringList& only) {
    int failures = 0;
    std::vector<std::pair<ThemeMode, QString>> themes{{ThemeMode::light, QStringLiteral("light")},
                                                      {ThemeMode::dark, QStringLiteral("dark")}};
    if (!m_label.isEmpty())
        themes = {{ThemeMode::light, m_label}};
    for (const auto& [mode, suffix] : themes) {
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
                // A scene that is late and then cannot be saved counts as two failures.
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
