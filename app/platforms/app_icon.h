#pragma once

#include <QIcon>

namespace quorvane::app {

// The application's icon for its windows: the SVG drawing where Qt Svg is there to draw it, the
// multi-size .ico of the program's resources on Windows.
QIcon applicationIcon();

} // namespace quorvane::app
