// The start-up baseline: an empty main window holding a table view, started like the application
// (same --first-frame option) so that both are timed to their first painted frame.

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    QElapsedTimer started;
    started.start();
    QApplication application(argc, argv);
    bool quit = false;
    for (int i = 1; i < argc; ++i)
        quit = quit || std::strcmp(argv[i], "--first-frame=quit") == 0;

    QMainWindow window;
    QStandardItemModel model(0, 4);
    auto* table = new QTableView(&window);
    table->setModel(&model);
    window.setCentralWidget(table);
    window.resize(1280, 800);

    // Reported once the event loop turns after the first paint, as the application does.
    struct Watch : QObject {
        QWidget* window;
        qint64 startedAt;
        bool quit;
        bool seen = false;
        bool eventFilter(QObject* watched, QEvent* event) override {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (seen || event->type() != QEvent::Paint || !widget || widget->window() != window)
                return false;
            seen = true;
            QTimer::singleShot(0, this, [this] {
                QElapsedTimer clock;
                clock.start();
                std::printf("first frame painted after %lld ms\n", static_cast<long long>(clock.msecsSinceReference() - startedAt));
                std::fflush(stdout);
                if (quit)
                    QCoreApplication::quit();
            });
            return false;
        }
    } watch;
    watch.window = &window;
    watch.startedAt = started.msecsSinceReference();
    watch.quit = quit;
    application.installEventFilter(&watch);

    window.show();
    return application.exec();
}
