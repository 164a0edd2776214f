#include "app/business/session_log.h"

#include "app/business/kept_session_state.h"

#include "service_client/client.h"

#include <QTimer>

#include <coroutine>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

namespace quorvane::app {

namespace session_log_filter {
const cells::StateProvider<QString> endpointProvider([] { return QString(); });
const cells::StateProvider<QString> methodProvider([] { return QString(); });
const cells::StateProvider<bool> openProvider([] { return false; });
const cells::StateProvider<bool> slowProvider([] { return false; });
const cells::StateProvider<bool> errorProvider([] { return false; });
} // namespace session_log_filter

std::optional<SessionLogFilter> buildSessionLogFilter(const QString& endpoint, const QString& method, bool open,
                                                      bool slow, bool error) {
    const bool effectiveSlow = slow && !open;
    const bool effectiveError = error && !open;
    if (endpoint.isEmpty() && method.isEmpty() && !effectiveSlow && !effectiveError && !open)
        return std::nullopt;
    SessionLogFilter filter;
    if (!endpoint.isEmpty())
        filter.endpoint = endpoint.toStdString();
    if (!method.isEmpty())
        filter.method = method.toStdString();
    filter.slow = effectiveSlow;
    filter.error = effectiveError;
    filter.open = open;
    return filter;
}

const cells::Provider<std::optional<SessionLogFilter>> sessionLogFilterProvider(
    [](cells::Ref& ref) -> std::optional<SessionLogFilter> {
        using namespace session_log_filter;
        const QString endpoint = ref.watch(endpointProvider);
        const QString method = ref.watch(methodProvider);
        const bool open = ref.watch(openProvider);
        const bool slow = ref.watch(slowProvider);
        const bool error = ref.watch(errorProvider);
        return buildSessionLogFilter(endpoint, method, open, slow, error);
    });

void sortSessionLogLists(SessionLogInfo& info) {
    // Servers send them in order: checking first spares the sort's buffer and moves.
    auto sortByOrder = [](auto& list) {
        auto byOrder = [](const auto& a, const auto& b) { return a.order < b.order; };
        if (!std::is_sorted(list.begin(), list.end(), byOrder))
            std::stable_sort(list.begin(), list.end(), byOrder);
    };
    sortByOrder(info.logs);
    sortByOrder(info.queries);
    sortByOrder(info.messages);
}

namespace {

// Where a call lands: its result or error, or the news that nobody waits for it any more. The
// computation waiting for it is resumed once, when it settles.
struct PendingCall {
    std::optional<service_client::SessionLogResult> result;
    std::exception_ptr error;
    bool settled = false;
    bool abandoned = false;
    std::coroutine_handle<> waiter;

    void settle() {
        if (settled)
            return;
        settled = true;
        if (auto handle = std::exchange(waiter, {}))
            handle.resume();
    }

    auto wait() {
        struct Awaiter {
            PendingCall& call;
            bool await_ready() const noexcept { return call.settled; }
            void await_suspend(std::coroutine_handle<> handle) noexcept { call.waiter = handle; }
            void await_resume() const noexcept {}
        };
        return Awaiter{*this};
    }
};

// Runs the call on its own, so that the waiting computation can stop waiting for it.
QCoro::Task<void> runCall(std::shared_ptr<PendingCall> pending, ConfigHandlerPtr handler,
                          std::optional<SessionLogFilter> filter) {
    // `handler` keeps the client alive until its call is over.
    try {
        auto result = co_await handler->client().insights.getSessionLog(kSessionLogEntries, std::move(filter));
        if (!pending->abandoned)
            pending->result = std::move(result);
    } catch (...) {
        if (!pending->abandoned)
            pending->error = std::current_exception();
    }
    pending->settle();
}

class Superseded : public std::runtime_error {
public:
    Superseded() : std::runtime_error("Superseded by a newer load") {}
};

} // namespace

QCoro::Task<SessionLogList> loadSessionLog(cells::Ref ref, ConfigHandlerPtr handler,
                                           std::optional<SessionLogFilter> filter) {
    if (!ref.isCurrent())
        throw Superseded();
    auto pending = std::make_shared<PendingCall>();
    // A newer computation or the cell's disposal ends the wait at once (on the next turn of the event
    // loop, never inside the cell's own recomputation).
    ref.onDispose([weak = std::weak_ptr<PendingCall>(pending)] {
        auto call = weak.lock();
        if (!call || call->settled)
            return;
        call->abandoned = true;
        QTimer::singleShot(0, [call] { call->settle(); });
    });
    runCall(pending, std::move(handler), std::move(filter));
    if (!pending->settled)
        co_await pending->wait();
    if (pending->abandoned)
        throw Superseded();
    if (pending->error)
        std::rethrow_exception(pending->error);

    auto list = std::make_shared<std::vector<SessionLogInfo>>(std::move(pending->result->sessionLog));
    for (auto& info : *list)
        sortSessionLogLists(info);
    co_return list;
}

const cells::FutureProvider<SessionLogList> sessionLogProvider(
    [](cells::Ref ref) -> QCoro::Task<SessionLogList> {
        auto filter = ref.watch(sessionLogFilterProvider);
        // The kept sessions are read from this computer; they need no connection.
        if (ref.watch(keptViewProvider))
            co_return keptSessionLog(*ref.watch(keptSessionsProvider), filter);
        ConfigHandlerPtr handler = ref.watch(projectConfigProvider);
        if (!handler)
            throw std::runtime_error("Config is not set");
        co_return co_await loadSessionLog(ref, std::move(handler), std::move(filter));
    },
    {.autoDispose = true});

const cells::StateProvider<SessionLogInfoPtr> selectedLogEntryProvider([] { return SessionLogInfoPtr(); },
                                                                       {.autoDispose = true});

void refreshSessionLog(cells::Store& store) {
    // The kept sessions are read again too: another window or the command-line tool may have
    // changed them.
    if (store.contains(keptSessionsProvider))
        store.refresh(keptSessionsProvider);
    store.refresh(sessionLogProvider);
    store.set(selectedLogEntryProvider, SessionLogInfoPtr());
}

} // namespace quorvane::app
