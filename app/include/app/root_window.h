#pragma once

#include <QMainWindow>

namespace quorvane::app {

// The application frame.
class RootWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit RootWindow(QWidget* parent = nullptr);
};

} // namespace quorvane::app
