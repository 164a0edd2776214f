#pragma once

// What start-up found and the application-wide state cells.

#include "app/business/app_services.h"
#include "app/business/project.h"
#include "app/business/theme_mode.h"

#include "cells/cells.h"

#include <QString>

#include <memory>
#include <optional>

namespace quorvane::app {

// The main pages, in rail order; the position is the rail index.
enum class MainNavigation { sessions, health, database };

class AccountSession;

// What start-up found (QuorvaneGuiApp::initialize returns it; the root hands it to the cell store):
// the projects known, the remembered current project (one of them, or none), whether the project
// manager opens after the home view's first frame, and the account session (none when the services
// set none up).
struct StartupState {
    ProjectList projects;
    ProjectPtr project;
    bool showProjectManager = false;
    std::shared_ptr<AccountSession> account;
};

// The start-up state of a store, set by the root before any view is built. A store that was never
// given one has no projects, no current project and no account session.
extern const cells::StateProvider<std::shared_ptr<const StartupState>> startupProvider;
void provideStartup(cells::Store& store, std::shared_ptr<const StartupState> startup);

// The projects known at start-up and the remembered current project: the seeds of
// projectListProvider and projectProvider.
const ProjectList& initialProjectList(cells::Store& store);
ProjectPtr initialProject(cells::Store& store);
// The platform services object of the store's services (set by the root before any view is built).
PlatformHelpers* platformHelpers(cells::Store& store);

// True while the project manager is still to open by itself after the home view's first frame: start-up
// found no current project and it has not been shown yet.
extern const cells::StateProvider<bool> shouldShowProjectManagerProvider;

// Application-wide cells; none is auto-dispose.
extern const cells::StateProvider<ProjectPtr> projectProvider;
extern const cells::StateProvider<QString> runModeProvider;
extern const cells::StateProvider<std::optional<QString>> targetPlatformProvider;
extern const cells::StateProvider<ThemeMode> themeModeProvider;
extern const cells::NotifierProvider<ProjectListState> projectListProvider;
extern const cells::StateProvider<MainNavigation> mainNavigationProvider;

} // namespace quorvane::app
