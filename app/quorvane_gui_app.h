#pragma once

// Start-up and the root of the user interface.

#include "app/business/app_services.h"
#include "app/platforms/system_keyboard_state.h"

#include "cells/cells.h"

#include <QMainWindow>
#include <QWidget>

#include <memory>

namespace quorvane::app {

// The root object: owns the application-wide cell store and the root view.
class QuorvaneGuiApp {
public:
    // The start-up sequence; runs to completion before the user interface starts. `keyboard` tells
    // which keys are held (holding Alt starts with an empty project list). Throws std::logic_error
    // when the services lack a preference store or a clock.
    static QCoro::Task<void> initialize(std::shared_ptr<const AppServices> services, const KeyboardState& keyboard);
    static QCoro::Task<void> initialize(std::shared_ptr<const AppServices> services);

    explicit QuorvaneGuiApp(std::shared_ptr<const AppServices> services);
    ~QuorvaneGuiApp();

    cells::Store& store() { return *m_store; }
    QMainWindow* window() const { return m_window.get(); }
    void show();

private:
    std::unique_ptr<cells::Store> m_store;
    std::unique_ptr<QMainWindow> m_window;
};

// The root view: the application frame with the title, the theme and the home view.
class QuorvaneGuiAppConsumer : public QMainWindow {
    Q_OBJECT
public:
    explicit QuorvaneGuiAppConsumer(cells::Store& store, QWidget* parent = nullptr);

private:
    void applyThemeFromCells();
    cells::Store& m_store;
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
