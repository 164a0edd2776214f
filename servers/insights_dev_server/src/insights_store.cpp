#include "insights_dev_server/insights_store.h"

#include "insights_dev_server/record_rows.h"

#include "service_client/log_settings_defaults.h"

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

// Inserts the children of one session, each under that session whatever its own sessionLogId says.
template <class Row>
void insertRows(sqlite::Database& db, const char* table, const std::vector<Row>& list, std::int64_t sessionId) {
    if (list.empty())
        return;
    auto st = db.prepare(std::string("INSERT INTO ") + table + " (" + rows::columns<Row>(rows::Id::without) +
                         ") VALUES (" + rows::parameters(rows::columnCount<Row>(rows::Id::without)) + ")");
    for (Row row : list) {
        row.sessionLogId = sessionId;
        rows::bind(st, 1, row, rows::Id::without);
        st.run();
        st.reset();
    }
}

// Inserts health rows; a row for the same server, time and granularity replaces the one stored.
template <class Row> void replaceRows(sqlite::Database& db, const char* table, const std::vector<Row>& list) {
    if (list.empty())
        return;
    auto st = db.prepare(std::string("INSERT OR REPLACE INTO ") + table + " (" +
                         rows::columns<Row>(rows::Id::without) + ") VALUES (" +
                         rows::parameters(rows::columnCount<Row>(rows::Id::without)) + ")");
    for (const Row& row : list) {
        rows::bind(st, 1, row, rows::Id::without);
        st.run();
        st.reset();
    }
}

// The health rows stamped from `start` up to `end`, oldest first.
template <class Row> std::vector<Row> rowsBetween(sqlite::Database& db, const char* table, DateTime start, DateTime end) {
    auto st = db.prepare("SELECT " + rows::columns<Row>() + " FROM " + table +
                         " WHERE timestamp >= ? AND timestamp < ? ORDER BY timestamp, id");
    st.bind(1, micros(start)).bind(2, micros(end));
    std::vector<Row> list;
    while (st.step())
        list.push_back(rows::read<Row>(st));
    return list;
}

// Reads the children of the chosen sessions into their sessions' lists.
template <class Row>
void readRows(sqlite::Database& db, const char* table, const std::optional<sc::SessionLogFilter>& filter,
              std::int64_t numEntries, const std::unordered_map<std::int64_t, size_t>& index,
              std::vector<sc::SessionLogInfo>& sessions, std::vector<Row> sc::SessionLogInfo::*list) {
    auto st = db.prepare("SELECT " + rows::columns<Row>() + " FROM " + table + " WHERE session_log_id IN (" +
                         kFilteredSessions + ") ORDER BY sequence, id");
    bindFilter(st, filter, numEntries);
    while (st.step()) {
        Row row = rows::read<Row>(st);
        (sessions[index.at(row.sessionLogId)].*list).push_back(std::move(row));
    }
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
    using Entry = sc::SessionLogEntry;
    static const std::string sql = "INSERT INTO session_log (" + rows::columns<Entry>(rows::Id::without) +
                                   ", future_call) VALUES (" +
                                   rows::parameters(rows::columnCount<Entry>(rows::Id::without) + 1) + ")";
    auto st = m_db.prepare(sql);
    st.bind(rows::bind(st, 1, e, rows::Id::without), futureCall);
    st.run();
    return m_db.lastInsertRowId();
}

void InsightsStore::insertChildren(std::int64_t sessionId, const std::vector<sc::LogEntry>& logs,
                                   const std::vector<sc::QueryLogEntry>& queries,
                                   const std::vector<sc::MessageLogEntry>& messages) {
    insertRows(m_db, "log_entry", logs, sessionId);
    insertRows(m_db, "query_log", queries, sessionId);
    insertRows(m_db, "message_log", messages, sessionId);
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
        auto st = m_db.prepare("SELECT " + rows::columns<sc::SessionLogEntry>() + " FROM session_log WHERE id IN (" +
                               kFilteredSessions + ") ORDER BY id DESC");
        bindFilter(st, filter, numEntries);
        while (st.step()) {
            sc::SessionLogInfo info;
            info.sessionLogEntry = rows::read<sc::SessionLogEntry>(st);
            ids.push_back(*info.sessionLogEntry.id);
            result.sessionLog.push_back(std::move(info));
        }
    }
    if (ids.empty())
        return result;
    std::unordered_map<std::int64_t, size_t> index;
    for (size_t i = 0; i < ids.size(); ++i)
        index.emplace(ids[i], i);
    readRows(m_db, "log_entry", filter, numEntries, index, result.sessionLog, &sc::SessionLogInfo::logs);
    readRows(m_db, "query_log", filter, numEntries, index, result.sessionLog, &sc::SessionLogInfo::queries);
    readRows(m_db, "message_log", filter, numEntries, index, result.sessionLog, &sc::SessionLogInfo::messages);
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
    replaceRows(m_db, "health_metric", metrics);
    replaceRows(m_db, "health_connection_info", connections);
    tx.commit();
}

sc::ServerHealthResult InsightsStore::healthData(DateTime start, DateTime end) {
    std::lock_guard lock(m_mutex);
    sqlite::Database::Transaction tx(m_db, false);
    sc::ServerHealthResult result;
    result.metrics = rowsBetween<sc::ServerHealthMetric>(m_db, "health_metric", start, end);
    result.connectionInfos = rowsBetween<sc::ServerHealthConnectionInfo>(m_db, "health_connection_info", start, end);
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
    // The global settings are stored as an override row without module, endpoint and method.
    auto list = m_db.prepare("SELECT is_override, " + rows::columns<sc::LogSettingsOverride>() +
                             " FROM log_settings WHERE runtime_settings_id = 1 ORDER BY position");
    while (list.step()) {
        sc::LogSettingsOverride o = rows::read<sc::LogSettingsOverride>(list, 1);
        if (list.boolean(0))
            settings.logSettingsOverrides.push_back(std::move(o));
        else
            settings.logSettings = o.logSettings;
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
    using Row = sc::LogSettingsOverride;
    auto st = m_db.prepare("INSERT INTO log_settings (runtime_settings_id, position, is_override, " +
                           rows::columns<Row>() + ") VALUES (1, ?, ?, " +
                           rows::parameters(rows::columnCount<Row>()) + ")");
    st.bind(1, 0).bind(2, false);
    rows::bind(st, 3, Row{std::nullopt, std::nullopt, std::nullopt, settings.logSettings});
    st.run();
    std::int64_t position = 1;
    for (const auto& o : settings.logSettingsOverrides) {
        st.reset();
        st.bind(1, position++).bind(2, true);
        rows::bind(st, 3, o);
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
