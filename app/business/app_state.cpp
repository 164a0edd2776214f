/*
 * Defines the cells that hold the application's shared state and where each gets its first value.
 * The current project and the project manager flag start from the start-up state, while run mode,
 * target platform, theme and page start from fixed defaults. Those first two use ref.read rather
 * than ref.watch, so provideStartup belongs before anything reads them.
 */
#include "app/business/app_state.h"

#include <stdexcept>

namespace quorvane::app {

const cells::StateProvider<std::shared_ptr<const StartupState>> startupProvider(
    [] { return std::make_shared<const StartupState>(); });

void provideStartup(cells::Store& store, std::shared_ptr<const StartupState> startup) {
    // A null pointer is refused here because the readers below dereference the stored state
    // without a check.
    if (!startup)
        throw std::logic_error("The start-up state given to the cell store is empty");
    store.set(startupProvider, std::move(startup));
}

// The reference points into the shared start-up state, not to a copy, so it is valid only while
// something still holds that object.
const ProjectList& initialProjectList(cells::Store& store) { return store.read(startupProvider)->projects; }
ProjectPtr initialProject(cells::Store& store) { return store.read(startupProvider)->project; }
PlatformHelpers* platformHelpers(cells::Store& store) { return appServices(store).platformHelpers.get(); }

const cells::StateProvider<bool> shouldShowProjectManagerProvider(
    [](cells::Ref& ref) { return ref.read(startupProvider)->showProjectManager; });

const cells::StateProvider<ProjectPtr> projectProvider(
    [](cells::Ref& ref) { return ref.read(startupProvider)->project; });
const cells::StateProvider<QString> runModeProvider([] { return QStringLiteral("development"); });
const cells::StateProvider<std::optional<QString>> targetPlatformProvider([] { return std::optional<QString>(); });
const cells::StateProvider<ThemeMode> themeModeProvider([] { return ThemeMode::system; });
const cells::NotifierProvider<ProjectListState> projectListProvider(
    [](cells::Ref& ref) { return std::make_unique<ProjectListState>(ref.store()); });
const cells::StateProvider<MainNavigation> mainNavigationProvider([] { return MainNavigation::sessions; });

} // namespace quorvane::app
