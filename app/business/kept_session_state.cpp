/*
 * Ties the kept-session files and detailed logging to the store the window works with. The
 * selected project and run mode pick a KeptSessionStore; keptSessionsProvider lists its folder,
 * and keeping, removing or undoing refreshes that listing so watchers see the disk as it is now.
 * Detailed logging changes raise a revision counter instead. The coroutines take what they need
 * from the store before they suspend and look at it afterwards through a QPointer, since it may be
 * destroyed while a call runs.
 */
#include "app/business/kept_session_state.h"

#include "app/business/app_services.h"
#include "app/business/app_state.h"
#include "app/business/config_handler.h"
#include "app/business/connection.h"
#include "app/business/project.h"
#include "app/business/session_log_info.h"

#include "service_client/client.h"

#include <QPointer>

#include <stdexcept>

namespace quorvane::app {

namespace {

std::optional<KeptSessionStore> storeFor(const AppServices& services, const ProjectPtr& project, const QString& runMode) {
    // No project is an ordinary state, so it gives none; an empty data folder throws from the
    // constructor.
    if (!project)
        return std::nullopt;
    return KeptSessionStore(services.dataFolder, project->name, project->path, runMode);
}

} // namespace

const cells::Provider<KeptSessionListingPtr> keptSessionsProvider(
    [](cells::Ref& ref) -> KeptSessionListingPtr {
        // Watching both makes the listing follow a switch of project or run mode.
        const ProjectPtr project = ref.watch(projectProvider);
        const QString runMode = ref.watch(runModeProvider);
        const auto services = ref.watch(appServicesProvider);
        if (!services)
            throw std::logic_error("No services were provided to the store");
        const auto kept = storeFor(*services, project, runMode);
        return std::make_shared<const KeptSessionListing>(kept ? kept->list() : KeptSessionListing{});
    },
    {.autoDispose = true});

const cells::StateProvider<bool> keptViewProvider([] { return false; });

void setKeptView(cells::Store& store, bool on) {
    // A listing the store does not hold yet is read from disk when first watched, so an existing
    // one alone needs refreshing. It is refreshed before the view switches, so that the kept view
    // does not come up with the old listing.
    if (on && store.contains(keptSessionsProvider))
        store.refresh(keptSessionsProvider);
    store.set(keptViewProvider, on);
}

bool sessionMatchesFilter(const SessionLogInfo& session, const std::optional<SessionLogFilter>& filter) {
    if (!filter)
        return true;
    const auto& entry = session.sessionLogEntry;
    if (filter->endpoint && entry.endpoint != filter->endpoint)
        return false;
    if (filter->method && entry.method != filter->method)
        return false;
    // A session without a slow or open flag counts as not slow or not open, so those filters leave
    // it out.
    if (filter->slow && !entry.slow.value_or(false))
        return false;
    if (filter->error && !hasError(session))
        return false;
    if (filter->open && !entry.isOpen.value_or(false))
        return false;
    return true;
}

SessionLogList keptSessionLog(const KeptSessionListing& listing, const std::optional<SessionLogFilter>& filter) {
    auto list = std::make_shared<std::vector<SessionLogInfo>>();
    for (const auto& kept : listing.sessions) {
        if (!sessionMatchesFilter(kept.info, filter))
            continue;
        // The copy is sorted, not the listing, which other watchers share.
        list->push_back(kept.info);
        sortSessionLogLists(list->back());
    }
    return list;
}

KeptSessionMarks keptSessionMarks(const KeptSessionListing& listing) {
    KeptSessionMarks marks;
    for (const auto& kept : listing.sessions)
        marks.emplace(kept.id, kept.info.sessionLogEntry.time.microsecondsSinceEpoch());
    return marks;
}

bool isMarkedKept(const KeptSessionMarks& marks, const SessionLogInfo& session) {
    const auto& entry = session.sessionLogEntry;
    if (!entry.id)
        return false;
    const auto it = marks.find(*entry.id);
    // With session 7 kept as started at 5000 microseconds, a listed session 7 started at 9000 is
    // another one from a recreated log and stays unmarked.
    return it != marks.end() && it->second == entry.time.microsecondsSinceEpoch();
}

const cells::StateProvider<RemovedKeptSessionPtr> lastRemovedKeptSessionProvider([] { return RemovedKeptSessionPtr(); });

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
    // Fetched now because the store may be gone after the call, while the time itself is read once
    // the answer is in.
    const auto clock = appServices(store).clock;
    QPointer<cells::Store> alive(&store);
    const std::string wire = co_await fetchSessionWireJson(handler->client(), id);
    KeptSession session = kept->keep(wire, clock->now());
    // The store may be gone once the call is done; the session is kept all the same.
    if (alive)
        alive->refresh(keptSessionsProvider);
    co_return session;
}

bool removeKeptSession(cells::Store& store, std::int64_t id) {
    const auto kept = selectedKeptSessionStore(store);
    std::optional<RemovedKeptSession> removed;
    try {
        removed = kept ? kept->take(id) : std::nullopt;
    } catch (...) {
        // take can fail because another process changed the file, so the listing is read again
        // before the error is passed on.
        store.refresh(keptSessionsProvider);
        throw;
    }
    // When nothing was removed, the earlier removal stays undoable. The listing is refreshed
    // either way, as it may still show a session that is gone.
    if (removed)
        store.set(lastRemovedKeptSessionProvider, std::make_shared<const RemovedKeptSession>(std::move(*removed)));
    store.refresh(keptSessionsProvider);
    return removed.has_value();
}

bool undoRemoveKeptSession(cells::Store& store) {
    const RemovedKeptSessionPtr removed = store.read(lastRemovedKeptSessionProvider);
    if (!removed)
        return false;
    KeptSessionStore::putBack(*removed);
    // Cleared after putBack, so a failed write leaves the removal here to be tried again.
    store.set(lastRemovedKeptSessionProvider, RemovedKeptSessionPtr());
    store.refresh(keptSessionsProvider);
    return true;
}

void forgetRemovedKeptSession(cells::Store& store) {
    store.set(lastRemovedKeptSessionProvider, RemovedKeptSessionPtr());
}

namespace {

// What detailed logging works on: the connection, and the project and run mode its restores are kept for.
struct LoggingTarget {
    ConfigHandlerPtr handler;
    ProjectPtr project;
    QString runMode;
    std::shared_ptr<prefs::PreferenceStore> preferences;
};

void bumpDetailedLoggingRevision(cells::Store& store) {
    store.set(detailedLoggingRevisionProvider, store.read(detailedLoggingRevisionProvider) + 1);
}

LoggingTarget loggingTarget(cells::Store& store) {
    LoggingTarget target{requireConnection(store), store.read(projectProvider), store.read(runModeProvider),
                         appServices(store).preferences};
    if (!target.project)
        throw std::runtime_error("Config is not set");
    return target;
}

} // namespace

QCoro::Task<DetailedLoggingRestore> startDetailedLogging(cells::Store& store, const std::string& endpoint,
                                                         const std::optional<std::string>& method, int minutes) {
    const LoggingTarget target = loggingTarget(store);
    // The end is fixed before the call, so the time the server takes counts towards the minutes;
    // 30 minutes give 1800 seconds. 60LL makes the product 64 bits wide.
    const auto end = appServices(store).clock->now() + serialization::Duration::fromSeconds(60LL * minutes);
    QPointer<cells::Store> alive(&store);
    auto restore = co_await startDetailedLogging(target.handler->client(), *target.preferences, target.project->path,
                                                 target.runMode, endpoint, method, end);
    // A failed call throws past the bump, so the revision moves after a successful start alone.
    if (alive)
        bumpDetailedLoggingRevision(*alive);
    co_return restore;
}

QCoro::Task<std::vector<DetailedLoggingAttempt>> restoreDueDetailedLogging(cells::Store& store, bool all) {
    const LoggingTarget target = loggingTarget(store);
    // No time means everything pending is restored; otherwise the clock's time decides what is
    // due.
    const std::optional<serialization::DateTime> now =
        all ? std::nullopt : std::optional<serialization::DateTime>(appServices(store).clock->now());
    QPointer<cells::Store> alive(&store);
    auto attempts = co_await restoreDueDetailedLogging(target.handler->client(), *target.preferences,
                                                       target.project->path, target.runMode, now);
    // The store may be gone once the calls are done (the check runs on while the window closes).
    if (alive && !attempts.empty())
        bumpDetailedLoggingRevision(*alive);
    co_return attempts;
}

} // namespace quorvane::app
