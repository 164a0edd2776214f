/*
 * Turns the command line into StartOptions and carries out the picture tour. runTour waits for the
 * window, signs in through the visible form if no Home widget is shown, runs the scenes and then
 * puts the project list and current project back. It finds widgets with the same selectors as the
 * driver, so the object names and button texts used here must match the user interface.
 */
#include "app/automation/start_options.h"

#include "app/automation/driver.h"
#include "app/business/app_state.h"
#include "app/business/project.h"
#include "app/quorvane_gui_app.h"
#include "app/screenshots/tour.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <iostream>

namespace quorvane::app::automation {

std::optional<QString> parseStartOptions(const QStringList& arguments, StartOptions& options) {
    // Where the value of an option that takes one goes.
    auto valueOf = [&](const QString& option) -> QString* {
        if (option == QLatin1String("--tour"))
            return &options.tourDir;
        if (option == QLatin1String("--sign-in-as"))
            return &options.signInAs;
        if (option == QLatin1String("--password-file"))
            return &options.passwordFile;
        return nullptr;
    };
    // Starts at 1 because the first argument is the program's name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // Moves `i` past the value, so the value is not read as an option itself: "--tour
        // --automation" makes "--automation" the folder.
        auto value = [&]() -> std::optional<QString> {
            if (i + 1 >= arguments.size())
                return std::nullopt;
            return arguments[++i];
        };
        if (a == QLatin1String("--automation")) {
            if (!Driver::supported())
                return QStringLiteral("--automation is not available on this system");
            options.automation = true;
        } else if (QString* target = valueOf(a)) {
            const auto v = value();
            if (!v || v->isEmpty())
                return a + QStringLiteral(" needs a value");
            *target = *v;
        }
    }
    // True when exactly one of the two is given; both or neither pass.
    if (options.signInAs.isEmpty() != options.passwordFile.isEmpty())
        return QStringLiteral("--sign-in-as and --password-file go together");
    return std::nullopt;
}

namespace {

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
    // Trimming drops the line break at the end of the file, and also any spaces around the
    // password.
    const QString password = QString::fromUtf8(file.readAll()).trimmed();
    // The form may open on another page. The fields are looked up right after the click, and only
    // visible ones are found, so the page must change within the click itself.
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
    // Success means that a Home widget becomes visible; a refused sign-in therefore shows only as
    // this wait ending without one.
    return screenshots::Tour::waitUntil([] { return first(QStringLiteral("class:Home")) != nullptr; }, 30000);
}

} // namespace

int runTour(QuorvaneGuiApp& root, const StartOptions& options) {
    QDir out(options.tourDir);
    if (!out.mkpath(QStringLiteral("."))) {
        std::cerr << "Cannot create " << options.tourDir.toStdString() << std::endl;
        return 1;
    }
    // The check for Home below sees visible widgets only, so it would miss a signed-in window that
    // is not shown yet.
    screenshots::Tour::waitUntil([&] { return root.window()->isVisible(); }, 10000);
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
    // Remembered before the scenes run, since they may change the current project, and set again
    // at the end.
    const ProjectPtr home = root.store().read(projectProvider);
    const int failures = tour.run(screenshots::allScenes(), {});

    // The tour adds made-up projects in a scratch folder; the preferences keep only the user's own.
    const auto projects = root.store().read(projectListProvider); // a copy: removing changes the list
    for (const ProjectPtr& project : projects)
        if (project && project->path.startsWith(QDir::toNativeSeparators(tour.scratchDir())))
            root.store().notifier(projectListProvider).removeProject(project);
    if (home)
        root.store().set(projectProvider, home);
    tour.settle(300);
    // Any number of failures gives exit code 1, the same as the early errors above.
    return failures == 0 ? 0 : 1;
}

} // namespace quorvane::app::automation
