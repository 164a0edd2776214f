#pragma once

// Kept sessions and detailed logging for the selected project and run mode, as the window uses them:
// the store's services give the data folder, the preferences and the clock.

#include "app/business/detailed_logging.h"
#include "app/business/kept_sessions.h"
#include "app/business/session_log.h"

#include "cells/cells.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace quorvane::app {

using KeptSessionListingPtr = std::shared_ptr<const KeptSessionListing>;

// The kept sessions of the selected project and run mode; empty without a project. Read from disk
// when first watched and again after keepSession / removeKeptSession. Dropped when nothing watches it.
extern const cells::Provider<KeptSessionListingPtr> keptSessionsProvider;

// Whether the sessions page shows the kept sessions of the selected project and run mode instead of
// the server's latest ones. Off at the start of every run, like the filter bar's other values.
extern const cells::StateProvider<bool> keptViewProvider;
// Turns the kept view on (reading the kept sessions afresh: the command-line tool or another window
// may have changed them) or off.
void setKeptView(cells::Store& store, bool on);

// Whether a session passes the filter bar's filter as the insights service applies it: the same
// endpoint and method, slow, failed (the session or one of its messages) and open.
bool sessionMatchesFilter(const SessionLogInfo& session, const std::optional<SessionLogFilter>& filter);

// The kept sessions of a listing that pass the filter, newest kept first, each with its logs,
// queries and messages sorted by order as a loaded list has them.
SessionLogList keptSessionLog(const KeptSessionListing& listing, const std::optional<SessionLogFilter>& filter);

// The kept sessions by id with their start times (microseconds since the epoch). A session of the
// server's list is marked as kept when both match: a server whose log database was made anew counts
// its ids from the start again.
using KeptSessionMarks = std::unordered_map<std::int64_t, std::int64_t>;
KeptSessionMarks keptSessionMarks(const KeptSessionListing& listing);
bool isMarkedKept(const KeptSessionMarks& marks, const SessionLogInfo& session);

// The store of the selected project and run mode, or none without a project. Throws KeptSessionError
// when the services have no data folder.
std::optional<KeptSessionStore> selectedKeptSessionStore(cells::Store& store);

// Keeps the session with this id of the connected server, its wire JSON fetched afresh, with the
// clock's time. Throws "Config is not set" without a connection, KeptSessionError, or the call's
// failure.
QCoro::Task<KeptSession> keepSession(cells::Store& store, std::int64_t id);

// Deletes a kept session of the selected project and run mode; false when it was not kept. The
// removal can be undone (undoRemoveKeptSession) until the next removal or forgetRemovedKeptSession.
// Throws KeptSessionError when the file cannot be read or deleted.
bool removeKeptSession(cells::Store& store, std::int64_t id);
// The kept session removed last, while its removal can be undone; null otherwise.
using RemovedKeptSessionPtr = std::shared_ptr<const RemovedKeptSession>;
extern const cells::StateProvider<RemovedKeptSessionPtr> lastRemovedKeptSessionProvider;
// Puts the last removed session's file back as it was; false when there is nothing to undo. Throws
// KeptSessionError when the file cannot be written (the removal then stays undoable).
bool undoRemoveKeptSession(cells::Store& store);
// Ends the chance to undo the last removal.
void forgetRemovedKeptSession(cells::Store& store);

// Counts the changes to the pending detailed logging made through the functions below, so that views
// showing it know when to read it again.
extern const cells::StateProvider<int> detailedLoggingRevisionProvider;

// Detailed logging of the connected project for `minutes` from the clock's time.
QCoro::Task<DetailedLoggingRestore> startDetailedLogging(cells::Store& store, const std::string& endpoint,
                                                         const std::optional<std::string>& method, int minutes);

// Restores the connected project's detailed logging whose end has passed by the clock (all of it
// when `all`, as "Stop Now" does). Failures stay pending and are reported in the attempts.
QCoro::Task<std::vector<DetailedLoggingAttempt>> restoreDueDetailedLogging(cells::Store& store, bool all = false);

} // namespace quorvane::app
