#include "app/root_window.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    quorvane::app::RootWindow window;
    window.show();
    return app.exec();
}
