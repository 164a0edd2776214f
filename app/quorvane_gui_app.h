#pragma once

// Start-up and the root of the user interface.

#include "app/business/app_services.h"
#include "app/business/app_state.h"

#include "cells/cells.h"

#include <QMainWindow>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace quorvane::app {

// The root object: owns the application-wide cell store and the root view.
class QuorvaneGuiApp {
public:
    // The start-up sequence; runs to completion before the user interface starts, and returns what it
    // found for the root. `keyboard` tells which keys are held (holding Alt starts with an empty
    // project list); without one, the window system's. Throws std::logic_error when the services lack
    // a preference store or a clock.
    static QCoro::Task<std::shared_ptr<const StartupState>> initialize(std::shared_ptr<const AppServices> services,
                                                                        const KeyboardState& keyboard);
    static QCoro::Task<std::shared_ptr<const StartupState>> initialize(std::shared_ptr<const AppServices> services);

    // The root on the services and what start-up found (without it: no projects, no account session).
    explicit QuorvaneGuiApp(std::shared_ptr<const AppServices> services,
                            std::shared_ptr<const StartupState> startup = std::make_shared<const StartupState>());
    ~QuorvaneGuiApp();

    cells::Store& store() { return *m_store; }
    QMainWindow* window() const { return m_window.get(); }
    void show();

private:
    std::unique_ptr<cells::Store> m_store;
    std::unique_ptr<QMainWindow> m_window;
};

// Names the application (for its settings and the desktop's window matching) and gives it its icon.
// Call once, right after the QApplication is made.
void describeApplication();

// The program's start, after the QApplication is made: names the application, reads the --first-frame
// option (first_frame_watch.h), runs start-up on the desktop services and shows the root. On a bad
// option or a failed start-up prints why on standard error and returns null, with the exit status in
// `failureStatus`. `startedAtMs`: the process's start on the monotonic clock.
std::unique_ptr<QuorvaneGuiApp> startProgram(qint64 startedAtMs, int& failureStatus);

// The root view: the application frame with the title, the theme and the home view. In the mode
// "follow the system" the theme follows the desktop's colour scheme while the application runs; a
// change of theme cross-fades from the old look to the new one.
class QuorvaneGuiAppConsumer : public QMainWindow {
    Q_OBJECT
public:
    explicit QuorvaneGuiAppConsumer(cells::Store& store, QWidget* parent = nullptr);

    static constexpr int themeFadeMs = 200;
    // The picture of the old look fading out over the window, while a theme change runs; else null.
    QWidget* themeCrossFade() const { return m_crossFade; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyThemeFromCells();
    void followSystemTheme();
    cells::Store& m_store;
    QPointer<QWidget> m_crossFade;
    bool m_systemCheckPending = false;
};

// The home view: the main page. Opens the project manager once per run, after its first frame, when
// start-up found no current project.
class Home : public QWidget {
    Q_OBJECT
public:
    explicit Home(cells::Store& store, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    cells::Store& m_store;
    bool m_firstFrameSeen = false;
};

} // namespace quorvane::app
