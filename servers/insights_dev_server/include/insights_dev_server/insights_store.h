#pragma once

// The server's database: sessions with their log entries, queries and streaming messages, health
// metrics and connection counts, and the runtime settings. One SQLite file in WAL mode; every
// statement is parameterised. All methods are safe to call from several threads.

#include "insights_dev_server/records.h"
#include "insights_dev_server/sqlite.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::dev_server {

namespace sc = quorvane::service_client;

// The settings used until the application stores its own: in development every session and query is
// logged, elsewhere only slow and failed ones.
sc::RuntimeSettings defaultRuntimeSettings(const std::string& runMode);

class InsightsStore {
public:
    // Opens or creates the database file (":memory:" for a private in-memory one).
    InsightsStore(const std::filesystem::path& file, sc::RuntimeSettings defaults);

    // Writes a session with everything recorded for it in one transaction and returns its id. The
    // given ids are ignored; children get the new session's id. `futureCall` names the future call
    // that the session ran, if any.
    std::int64_t addSession(const sc::SessionLogInfo& session,
                            const std::optional<std::string>& futureCall = std::nullopt);
    // Updates the session's own row (duration, query count, flags, error, touched) by its id and
    // appends the given children to it, in one transaction. Children of a session that was cleared
    // meanwhile are dropped; false then.
    bool updateSession(const sc::SessionLogEntry& entry, const std::vector<sc::LogEntry>& logs = {},
                       const std::vector<sc::QueryLogEntry>& queries = {},
                       const std::vector<sc::MessageLogEntry>& messages = {});

    // The most sessions one request returns, whatever it asks for (the application asks for 100).
    static constexpr std::int64_t kMaxSessionLogEntries = 1000;

    // Newest first (by id), at most `numEntries` (and at most kMaxSessionLogEntries), each with its
    // logs, queries and messages. A negative count is an invalid_argument.
    sc::SessionLogResult sessionLog(std::int64_t numEntries,
                                    const std::optional<sc::SessionLogFilter>& filter);
    void clearAllLogs();
    std::int64_t sessionCount();
    // Marks sessions left open by an earlier run as closed at `now`.
    int closeOpenSessions(sc::DateTime now);

    // Health rows; a row for a slot that already exists (same server, check, time, granularity)
    // replaces it.
    void addHealth(const std::vector<sc::ServerHealthMetric>& metrics,
                   const std::vector<sc::ServerHealthConnectionInfo>& connections);
    // Every row whose timestamp lies in [start, end), ordered by time.
    sc::ServerHealthResult healthData(sc::DateTime start, sc::DateTime end);
    bool hasHealthData();

    sc::RuntimeSettings runtimeSettings();
    // Replaces the stored settings as a whole; the stored settings always have id 1.
    void setRuntimeSettings(const sc::RuntimeSettings& settings);

    // Time in seconds that a representative read of the session log takes right now.
    double measureResponseTime();

private:
    void createSchema();
    std::int64_t insertSession(const sc::SessionLogEntry& entry,
                               const std::optional<std::string>& futureCall);
    void insertChildren(std::int64_t sessionId, const std::vector<sc::LogEntry>& logs,
                        const std::vector<sc::QueryLogEntry>& queries,
                        const std::vector<sc::MessageLogEntry>& messages);

    std::mutex m_mutex;
    sqlite::Database m_db;
    sc::RuntimeSettings m_defaults;
    std::optional<sc::RuntimeSettings> m_cachedSettings;
};

} // namespace quorvane::dev_server
