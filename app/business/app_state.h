#pragma once

// Process-wide globals set during start-up and the application-wide state cells.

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

// Globals, all set by the start-up sequence.
PlatformHelpers* platformHelpers();
void setPlatformHelpers(std::shared_ptr<PlatformHelpers> helpers);
ProjectList& initialProjectList();
ProjectPtr& initialProject();
bool& shouldShowProjectManager();

// Application-wide cells; none is auto-dispose.
extern const cells::StateProvider<ProjectPtr> projectProvider;
extern const cells::StateProvider<QString> runModeProvider;
extern const cells::StateProvider<std::optional<QString>> targetPlatformProvider;
extern const cells::StateProvider<ThemeMode> themeModeProvider;
extern const cells::NotifierProvider<ProjectListState> projectListProvider;
extern const cells::StateProvider<MainNavigation> mainNavigationProvider;

} // namespace quorvane::app
