/*
 * Picks the icon resource at compile time: the .ico on Windows, the .svg elsewhere.
 */
#include "app/platforms/app_icon.h"

namespace quorvane::app {

QIcon applicationIcon() {
#ifdef Q_OS_WIN
    return QIcon(QStringLiteral(":/icons/quorvane-insights.ico"));
#else
    return QIcon(QStringLiteral(":/icons/quorvane-insights.svg"));
#endif
}

} // namespace quorvane::app
