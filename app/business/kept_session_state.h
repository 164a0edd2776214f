#pragma once

// Kept sessions and detailed logging for the selected project and run mode, as the window uses them:
// the store's services give the data folder, the preferences and the clock.

#include "app/business/detailed_logging.h"
#include "app/business/kept_sessions.h"

#include "cells/cells.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace quorvane::app {

using KeptSessionListingPtr = std::shared_ptr<const KeptSessionListing>;

// The kept sessions of the selected project and run mode; empty without a project. Read from disk
// when first watched and again after keepSession / removeKeptSession. Dropped when nothing watches it.
extern const cells::Provider<KeptSessionListingPtr> keptSessionsProvider;

// The store of the selected project and run mode, or none without a project. Throws KeptSessionError
// when the services have no data folder.
std::optional<KeptSessionStore> selectedKeptSessionStore(cells::Store& store);

// Keeps the session with this id of the connected server, its wire JSON fetched afresh, with the
// clock's time. Throws "Config is not set" without a connection, KeptSessionError, or the call's
// failure.
QCoro::Task<KeptSession> keepSession(cells::Store& store, std::int64_t id);

// Deletes a kept session of the selected project and run mode; false when it was not kept.
bool removeKeptSession(cells::Store& store, std::int64_t id);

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
