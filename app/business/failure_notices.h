#pragma once

// Notices of new failures while the live view runs: each live tick may bring sessions that failed
// (or were slow); one notice per tick names how many and of which calls, for example
// "3 new failed sessions — orders.getOrder (2), inventory.addItem (1)". Sessions listed when the
// live view started never count, and each session is noticed once. What to be told of is a
// preference ("Notify me of": failed, failed and slow, or nothing; failed by default).

#include "app/business/session_log.h"

#include "cells/cells.h"
#include "preferences/preference_store.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <unordered_set>

namespace quorvane::app {

enum class NotifyOf { failed, failedAndSlow, nothing };

// The preference holding the choice: "failed", "failed_and_slow" or "nothing".
inline constexpr const char* kNotifyOfKey = "notify_of";

// Reads the choice: failed when it is absent or unknown.
QCoro::Task<NotifyOf> loadNotifyOf(prefs::PreferenceStore& preferences);
// The choice, loaded from the preference store.
extern const cells::FutureProvider<NotifyOf> notifyOfProvider;
// Remembers a new choice and makes it the current one.
QCoro::Task<void> setNotifyOf(cells::Store& store, NotifyOf choice);

struct FailureNotice {
    QString text;
    int count = 0;
    // The newest session of the notice (the highest id), to select when the notice is clicked.
    SessionLogInfoPtr newest;
};

class NewFailureWatch {
public:
    // The live view starts over `list`: its sessions never count as new.
    void start(const SessionLogList& list);
    void stop();
    bool running() const { return m_running; }

    // The sessions of `list` that are new since the start, not noticed yet and failed (or, when
    // asked, were slow): they are noted as noticed and summed up in one notice. None while stopped,
    // for NotifyOf::nothing, or when there is nothing new.
    std::optional<FailureNotice> update(const SessionLogList& list, NotifyOf what);
    // The same for the sessions one answer brought or changed.
    std::optional<FailureNotice> update(const QList<SessionLogInfoPtr>& sessions, NotifyOf what);
    // Starts over with `shown` listed: another list replaced the one the watch started on.
    void restart(const QList<SessionLogInfoPtr>& shown);

private:
    bool m_running = false;
    std::unordered_set<std::int64_t> m_before;
    std::unordered_set<std::int64_t> m_noticed;
};

} // namespace quorvane::app
