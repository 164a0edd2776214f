#include "app/business/kept_session_state.h"

#include "app/business/app_services.h"
#include "app/business/app_state.h"
#include "app/business/config_handler.h"
#include "app/business/project.h"

#include "service_client/client.h"

#include <stdexcept>

namespace quorvane::app {

namespace {

ConfigHandlerPtr requireConnection(cells::Store& store) {
    ConfigHandlerPtr handler = store.read(projectConfigProvider);
    if (!handler)
        throw std::runtime_error("Config is not set");
    return handler;
}

std::optional<KeptSessionStore> storeFor(const AppServices& services, const ProjectPtr& project, const QString& runMode) {
    if (!project)
        return std::nullopt;
    return KeptSessionStore(services.dataFolder, project->name, project->path, runMode);
}

} // namespace

const cells::Provider<KeptSessionListingPtr> keptSessionsProvider(
    [](cells::Ref& ref) -> KeptSessionListingPtr {
        const ProjectPtr project = ref.watch(projectProvider);
        const QString runMode = ref.watch(runModeProvider);
        const auto services = ref.watch(appServicesProvider);
        if (!services)
            throw std::logic_error("No services were provided to the store");
        const auto kept = storeFor(*services, project, runMode);
        return std::make_shared<const KeptSessionListing>(kept ? kept->list() : KeptSessionListing{});
    },
    {.autoDispose = true});

const cells::StateProvider<int> detailedLoggingRevisionProvider([] { return 0; });

std::optional<KeptSessionStore> selectedKeptSessionStore(cells::Store& store) {
    return storeFor(appServices(store), store.read(projectProvider), store.read(runModeProvider));
}

QCoro::Task<KeptSession> keepSession(cells::Store& store, std::int64_t id) {
    const ConfigHandlerPtr handler = requireConnection(store);
    // Taken before the call, so a project switched meanwhile does not receive the session.
    const auto kept = selectedKeptSessionStore(store);
    if (!kept)
        throw std::runtime_error("Config is not set");
    const auto clock = appServices(store).clock;
    const std::string wire = co_await fetchSessionWireJson(handler->client(), id);
    KeptSession session = kept->keep(wire, clock->now());
    store.refresh(keptSessionsProvider);
    co_return session;
}

bool removeKeptSession(cells::Store& store, std::int64_t id) {
    const auto kept = selectedKeptSessionStore(store);
    const bool removed = kept && kept->remove(id);
    store.refresh(keptSessionsProvider);
    return removed;
}

QCoro::Task<DetailedLoggingRestore> startDetailedLogging(cells::Store& store, const std::string& endpoint,
                                                         const std::optional<std::string>& method, int minutes) {
    const ConfigHandlerPtr handler = requireConnection(store);
    const ProjectPtr project = store.read(projectProvider);
    if (!project)
        throw std::runtime_error("Config is not set");
    const QString runMode = store.read(runModeProvider);
    const AppServices& services = appServices(store);
    const auto preferences = services.preferences;
    const auto end = services.clock->now() + serialization::Duration::fromSeconds(60LL * minutes);
    auto restore =
        co_await startDetailedLogging(handler->client(), *preferences, project->path, runMode, endpoint, method, end);
    store.set(detailedLoggingRevisionProvider, store.read(detailedLoggingRevisionProvider) + 1);
    co_return restore;
}

QCoro::Task<std::vector<DetailedLoggingAttempt>> restoreDueDetailedLogging(cells::Store& store, bool all) {
    const ConfigHandlerPtr handler = requireConnection(store);
    const ProjectPtr project = store.read(projectProvider);
    if (!project)
        throw std::runtime_error("Config is not set");
    const QString runMode = store.read(runModeProvider);
    const AppServices& services = appServices(store);
    const auto preferences = services.preferences;
    const std::optional<serialization::DateTime> now =
        all ? std::nullopt : std::optional<serialization::DateTime>(services.clock->now());
    auto attempts = co_await restoreDueDetailedLogging(handler->client(), *preferences, project->path, runMode, now);
    if (!attempts.empty())
        store.set(detailedLoggingRevisionProvider, store.read(detailedLoggingRevisionProvider) + 1);
    co_return attempts;
}

} // namespace quorvane::app
