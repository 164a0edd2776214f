#include "app/widgets/dialogs/project_manager.h"

namespace quorvane::app {

void showProjectManagerDialog(QWidget* parent, cells::Store& store) {
    (void)parent;
    (void)store;
}

} // namespace quorvane::app
