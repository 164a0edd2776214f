// Takes the screenshots of docs/screenshots: starts the application against the services the
// calling script started (the preference file named by QUORVANE_PREFERENCES_FILE holds the demo
// project as the current one), walks through the scenes and saves a PNG of each in both themes.
//
//   quorvane-gui-screenshots --out DIR [SCENE...]

#include "app/business/account_session.h"
#include "app/business/app_state.h"
#include "app/business/project.h"
#include "app/platforms/desktop_services.h"
#include "app/screenshots/tour.h"

#include "quorvane_client/wait.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>

#include <iostream>

using namespace quorvane::app;

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    describeApplication();

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("out"), QStringLiteral("Folder for the PNG files."), QStringLiteral("dir")});
    parser.addOption({QStringLiteral("label"),
                      QStringLiteral("Only the light theme, saved as <scene>-<label>.png (say, 150 at a scale factor of 1.5)."),
                      QStringLiteral("label")});
    parser.addPositionalArgument(QStringLiteral("scene"), QStringLiteral("Only these scenes."), QStringLiteral("[scene...]"));
    parser.process(application);
    const QString out = parser.value(QStringLiteral("out"));
    if (out.isEmpty()) {
        std::cerr << "Give the output folder with --out DIR" << std::endl;
        return 2;
    }
    if (!QDir().mkpath(out)) {
        std::cerr << "Cannot create " << out.toStdString() << std::endl;
        return 2;
    }

    // The desktop services, without the account session: the tour shows the signed-in application.
    auto services = desktopServices();
    services->accountSession = {};
    services->directoryPicker = nullptr;
    std::shared_ptr<StartupState> startup;
    try {
        startup = std::make_shared<StartupState>(*quorvane::client::waitForTask(QuorvaneGuiApp::initialize(services)));
    } catch (const std::exception& e) {
        std::cerr << "Start-up failed: " << e.what() << std::endl;
        return 1;
    }
    if (!startup->project) {
        std::cerr << "No current project in the preference file: add the demo project with --select first"
                  << std::endl;
        return 1;
    }
    // The project manager opens in its own scene, not by itself.
    startup->showProjectManager = false;

    QuorvaneGuiApp root(services, startup);
    quorvane::auth_client::UserInfo user;
    user.id = 1;
    user.userIdentifier = "demo@example.com";
    user.userName = "demo";
    user.email = "demo@example.com";
    root.store().set(userInfoProvider, std::optional<quorvane::auth_client::UserInfo>(user));
    root.window()->resize(1280, 800);
    root.window()->move(40, 40);
    root.show();

    // The account session comes after the root view, so that its sign-in gate shows the application
    // while the sign-in scenes can still build their own sign-in form.
    try {
        auto withAccount = std::make_shared<StartupState>(*startup);
        withAccount->account = quorvane::client::waitForTask(setUpAccountSession(*services), std::chrono::seconds(30));
        provideStartup(root.store(), std::move(withAccount));
    } catch (const std::exception& e) {
        std::cerr << "The account session could not be set up: " << e.what() << std::endl;
    }

    screenshots::Tour tour(root, QDir(out));
    tour.setLabel(parser.value(QStringLiteral("label")));
    tour.settle(500);
    const int failures = tour.run(screenshots::allScenes(), parser.positionalArguments());
    return failures == 0 ? 0 : 1;
}
