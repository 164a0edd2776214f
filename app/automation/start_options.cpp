#include "app/automation/start_options.h"

#include "app/automation/driver.h"
#include "app/business/app_state.h"
#include "app/business/project.h"
#include "app/quorvane_gui_app.h"
#include "app/screenshots/tour.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <iostream>

namespace quorvane::app::automation {

std::optional<QString> parseStartOptions(const QStringList& arguments, StartOptions& options) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        auto value = [&]() -> std::optional<QString> {
            if (i + 1 >= arguments.size())
                return std::nullopt;
            return arguments[++i];
        };
        if (a == QLatin1String("--automation")) {
            options.automation = true;
        } else if (a == QLatin1String("--first-frame=report")) {
            options.firstFrame = StartOptions::FirstFrame::report;
        } else if (a == QLatin1String("--first-frame=quit")) {
            options.firstFrame = StartOptions::FirstFrame::quit;
        } else if (a.startsWith(QLatin1String("--first-frame"))) {
            return QStringLiteral("--first-frame takes =report or =quit");
        } else if (a == QLatin1String("--tour") || a == QLatin1String("--sign-in-as") ||
                   a == QLatin1String("--password-file")) {
            const auto v = value();
            if (!v || v->isEmpty())
                return a + QStringLiteral(" needs a value");
            (a == QLatin1String("--tour") ? options.tourDir
                                          : a == QLatin1String("--sign-in-as") ? options.signInAs : options.passwordFile) = *v;
        }
    }
    if (options.signInAs.isEmpty() != options.passwordFile.isEmpty())
        return QStringLiteral("--sign-in-as and --password-file go together");
    return std::nullopt;
}

namespace {

// Waits for the first paint of any widget of the window, then reports once the event loop turns, which
// is after the frame was drawn and handed to the screen.
class FirstFrameWatch : public QObject {
public:
    FirstFrameWatch(QWidget* window, qint64 startedAtMs, bool quit)
        : QObject(window), m_window(window), m_startedAt(startedAtMs), m_quit(quit) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || m_seen)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != m_window)
            return false;
        m_seen = true;
        qApp->removeEventFilter(this);
        QTimer::singleShot(0, this, [this] {
            QElapsedTimer clock;
            clock.start();
            const qint64 now = clock.msecsSinceReference();
            std::printf("first frame painted after %lld ms\n", static_cast<long long>(now - m_startedAt));
            std::fflush(stdout);
            if (m_quit)
                QCoreApplication::quit();
        });
        return false;
    }

private:
    QWidget* m_window;
    qint64 m_startedAt;
    bool m_quit;
    bool m_seen = false;
};

bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    return screenshots::Tour::waitUntil(done, timeoutMs);
}

QWidget* first(const QString& selector) {
    const auto found = findWidgets(selector);
    return found.isEmpty() ? nullptr : found.front();
}

// Signs in through the sign-in form shown in the window, as a user would.
bool signIn(const QString& email, const QString& passwordFile) {
    QFile file(passwordFile);
    if (!file.open(QIODevice::ReadOnly)) {
        std::cerr << "Cannot read the password file " << passwordFile.toStdString() << std::endl;
        return false;
    }
    const QString password = QString::fromUtf8(file.readAll()).trimmed();
    if (auto* toSignIn = qobject_cast<QAbstractButton*>(first(QStringLiteral("text:I Have An Account Already"))))
        toSignIn->click();
    auto* emailField = qobject_cast<QLineEdit*>(first(QStringLiteral("name:email")));
    auto* passwordField = qobject_cast<QLineEdit*>(first(QStringLiteral("name:password")));
    auto* button = qobject_cast<QAbstractButton*>(first(QStringLiteral("text:Sign In")));
    if (!emailField || !passwordField || !button)
        return false;
    emailField->setText(email);
    passwordField->setText(password);
    button->click();
    return waitFor([] { return first(QStringLiteral("class:Home")) != nullptr; }, 30000);
}

} // namespace

void reportFirstFrame(QWidget* window, qint64 startedAtMs, bool quit) { new FirstFrameWatch(window, startedAtMs, quit); }

int runTour(QuorvaneGuiApp& root, const StartOptions& options) {
    QDir out(options.tourDir);
    if (!out.mkpath(QStringLiteral("."))) {
        std::cerr << "Cannot create " << options.tourDir.toStdString() << std::endl;
        return 1;
    }
    waitFor([&] { return root.window()->isVisible(); }, 10000);
    if (!first(QStringLiteral("class:Home"))) {
        if (options.signInAs.isEmpty()) {
            std::cerr << "Nobody is signed in: give --sign-in-as and --password-file" << std::endl;
            return 1;
        }
        if (!signIn(options.signInAs, options.passwordFile)) {
            std::cerr << "Signing in as " << options.signInAs.toStdString() << " failed" << std::endl;
            return 1;
        }
        std::cout << "Signed in as " << options.signInAs.toStdString() << std::endl;
    }
    screenshots::Tour tour(root, out);
    tour.settle(500);
    const ProjectPtr home = root.store().read(projectProvider);
    const int failures = tour.run(screenshots::allScenes(), {});

    // The tour adds made-up projects in a scratch folder; the preferences keep only the user's own.
    const auto projects = root.store().read(projectListProvider); // a copy: removing changes the list
    for (const ProjectPtr& project : projects)
        if (project && project->path.startsWith(tour.scratchDir()))
            root.store().notifier(projectListProvider).removeProject(project);
    if (home)
        root.store().set(projectProvider, home);
    tour.settle(300);
    return failures == 0 ? 0 : 1;
}

} // namespace quorvane::app::automation
