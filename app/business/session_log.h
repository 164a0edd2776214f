#pragma once

// The session log of the connected server: the filter the user picked, the latest sessions loaded
// with that filter, and the session the user selected.

#include "app/business/config_handler.h"

#include "cells/cells.h"
#include "service_client/session_log_records.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace quorvane::app {

using service_client::SessionLogFilter;
using service_client::SessionLogInfo;

// How many sessions one load asks for.
inline constexpr std::int64_t kSessionLogEntries = 100;

// The filter bar's own values; they live in memory for the whole run. Only the filter bar sets them.
namespace session_log_filter {
// "" means any endpoint / any method.
extern const cells::StateProvider<QString> endpointProvider;
extern const cells::StateProvider<QString> methodProvider;
extern const cells::StateProvider<bool> openProvider;
extern const cells::StateProvider<bool> slowProvider;
extern const cells::StateProvider<bool> errorProvider;
} // namespace session_log_filter

// The filter for the given bar values: "Open" overrides "Slow" and "Error"; none when nothing filters.
std::optional<SessionLogFilter> buildSessionLogFilter(const QString& endpoint, const QString& method, bool open,
                                                      bool slow, bool error);
extern const cells::Provider<std::optional<SessionLogFilter>> sessionLogFilterProvider;

// A loaded list, shared (not copied) by everything that shows it.
using SessionLogList = std::shared_ptr<const std::vector<SessionLogInfo>>;
// One session of a loaded list; keeps its list alive.
using SessionLogInfoPtr = std::shared_ptr<const SessionLogInfo>;

// Sorts each session's logs, queries and messages by `order` (equal orders keep their place).
void sortSessionLogLists(SessionLogInfo& info);

// Loads the latest sessions through a connection and sorts their lists. Gives up waiting when `ref`'s
// computation is superseded (the call then ends on its own and its result is dropped).
QCoro::Task<SessionLogList> loadSessionLog(cells::Ref ref, ConfigHandlerPtr handler,
                                           std::optional<SessionLogFilter> filter);

// The latest sessions of the connected server under the current filter, or while the kept view is on
// (kept_session_state.h) the kept sessions that pass the filter. Fails with "Config is not set"
// without a connection (the kept view needs none). Dropped when nothing watches it; a newer load
// supersedes an older one.
extern const cells::FutureProvider<SessionLogList> sessionLogProvider;
// The session picked in the table, or null. Dropped when nothing watches it.
extern const cells::StateProvider<SessionLogInfoPtr> selectedLogEntryProvider;

// Fetches the list again with the current filter (reading the kept sessions again) and clears the
// selection.
void refreshSessionLog(cells::Store& store);

} // namespace quorvane::app
