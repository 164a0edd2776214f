#include "app/widgets/logs/log_viewer.h"

namespace quorvane::app {

// placeholder page
LogViewer::LogViewer(cells::Store& store, QWidget* parent) : QWidget(parent) {
    (void)store;
    setObjectName(QStringLiteral("LogViewer"));
}

} // namespace quorvane::app
