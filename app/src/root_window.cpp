/*
 * Builds a 1200 by 800 main window whose whole content is a label with its title.
 */
#include "app/root_window.h"

#include <QLabel>

namespace quorvane::app {

RootWindow::RootWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Quorvane"));
    setCentralWidget(new QLabel(QStringLiteral("Quorvane"), this));
    resize(1200, 800);
}

} // namespace quorvane::app
