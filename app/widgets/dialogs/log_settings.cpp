// PLACEHOLDER: the log settings dialog is not built yet; this stands in so the sessions page links.
// Its real implementation replaces this file.

#include "app/widgets/dialogs/log_settings.h"

namespace quorvane::app {

void showLogSettingsDialog(QWidget*, cells::Store&) {}

} // namespace quorvane::app
