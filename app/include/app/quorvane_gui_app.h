#pragma once

// Start-up and the root of the user interface.

#include "app/platforms/system_keyboard_state.h"

#include "cells/cells.h"

#include <QMainWindow>
#include <QWidget>

#include <functional>
#include <memory>

namespace quorvane::app {

// The root object: owns the application-wide cell store and the root view.
class QuorvaneGuiApp {
public:
    // The start-up sequence; runs to completion before the user interface starts. `keyboard` tells
    // which keys are held (holding Alt starts with an empty project list).
    static QCoro::Task<void> initialize(std::unique_ptr<PlatformHelpers> platformHelpers,
                                        const KeyboardState& keyboard);
    static QCoro::Task<void> initialize(std::unique_ptr<PlatformHelpers> platformHelpers);

    // The last start-up step: sets up the account session and waits until it is initialised.
    using AccountSessionSetup = std::function<QCoro::Task<void>()>;
    static void setAccountSessionSetup(AccountSessionSetup setup);

    QuorvaneGuiApp();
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

// The home view. Opens the project manager once per run, after its first frame, when start-up found
// no current project.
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

// Opens the project manager dialog over `parent` (the dialog itself is installed by its module).
using ProjectManagerOpener = std::function<void(QWidget* parent, cells::Store& store)>;
void setProjectManagerOpener(ProjectManagerOpener opener);
void showProjectManagerDialog(QWidget* parent, cells::Store& store);

// The body of the home view (installed by the main page's module).
using MainPageFactory = std::function<QWidget*(cells::Store& store, QWidget* parent)>;
void setMainPageFactory(MainPageFactory factory);

} // namespace quorvane::app
