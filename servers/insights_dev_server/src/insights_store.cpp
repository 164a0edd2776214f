#include "insights_dev_server/insights_store.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <unordered_map>

namespace quorvane::dev_server {

namespace {

using sc::DateTime;

std::int64_t micros(const DateTime& t) {
    return t.microsecondsSinceEpoch();
}
DateTime utc(std::int64_t us) {
    return DateTime::fromMicrosecondsSinceEpoch(us, true);
}

constexpr int kSchemaVersion = 1;

constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS session_log (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    server_id TEXT NOT NULL,
    time INTEGER NOT NULL,
    module TEXT,
    endpoint TEXT,
    method TEXT,
    future_call TEXT,
    duration REAL,
    num_queries INTEGER,
    slow INTEGER,
    error TEXT,
    stack_trace TEXT,
    authenticated_user_id INTEGER,
    is_open INTEGER,
    touched INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS log_entry (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    session_log_id INTEGER NOT NULL REFERENCES session_log(id) ON DELETE CASCADE,
    message_id INTEGER,
    reference TEXT,
    server_id TEXT NOT NULL,
    time INTEGER NOT NULL,
    log_level INTEGER NOT NULL,
    message TEXT NOT NULL,
    error TEXT,
    stack_trace TEXT,
    sequence INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS log_entry_session ON log_entry(session_log_id);
CREATE TABLE IF NOT EXISTS query_log (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    server_id TEXT NOT NULL,
    session_log_id INTEGER NOT NULL REFERENCES session_log(id) ON DELETE CASCADE,
    message_id INTEGER,
    query TEXT NOT NULL,
    duration REAL NOT NULL,
    num_rows INTEGER,
    error TEXT,
    stack_trace TEXT,
    slow INTEGER NOT NULL,
    sequence INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS query_log_session ON query_log(session_log_id);
CREATE TABLE IF NOT EXISTS message_log (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    session_log_id INTEGER NOT NULL REFERENCES session_log(id) ON DELETE CASCADE,
    server_id TEXT NOT NULL,
    message_id INTEGER NOT NULL,
    endpoint TEXT NOT NULL,
    message_name TEXT NOT NULL,
    duration REAL NOT NULL,
    error TEXT,
    stack_trace TEXT,
    slow INTEGER NOT NULL,
    sequence INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS message_log_session ON message_log(session_log_id);
CREATE TABLE IF NOT EXISTS health_metric (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    server_id TEXT NOT NULL,
    timestamp INTEGER NOT NULL,
    is_healthy INTEGER NOT NULL,
    value REAL NOT NULL,
    granularity INTEGER NOT NULL,
    UNIQUE (server_id, name, timestamp, granularity)
);
CREATE INDEX IF NOT EXISTS health_metric_time ON health_metric(timestamp);
CREATE TABLE IF NOT EXISTS health_connection_info (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    server_id TEXT NOT NULL,
    timestamp INTEGER NOT NULL,
    active INTEGER NOT NULL,
    closing INTEGER NOT NULL,
    idle INTEGER NOT NULL,
    granularity INTEGER NOT NULL,
    UNIQUE (server_id, timestamp, granularity)
);
CREATE INDEX IF NOT EXISTS health_connection_info_time ON health_connection_info(timestamp);
CREATE TABLE IF NOT EXISTS runtime_settings (
    id INTEGER PRIMARY KEY,
    log_service_calls INTEGER NOT NULL,
    log_malformed_calls INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS log_settings (
    runtime_settings_id INTEGER NOT NULL REFERENCES runtime_settings(id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    is_override INTEGER NOT NULL,
    module TEXT,
    endpoint TEXT,
    method TEXT,
    log_level INTEGER NOT NULL,
    log_all_sessions INTEGER NOT NULL,
    log_all_queries INTEGER NOT NULL,
    log_slow_sessions INTEGER NOT NULL,
    log_streaming_sessions_continuously INTEGER NOT NULL,
    log_slow_queries INTEGER NOT NULL,
    log_failed_sessions INTEGER NOT NULL,
    log_failed_queries INTEGER NOT NULL,
    slow_session_duration REAL NOT NULL,
    slow_query_duration REAL NOT NULL,
    PRIMARY KEY (runtime_settings_id, position)
);
)";

// The filter is applied by one fixed statement; absent parts are bound as NULL or 0.
constexpr const char* kFilteredSessions = R"(
SELECT id FROM session_log
WHERE (?1 IS NULL OR endpoint = ?1)
  AND (?2 IS NULL OR method = ?2)
  AND (?3 IS NULL OR future_call = ?3)
  AND (?4 = 0 OR slow = 1)
  AND (?5 = 0 OR error IS NOT NULL OR EXISTS (
        SELECT 1 FROM message_log m WHERE m.session_log_id = session_log.id AND m.error IS NOT NULL))
  AND (?6 = 0 OR is_open = 1)
  AND (?7 IS NULL OR id < ?7)
ORDER BY id DESC
LIMIT ?8
)";

void bindFilter(sqlite::Statement& st, const std::optional<sc::SessionLogFilter>& filter,
                std::int64_t limit) {
    const sc::SessionLogFilter f = filter.value_or(sc::SessionLogFilter{});
    st.bind(1, f.endpoint).bind(2, f.method).bind(3, f.futureCall);
    st.bind(4, f.slow).bind(5, f.error).bind(6, f.open);
    st.bind(7, f.lastSessionLogId).bind(8, limit);
}

sc::LogLevel logLevelFrom(std::int64_t index) {
    if (index < 0 || index > static_cast<std::int64_t>(sc::LogLevel::fatal))
        return sc::LogLevel::info;
    return static_cast<sc::LogLevel>(index);
}

} // namespace

sc::RuntimeSettings defaultRuntimeSettings(const std::string& runMode) {
    // A development server logs every session and query.
    const bool development = runMode == "development";
    sc::LogSettings global = sc::defaultLogSettings();
    global.logAllSessions = development;
    global.logAllQueries = development;
    sc::RuntimeSettings settings;
    settings.logSettings = global;
    settings.logServiceCalls = false;
    settings.logMalformedCalls = false;
    return settings;
}

InsightsStore::InsightsStore(const std::filesystem::path& file, sc::RuntimeSettings defaults)
    : m_db(file), m_defaults(std::move(defaults)) {
    m_db.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
    createSchema();
}

void InsightsStore::createSchema() {
    auto version = m_db.prepare("PRAGMA user_version");
    version.step();
    const std::int64_t current = version.int64(0);
    if (current > kSchemaVersion)
        throw std::runtime_error("The database was written by a newer version of this server (schema " +
                                 std::to_string(current) + ").");
    sqlite::Database::Transaction tx(m_db);
    m_db.exec(kSchema);
    m_db.exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
    tx.commit();
}

std::int64_t InsightsStore::insertSession(const sc::SessionLogEntry& e,
                                          const std::optional<std::string>& futureCall) {
    auto st = m_db.prepare("INSERT INTO session_log (server_id, time, module, endpoint, method, future_call, "
                           "duration, num_queries,"
                           " slow, error, stack_trace, authenticated_user_id, is_open, touched)"
                           " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    st.bind(1, e.serverId).bind(2, micros(e.time)).bind(3, e.module).bind(4, e.endpoint).bind(5, e.method);
    st.bind(6, futureCall).bind(7, e.duration).bind(8, e.numQueries).bind(9, e.slow).bind(10, e.error);
    st.bind(11, e.stackTrace).bind(12, e.authenticatedUserId).bind(13, e.isOpen).bind(14, micros(e.touched));
    st.run();
    return m_db.lastInsertRowId();
}

void InsightsStore::insertChildren(std::int64_t sessionId, const std::vector<sc::LogEntry>& logs,
                                   const std::vector<sc::QueryLogEntry>& queries,
                                   const std::vector<sc::MessageLogEntry>& messages) {
    if (!logs.empty()) {
        auto st =
            m_db.prepare("INSERT INTO log_entry (session_log_id, message_id, reference, server_id, time,"
                         " log_level, message, error, stack_trace, sequence)"
                         " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        for (const auto& l : logs) {
            st.bind(1, sessionId).bind(2, l.messageId).bind(3, l.reference).bind(4, l.serverId);
            st.bind(5, micros(l.time)).bind(6, static_cast<std::int64_t>(l.logLevel)).bind(7, l.message);
            st.bind(8, l.error).bind(9, l.stackTrace).bind(10, l.order);
            st.run();
            st.reset();
        }
    }
    if (!queries.empty()) {
        auto st =
            m_db.prepare("INSERT INTO query_log (server_id, session_log_id, message_id, query, duration,"
                         " num_rows, error, stack_trace, slow, sequence)"
                         " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        for (const auto& q : queries) {
            st.bind(1, q.serverId)
                .bind(2, sessionId)
                .bind(3, q.messageId)
                .bind(4, q.query)
                .bind(5, q.duration);
            st.bind(6, q.numRows).bind(7, q.error).bind(8, q.stackTrace).bind(9, q.slow).bind(10, q.order);
            st.run();
            st.reset();
        }
    }
    if (!messages.empty()) {
        auto st = m_db.prepare("INSERT INTO message_log (session_log_id, server_id, message_id, endpoint,"
                               " message_name, duration, error, stack_trace, slow, sequence)"
                               " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        for (const auto& m : messages) {
            st.bind(1, sessionId).bind(2, m.serverId).bind(3, m.messageId).bind(4, m.endpoint);
            st.bind(5, m.messageName).bind(6, m.duration).bind(7, m.error).bind(8, m.stackTrace);
            st.bind(9, m.slow).bind(10, m.order);
            st.run();
            st.reset();
        }
    }
}

std::int64_t InsightsStore::addSession(const sc::SessionLogInfo& session,
                                       const std::optional<std::string>& futureCall) {
    std::lock_guard lock(m_mutex);
    sqlite::Database::Transaction tx(m_db);
    const std::int64_t id = insertSession(session.sessionLogEntry, futureCall);
    insertChildren(id, session.logs, session.queries, session.messages);
    tx.commit();
    return id;
}

bool InsightsStore::updateSession(const sc::SessionLogEntry& e, const std::vector<sc::LogEntry>& logs,
                                  const std::vector<sc::QueryLogEntry>& queries,
                                  const std::vector<sc::MessageLogEntry>& messages) {
    if (!e.id)
        throw std::invalid_argument("updateSession needs the session's id");
    std::lock_guard lock(m_mutex);
    sqlite::Database::Transaction tx(m_db);
    auto st = m_db.prepare("UPDATE session_log SET duration = ?, num_queries = ?, slow = ?, error = ?,"
                           " stack_trace = ?, is_open = ?, touched = ? WHERE id = ?");
    st.bind(1, e.duration).bind(2, e.numQueries).bind(3, e.slow).bind(4, e.error).bind(5, e.stackTrace);
    st.bind(6, e.isOpen).bind(7, micros(e.touched)).bind(8, *e.id);
    st.run();
    if (m_db.changes() == 0)
        return false;
    insertChildren(*e.id, logs, queries, messages);
    tx.commit();
    return true;
}

sc::SessionLogResult InsightsStore::sessionLog(std::int64_t numEntries,
                                               const std::optional<sc::SessionLogFilter>& filter) {
    if (numEntries < 0)
        throw std::invalid_argument("numEntries must not be negative");
    numEntries = std::min(numEntries, kMaxSessionLogEntries);
    std::lock_guard lock(m_mutex);
    // One read transaction, so that the sessions and their children are one consistent snapshot.
    sqlite::Database::Transaction tx(m_db, false);
    sc::SessionLogResult result;
    std::vector<std::int64_t> ids;
    {
        auto st = m_db.prepare(
            std::string("SELECT id, server_id, time, module, endpoint, method, duration, num_queries, slow, "
                        "error, stack_trace,"
                        " authenticated_user_id, is_open, touched FROM session_log WHERE id IN (") +
            kFilteredSessions + ") ORDER BY id DESC");
        bindFilter(st, filter, numEntries);
        while (st.step()) {
            sc::SessionLogInfo info;
            auto& e = info.sessionLogEntry;
            e.id = st.int64(0);
            e.serverId = st.text(1);
            e.time = utc(st.int64(2));
            e.module = st.optionalText(3);
            e.endpoint = st.optionalText(4);
            e.method = st.optionalText(5);
            e.duration = st.optionalReal(6);
            e.numQueries = st.optionalInt64(7);
            e.slow = st.optionalBoolean(8);
            e.error = st.optionalText(9);
            e.stackTrace = st.optionalText(10);
            e.authenticatedUserId = st.optionalInt64(11);
            e.isOpen = st.optionalBoolean(12);
            e.touched = utc(st.int64(13));
            ids.push_back(*e.id);
            result.sessionLog.push_back(std::move(info));
        }
    }
    if (ids.empty())
        return result;
    std::unordered_map<std::int64_t, size_t> index;
    for (size_t i = 0; i < ids.size(); ++i)
        index.emplace(ids[i], i);
    const std::string chosen =
        std::string(" WHERE session_log_id IN (") + kFilteredSessions + ") ORDER BY sequence, id";
    {
        auto st = m_db.prepare("SELECT id, session_log_id, message_id, reference, server_id, time, log_level,"
                               " message, error, stack_trace, sequence FROM log_entry" +
                               chosen);
        bindFilter(st, filter, numEntries);
        while (st.step()) {
            sc::LogEntry l;
            l.id = st.int64(0);
            l.sessionLogId = st.int64(1);
            l.messageId = st.optionalInt64(2);
            l.reference = st.optionalText(3);
            l.serverId = st.text(4);
            l.time = utc(st.int64(5));
            l.logLevel = logLevelFrom(st.int64(6));
            l.message = st.text(7);
            l.error = st.optionalText(8);
            l.stackTrace = st.optionalText(9);
            l.order = st.int64(10);
            result.sessionLog[index.at(l.sessionLogId)].logs.push_back(std::move(l));
        }
    }
    {
        auto st =
            m_db.prepare("SELECT id, server_id, session_log_id, message_id, query, duration, num_rows, error,"
                         " stack_trace, slow, sequence FROM query_log" +
                         chosen);
        bindFilter(st, filter, numEntries);
        while (st.step()) {
            sc::QueryLogEntry q;
            q.id = st.int64(0);
            q.serverId = st.text(1);
            q.sessionLogId = st.int64(2);
            q.messageId = st.optionalInt64(3);
            q.query = st.text(4);
            q.duration = st.real(5);
            q.numRows = st.optionalInt64(6);
            q.error = st.optionalText(7);
            q.stackTrace = st.optionalText(8);
            q.slow = st.boolean(9);
            q.order = st.int64(10);
            result.sessionLog[index.at(q.sessionLogId)].queries.push_back(std::move(q));
        }
    }
    {
        auto st =
            m_db.prepare("SELECT id, session_log_id, server_id, message_id, endpoint, message_name, duration,"
                         " error, stack_trace, slow, sequence FROM message_log" +
                         chosen);
        bindFilter(st, filter, numEntries);
        while (st.step()) {
            sc::MessageLogEntry m;
            m.id = st.int64(0);
            m.sessionLogId = st.int64(1);
            m.serverId = st.text(2);
            m.messageId = st.int64(3);
            m.endpoint = st.text(4);
            m.messageName = st.text(5);
            m.duration = st.real(6);
            m.error = st.optionalText(7);
            m.stackTrace = st.optionalText(8);
            m.slow = st.boolean(9);
            m.order = st.int64(10);
            result.sessionLog[index.at(m.sessionLogId)].messages.push_back(std::move(m));
        }
    }
    tx.commit();
    return result;
}

void InsightsStore::clearAllLogs() {
    std::lock_guard lock(m_mutex);
    sqlite::Database::Transaction tx(m_db);
    m_db.exec(
        "DELETE FROM log_entry; DELETE FROM query_log; DELETE FROM message_log; DELETE FROM session_log;");
    tx.commit();
}

std::int64_t InsightsStore::sessionCount() {
    std::lock_guard lock(m_mutex);
    auto st = m_db.prepare("SELECT COUNT(*) FROM session_log");
    st.step();
    return st.int64(0);
}

int InsightsStore::closeOpenSessions(DateTime now) {
    std::lock_guard lock(m_mutex);
    auto st = m_db.prepare("UPDATE session_log SET is_open = 0, touched = ?1,"
                           " duration = MAX(0, (?1 - time) / 1000000.0) WHERE is_open = 1");
    st.bind(1, micros(now)).run();
    return m_db.changes();
}

void InsightsStore::addHealth(const std::vector<sc::ServerHealthMetric>& metrics,
                              const std::vector<sc::ServerHealthConnectionInfo>& connections) {
    std::lock_guard lock(m_mutex);
    sqlite::Database::Transaction tx(m_db);
    if (!metrics.empty()) {
        auto st = m_db.prepare(
            "INSERT OR REPLACE INTO health_metric (name, server_id, timestamp, is_healthy, value,"
            " granularity) VALUES (?, ?, ?, ?, ?, ?)");
        for (const auto& m : metrics) {
            st.bind(1, m.name).bind(2, m.serverId).bind(3, micros(m.timestamp)).bind(4, m.isHealthy);
            st.bind(5, m.value).bind(6, m.granularity);
            st.run();
            st.reset();
        }
    }
    if (!connections.empty()) {
        auto st = m_db.prepare(
            "INSERT OR REPLACE INTO health_connection_info (server_id, timestamp, active, closing,"
            " idle, granularity) VALUES (?, ?, ?, ?, ?, ?)");
        for (const auto& c : connections) {
            st.bind(1, c.serverId).bind(2, micros(c.timestamp)).bind(3, c.active).bind(4, c.closing);
            st.bind(5, c.idle).bind(6, c.granularity);
            st.run();
            st.reset();
        }
    }
    tx.commit();
}

sc::ServerHealthResult InsightsStore::healthData(DateTime start, DateTime end) {
    std::lock_guard lock(m_mutex);
    sqlite::Database::Transaction tx(m_db, false);
    sc::ServerHealthResult result;
    {
        auto st =
            m_db.prepare("SELECT id, name, server_id, timestamp, is_healthy, value, granularity"
                         " FROM health_metric WHERE timestamp >= ? AND timestamp < ? ORDER BY timestamp, id");
        st.bind(1, micros(start)).bind(2, micros(end));
        while (st.step()) {
            sc::ServerHealthMetric m;
            m.id = st.int64(0);
            m.name = st.text(1);
            m.serverId = st.text(2);
            m.timestamp = utc(st.int64(3));
            m.isHealthy = st.boolean(4);
            m.value = st.real(5);
            m.granularity = st.int64(6);
            result.metrics.push_back(std::move(m));
        }
    }
    {
        auto st = m_db.prepare("SELECT id, server_id, timestamp, active, closing, idle, granularity"
                               " FROM health_connection_info WHERE timestamp >= ? AND timestamp < ?"
                               " ORDER BY timestamp, id");
        st.bind(1, micros(start)).bind(2, micros(end));
        while (st.step()) {
            sc::ServerHealthConnectionInfo c;
            c.id = st.int64(0);
            c.serverId = st.text(1);
            c.timestamp = utc(st.int64(2));
            c.active = st.int64(3);
            c.closing = st.int64(4);
            c.idle = st.int64(5);
            c.granularity = st.int64(6);
            result.connectionInfos.push_back(std::move(c));
        }
    }
    tx.commit();
    return result;
}

bool InsightsStore::hasHealthData() {
    std::lock_guard lock(m_mutex);
    auto st = m_db.prepare(
        "SELECT EXISTS (SELECT 1 FROM health_metric) OR EXISTS (SELECT 1 FROM health_connection_info)");
    st.step();
    return st.boolean(0);
}

namespace {

void bindLogSettings(sqlite::Statement& st, int first, const sc::LogSettings& s) {
    st.bind(first, static_cast<std::int64_t>(s.logLevel));
    st.bind(first + 1, s.logAllSessions).bind(first + 2, s.logAllQueries).bind(first + 3, s.logSlowSessions);
    st.bind(first + 4, s.logStreamingSessionsContinuously).bind(first + 5, s.logSlowQueries);
    st.bind(first + 6, s.logFailedSessions).bind(first + 7, s.logFailedQueries);
    st.bind(first + 8, s.slowSessionDuration).bind(first + 9, s.slowQueryDuration);
}

sc::LogSettings readLogSettings(const sqlite::Statement& st, int first) {
    sc::LogSettings s;
    s.logLevel = logLevelFrom(st.int64(first));
    s.logAllSessions = st.boolean(first + 1);
    s.logAllQueries = st.boolean(first + 2);
    s.logSlowSessions = st.boolean(first + 3);
    s.logStreamingSessionsContinuously = st.boolean(first + 4);
    s.logSlowQueries = st.boolean(first + 5);
    s.logFailedSessions = st.boolean(first + 6);
    s.logFailedQueries = st.boolean(first + 7);
    s.slowSessionDuration = st.real(first + 8);
    s.slowQueryDuration = st.real(first + 9);
    return s;
}

} // namespace

sc::RuntimeSettings InsightsStore::runtimeSettings() {
    std::lock_guard lock(m_mutex);
    if (m_cachedSettings)
        return *m_cachedSettings;
    sqlite::Database::Transaction tx(m_db, false);
    auto head =
        m_db.prepare("SELECT id, log_service_calls, log_malformed_calls FROM runtime_settings WHERE id = 1");
    if (!head.step())
        return m_defaults;
    sc::RuntimeSettings settings;
    settings.id = head.int64(0);
    settings.logServiceCalls = head.boolean(1);
    settings.logMalformedCalls = head.boolean(2);
    auto rows = m_db.prepare(
        "SELECT is_override, module, endpoint, method, log_level, log_all_sessions,"
        " log_all_queries, log_slow_sessions, log_streaming_sessions_continuously,"
        " log_slow_queries, log_failed_sessions, log_failed_queries, slow_session_duration,"
        " slow_query_duration FROM log_settings WHERE runtime_settings_id = 1 ORDER BY position");
    while (rows.step()) {
        if (!rows.boolean(0)) {
            settings.logSettings = readLogSettings(rows, 4);
            continue;
        }
        sc::LogSettingsOverride o;
        o.module = rows.optionalText(1);
        o.endpoint = rows.optionalText(2);
        o.method = rows.optionalText(3);
        o.logSettings = readLogSettings(rows, 4);
        settings.logSettingsOverrides.push_back(std::move(o));
    }
    tx.commit();
    m_cachedSettings = settings;
    return settings;
}

void InsightsStore::setRuntimeSettings(const sc::RuntimeSettings& settings) {
    std::lock_guard lock(m_mutex);
    sqlite::Database::Transaction tx(m_db);
    m_db.exec("DELETE FROM runtime_settings");
    m_db.prepare("INSERT INTO runtime_settings (id, log_service_calls, log_malformed_calls) VALUES (1, ?, ?)")
        .bind(1, settings.logServiceCalls)
        .bind(2, settings.logMalformedCalls)
        .run();
    auto st =
        m_db.prepare("INSERT INTO log_settings (runtime_settings_id, position, is_override, module, endpoint,"
                     " method, log_level, log_all_sessions, log_all_queries, log_slow_sessions,"
                     " log_streaming_sessions_continuously, log_slow_queries, log_failed_sessions,"
                     " log_failed_queries, slow_session_duration, slow_query_duration)"
                     " VALUES (1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    st.bind(1, 0).bind(2, false).bindNull(3).bindNull(4).bindNull(5);
    bindLogSettings(st, 6, settings.logSettings);
    st.run();
    std::int64_t position = 1;
    for (const auto& o : settings.logSettingsOverrides) {
        st.reset();
        st.bind(1, position++).bind(2, true).bind(3, o.module).bind(4, o.endpoint).bind(5, o.method);
        bindLogSettings(st, 6, o.logSettings);
        st.run();
    }
    tx.commit();
    m_cachedSettings.reset();
}

double InsightsStore::measureResponseTime() {
    std::lock_guard lock(m_mutex);
    const auto start = std::chrono::steady_clock::now();
    auto st =
        m_db.prepare("SELECT COUNT(*), MAX(id) FROM session_log WHERE id > (SELECT IFNULL(MAX(id), 0) - 100"
                     " FROM session_log)");
    st.step();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return std::chrono::duration<double>(elapsed).count();
}

} // namespace quorvane::dev_server
