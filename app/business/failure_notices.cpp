/*
 * Reads and stores the choice of which sessions to report, and sums up newly listed sessions in at
 * most one notice per call. The choice is kept as text in the preferences and published by a
 * provider that is refreshed after a write. The watch holds two sets of ids: those listed when it
 * began and those already reported. It must be started or restarted before an update can return a
 * notice, and stopping it forgets both sets.
 */
#include "app/business/failure_notices.h"

#include "app/business/app_services.h"
#include "app/business/session_log_info.h"
#include "session_report/report.h"

#include <QPointer>
#include <QStringList>

#include <algorithm>

namespace quorvane::app {

namespace {

// The stored spelling of a choice, used for writing and for reading, so the two cannot drift
// apart. If a string changes here, values stored earlier read back as failed.
const char* choiceName(NotifyOf choice) {
    switch (choice) {
    case NotifyOf::failed:
        return "failed";
    case NotifyOf::failedAndSlow:
        return "failed_and_slow";
    case NotifyOf::nothing:
        return "nothing";
    }
    return "failed";
}

} // namespace

QCoro::Task<NotifyOf> loadNotifyOf(prefs::PreferenceStore& preferences) {
    const auto stored = co_await preferences.getString(QString::fromLatin1(kNotifyOfKey));
    // A new choice must be added to this list as well as to the switch in choiceName; otherwise it
    // is stored but read back as failed.
    for (const NotifyOf choice : {NotifyOf::failed, NotifyOf::failedAndSlow, NotifyOf::nothing})
        if (stored && *stored == QLatin1String(choiceName(choice)))
            co_return choice;
    co_return NotifyOf::failed;
}

const cells::FutureProvider<NotifyOf> notifyOfProvider([](cells::Ref ref) -> QCoro::Task<NotifyOf> {
    auto preferences = appServices(ref.store()).preferences;
    co_return co_await loadNotifyOf(*preferences);
});

QCoro::Task<void> setNotifyOf(cells::Store& store, NotifyOf choice) {
    auto preferences = appServices(store).preferences;
    // A QPointer turns null when its object is destroyed, which is what the check after the wait
    // relies on. The refresh comes after the write so that the provider reads the new value; if
    // the write throws, there is no refresh.
    QPointer<cells::Store> alive(&store);
    co_await preferences->setString(QString::fromLatin1(kNotifyOfKey), QString::fromLatin1(choiceName(choice)));
    // The store may be gone once the write is done.
    if (alive)
        alive->refresh(notifyOfProvider);
}

void NewFailureWatch::start(const SessionLogList& list) {
    m_running = true;
    m_before.clear();
    m_noticed.clear();
    // Without a list the set stays empty, so whatever a later update brings counts as new. Entries
    // without an id are left out here and in update, as they could not be recognised again.
    if (list)
        for (const auto& info : *list)
            if (info.sessionLogEntry.id)
                m_before.insert(*info.sessionLogEntry.id);
}

void NewFailureWatch::stop() {
    m_running = false;
    m_before.clear();
    m_noticed.clear();
}

std::optional<FailureNotice> NewFailureWatch::update(const SessionLogList& list, NotifyOf what) {
    QList<SessionLogInfoPtr> sessions;
    if (list)
        for (const auto& info : *list)
            sessions.append(SessionLogInfoPtr(list, &info));
    return update(sessions, what);
}

void NewFailureWatch::restart(const QList<SessionLogInfoPtr>& shown) {
    m_running = true;
    m_before.clear();
    m_noticed.clear();
    for (const auto& info : shown)
        if (info && info->sessionLogEntry.id)
            m_before.insert(*info->sessionLogEntry.id);
}

std::optional<FailureNotice> NewFailureWatch::update(const QList<SessionLogInfoPtr>& sessions, NotifyOf what) {
    // Returns before any id is marked, so a session passed over here can still be reported by a
    // later call.
    if (!m_running || what == NotifyOf::nothing)
        return std::nullopt;
    int failed = 0, slow = 0;
    // Calls in the order of their first new session, with their counts.
    std::vector<std::pair<QString, int>> calls;
    FailureNotice notice;
    for (const SessionLogInfoPtr& session : sessions) {
        if (!session)
            continue;
        const SessionLogInfo& info = *session;
        const auto& id = info.sessionLogEntry.id;
        if (!id || m_before.count(*id) || m_noticed.count(*id))
            continue;
        const SessionStatus status = sessionStatus(info);
        const bool counts = status.error || (what == NotifyOf::failedAndSlow && status.slow);
        // A session that is fine so far is not marked as noticed: if a later call brings it again
        // as failed, it is reported then.
        if (!counts)
            continue;
        m_noticed.insert(*id);
        // A session that both failed and was slow counts once, as failed.
        ++(status.error ? failed : slow);
        const std::string name = session_report::callName(info.sessionLogEntry);
        const QString call = name.empty() ? QStringLiteral("unknown call") : QString::fromStdString(name);
        auto it = std::find_if(calls.begin(), calls.end(), [&](const auto& c) { return c.first == call; });
        if (it == calls.end())
            calls.push_back({call, 1});
        else
            ++it->second;
        if (!notice.newest || *id > notice.newest->sessionLogEntry.id.value_or(0))
            notice.newest = session;
    }
    notice.count = failed + slow;
    if (notice.count == 0)
        return std::nullopt;
    // The stable sort keeps calls with equal counts in the order they were met: A (1), B (2), C
    // (1) becomes B (2), A (1), C (1).
    std::stable_sort(calls.begin(), calls.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    const QString kind = slow == 0   ? QStringLiteral("failed")
                         : failed == 0 ? QStringLiteral("slow")
                                       : QStringLiteral("failed or slow");
    QStringList parts;
    for (const auto& [call, count] : calls)
        parts << call + QStringLiteral(" (") + QString::number(count) + u')';
    notice.text = QString::number(notice.count) + QStringLiteral(" new ") + kind +
                  (notice.count == 1 ? QStringLiteral(" session — ") : QStringLiteral(" sessions — ")) +
                  parts.join(QStringLiteral(", "));
    return notice;
}

} // namespace quorvane::app
