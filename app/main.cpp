#include "app/quorvane_gui_app.h"

#include <QApplication>

#include <qcoro/qcorotask.h>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvane Insights"));
    QApplication::setOrganizationName(QStringLiteral("Quorvane"));

    QCoro::waitFor(quorvane::app::QuorvaneGuiApp::initialize(std::make_unique<quorvane::app::PlatformHelpersApp>()));

    quorvane::app::QuorvaneGuiApp root;
    root.show();
    return application.exec();
}
