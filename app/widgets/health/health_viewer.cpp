/*
 * Builds an empty page widget whose only set-up is its object name.
 */
#include "app/widgets/health/health_viewer.h"

namespace quorvane::app {

// placeholder page
HealthViewer::HealthViewer(cells::Store& store, QWidget* parent) : QWidget(parent) {
    (void)store;
    setObjectName(QStringLiteral("HealthViewer"));
}

} // namespace quorvane::app
