#pragma once

// Detailed logging for a while: one endpoint (or one method of it) is logged at debug level with
// every session and every query, until an end time; then its log settings override goes back to
// exactly what it was, or is removed when there was none. Nothing else of the server's settings is
// touched: the settings are read afresh before the restore and only that override is written.
//
// The pending restore is remembered in the preferences, so a restore that is due while the
// application or the command-line tool is closed happens at the next connection, and a restore
// that fails (the server is down) stays pending and is tried again.

#include "app/business/log_settings_overrides.h"

#include "preferences/preference_store.h"
#include "serialization/record.h"
#include "serialization/value_kinds.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvane::service_client {
class Client;
}

namespace quorvane::app {

// The preference holding the pending restores: a list of JSON texts, one per restore.
inline constexpr auto kDetailedLoggingKey = "detailed_logging_restores";

// One pending restore.
struct DetailedLoggingRestore {
    std::string project; // the project's directory, made absolute
    std::string runMode;
    std::string endpoint;
    std::optional<std::string> method;
    std::optional<LogSettingsOverride> previous; // none: there was no override
    LogSettingsOverride applied;                 // what was set; a different value means someone changed it
    serialization::DateTime endTime;

    static constexpr std::string_view className = "DetailedLoggingRestore";
    static constexpr auto fields() {
        using T = DetailedLoggingRestore;
        using serialization::field;
        return std::tuple{field("project", &T::project),   field("runMode", &T::runMode),
                          field("endpoint", &T::endpoint), field("method", &T::method),
                          field("previous", &T::previous), field("applied", &T::applied),
                          field("endTime", &T::endTime)};
    }
    bool operator==(const DetailedLoggingRestore&) const = default;

    // "orders" or "orders.getOrder".
    QString name() const;
    bool sameOverride(const DetailedLoggingRestore& other) const {
        return project == other.project && runMode == other.runMode && endpoint == other.endpoint &&
               method == other.method;
    }
};

// The key under which a project's restores are remembered: its directory made absolute and
// canonical, so the window and the command-line tool agree however the path was written.
std::string projectKey(const QString& projectPath);

// The end time as the user is told it, in local time to the second ("17:05:42", rounded up): never a
// time before detailed logging really ends.
QString detailedLoggingEndText(const serialization::DateTime& endTime);

// Every pending restore in the preferences (entries that cannot be read are skipped, and kept).
QCoro::Task<std::vector<DetailedLoggingRestore>> pendingDetailedLogging(prefs::PreferenceStore& preferences);

// Turns on detailed logging for the endpoint (and method) until `endTime`: reads the settings,
// sets the override's log level to debug with "Log all sessions" and "Log all queries" on (adding
// the override when there is none), remembers the restore in the preferences, then saves the
// settings. While a restore of the same override is pending it is extended (its previous value is
// kept, not replaced by the detailed one). Throws the call's failure; nothing stays pending then.
QCoro::Task<DetailedLoggingRestore> startDetailedLogging(service_client::Client& client,
                                                         prefs::PreferenceStore& preferences,
                                                         const QString& projectPath, const QString& runMode,
                                                         const std::string& endpoint,
                                                         const std::optional<std::string>& method,
                                                         serialization::DateTime endTime);

struct DetailedLoggingOutcome {
    enum Kind {
        Restored,         // the override is back to what it was
        Removed,          // the override there was none of is gone again
        ChangedMeanwhile, // someone changed the override: left as it is
    };
    Kind kind;
    QString message; // for the user
};

// Restores one pending override now (the end time is not checked) and forgets it. Throws the call's
// failure; the restore then stays pending.
QCoro::Task<DetailedLoggingOutcome> restoreDetailedLogging(service_client::Client& client,
                                                           prefs::PreferenceStore& preferences,
                                                           DetailedLoggingRestore restore);

// A restore that was tried: its outcome, or the failure that keeps it pending.
struct DetailedLoggingAttempt {
    DetailedLoggingRestore restore;
    std::optional<DetailedLoggingOutcome> outcome;
    QString error; // set when it failed
};

// Restores every pending override of the project and run mode whose end time is at or before
// `now` (all of them when `now` is none). Failures stay pending and are reported.
QCoro::Task<std::vector<DetailedLoggingAttempt>> restoreDueDetailedLogging(
    service_client::Client& client, prefs::PreferenceStore& preferences, const QString& projectPath,
    const QString& runMode, std::optional<serialization::DateTime> now);

} // namespace quorvane::app
