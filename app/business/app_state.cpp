#include "app/business/app_state.h"

namespace quorvane::app {

namespace {
std::shared_ptr<PlatformHelpers>& platformHelpersSlot() {
    static std::shared_ptr<PlatformHelpers> helpers;
    return helpers;
}
} // namespace

PlatformHelpers* platformHelpers() { return platformHelpersSlot().get(); }
void setPlatformHelpers(std::shared_ptr<PlatformHelpers> helpers) { platformHelpersSlot() = std::move(helpers); }

ProjectList& initialProjectList() {
    static ProjectList list;
    return list;
}

ProjectPtr& initialProject() {
    static ProjectPtr project;
    return project;
}

bool& shouldShowProjectManager() {
    static bool show = false;
    return show;
}

const cells::StateProvider<ProjectPtr> projectProvider([] { return initialProject(); });
const cells::StateProvider<QString> runModeProvider([] { return QStringLiteral("development"); });
const cells::StateProvider<std::optional<QString>> targetPlatformProvider([] { return std::optional<QString>(); });
const cells::StateProvider<ThemeMode> themeModeProvider([] { return ThemeMode::system; });
const cells::NotifierProvider<ProjectListState> projectListProvider(
    [](cells::Ref& ref) { return std::make_unique<ProjectListState>(ref.store()); });
const cells::StateProvider<MainNavigation> mainNavigationProvider([] { return MainNavigation::sessions; });

} // namespace quorvane::app
