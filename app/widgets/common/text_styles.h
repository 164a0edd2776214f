#pragma once

// Title text styles of the desktop control set, derived from the widget's own font so they follow
// the platform's font size.

#include <QFont>

class QWidget;

namespace quorvane::app::text_styles {

// Labels of list rows and the project name in the project bar.
QFont titleSmall(const QWidget* widget);
// Titles of error pages.
QFont titleMedium(const QWidget* widget);
// Secondary text under a title (a project's path).
QFont bodySmall(const QWidget* widget);

} // namespace quorvane::app::text_styles
