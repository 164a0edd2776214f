// The scenes of the screenshot tour, in the order they are taken. Each screen adds its own here.

#include "app/business/app_state.h"
#include "app/business/config_handler.h"
#include "app/screenshots/tour.h"
#include "app/widgets/dialogs/project_manager.h"

#include <QDir>
#include <QFile>

namespace quorvane::app::screenshots {

namespace {

// The project the tour started with (the demo project), kept to come back to after a scene.
ProjectPtr& homeProject() {
    static ProjectPtr project;
    return project;
}

void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
}

// A project directory that is found but cannot be connected: its configuration lacks the insights
// server.
QString makeUnconnectableProject(const QString& root) {
    const QString path = root + QStringLiteral("/inventory_server");
    writeFile(path + QStringLiteral("/pubspec.yaml"), "name: inventory\n");
    writeFile(path + QStringLiteral("/config/generator.yaml"), "type: server\n");
    writeFile(path + QStringLiteral("/config/development.yaml"),
              "apiServer:\n  port: 8080\n  publicHost: localhost\n  publicPort: 8080\n  publicScheme: http\n");
    return path;
}

bool protocolSettled(Tour& tour) {
    const auto& info = tour.store().read(protocolInfoProvider);
    return !info.isLoading();
}

void backToHome(Tour& tour) {
    if (homeProject())
        tour.store().set(projectProvider, homeProject());
    tour.store().set(mainNavigationProvider, MainNavigation::sessions);
}

} // namespace

std::vector<Scene> allScenes() {
    std::vector<Scene> scenes;

    scenes.push_back({QStringLiteral("main-window"),
                      [](Tour& tour) {
                          if (!homeProject())
                              homeProject() = tour.store().read(projectProvider);
                          tour.store().set(mainNavigationProvider, MainNavigation::sessions);
                      },
                      protocolSettled, {}});

    scenes.push_back({QStringLiteral("main-window-health"),
                      [](Tour& tour) { tour.store().set(mainNavigationProvider, MainNavigation::health); },
                      protocolSettled, backToHome});

    scenes.push_back({QStringLiteral("project-manager"),
                      [](Tour& tour) {
                          // A second project, so the list shows a highlighted row among others.
                          const QString other = tour.scratchDir() + QStringLiteral("/shop_server");
                          writeFile(other + QStringLiteral("/pubspec.yaml"), "name: shop\n");
                          writeFile(other + QStringLiteral("/config/generator.yaml"), "type: server\n");
                          writeFile(other + QStringLiteral("/config/development.yaml"), "{}\n");
                          const auto& list = tour.store().read(projectListProvider);
                          bool listed = false;
                          for (const auto& p : list)
                              listed = listed || p->path == other;
                          if (!listed)
                              tour.store().notifier(projectListProvider).addProject(other);
                          showProjectManagerDialog(tour.window(), tour.store());
                      },
                      [](Tour& tour) { return tour.topLevel(QStringLiteral("projectManagerDialog")) != nullptr; },
                      [](Tour& tour) { delete tour.topLevel(QStringLiteral("projectManagerDialog")); }});

    scenes.push_back({QStringLiteral("project-failed-to-connect"),
                      [](Tour& tour) {
                          const QString path = makeUnconnectableProject(tour.scratchDir());
                          tour.store().set(projectProvider, tour.store().notifier(projectListProvider).addProject(path));
                      },
                      [](Tour& tour) { return tour.store().read(lastConnectionFailureProvider) != nullptr; },
                      backToHome});

    return scenes;
}

} // namespace quorvane::app::screenshots
