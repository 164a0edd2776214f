/*
 * Wraps a SQLite connection, its prepared statements and its transactions in objects that clean up
 * in their destructors. Database owns the connection and hands out Statements that borrow its
 * handle, so they have to be destroyed before it. A caller binds values, calls step() for as long
 * as it returns true, reads columns between the steps, and calls reset() before binding for
 * another run. Failures to open, prepare, bind, step or exec are thrown as Error with SQLite's
 * result code.
 */
#include "server_common/sqlite.h"

#include <limits>
#include <sqlite3.h>

namespace quorvane::server_common::sqlite {

Error::Error(int code, const std::string& message, std::string sql)
    : std::runtime_error(message), m_code(code), m_sql(std::move(sql)) {}

namespace {

[[noreturn]] void fail(sqlite3* db, int code, const std::string& sql) {
    // The connection's message is more specific than the generic text for the code, but it belongs
    // to recent activity on that connection, so fail() must come before any unrelated call.
    const char* message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    throw Error(code, message ? message : "unknown database error", sql);
}

} // namespace

Statement::Statement(sqlite3* db, std::string_view sql) : m_db(db), m_sql(sql) {
    if (sql.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        throw Error(SQLITE_TOOBIG, "statement too long");
    // The null tail pointer means that only the first statement in the text is compiled; scripts
    // belong in Database::exec. On failure SQLite sets the handle to null, so nothing leaks
    // although the destructor does not run.
    const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &m_stmt, nullptr);
    if (rc != SQLITE_OK)
        fail(db, rc, m_sql);
}

Statement::~Statement() {
    sqlite3_finalize(m_stmt);
}

Statement::Statement(Statement&& other) noexcept
    : m_db(other.m_db), m_stmt(other.m_stmt), m_sql(std::move(other.m_sql)) {
    // Otherwise both objects would finalise the same handle; finalising null does nothing.
    other.m_stmt = nullptr;
}

Statement& Statement::bind(int index, std::int64_t value) {
    if (int rc = sqlite3_bind_int64(m_stmt, index, value); rc != SQLITE_OK)
        fail(m_db, rc, m_sql);
    return *this;
}

Statement& Statement::bind(int index, double value) {
    if (int rc = sqlite3_bind_double(m_stmt, index, value); rc != SQLITE_OK)
        fail(m_db, rc, m_sql);
    return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view need not outlive this call.
    if (int rc =
            sqlite3_bind_text64(m_stmt, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        rc != SQLITE_OK)
        fail(m_db, rc, m_sql);
    return *this;
}

Statement& Statement::bindNull(int index) {
    if (int rc = sqlite3_bind_null(m_stmt, index); rc != SQLITE_OK)
        fail(m_db, rc, m_sql);
    return *this;
}

bool Statement::step() {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Ends the failed run so that the statement can be executed again; rc already holds the code
    // to report.
    sqlite3_reset(m_stmt);
    fail(m_db, rc, m_sql);
}

void Statement::run() {
    while (step()) {
    }
}

void Statement::reset() {
    // sqlite3_reset keeps bound values, hence the separate clearing; a parameter not bound again
    // reads as NULL.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

std::int64_t Statement::int64(int column) const {
    return sqlite3_column_int64(m_stmt, column);
}

double Statement::real(int column) const {
    return sqlite3_column_double(m_stmt, column);
}

std::string Statement::text(int column) const {
    // The text is fetched before its size because fetching may convert the value to UTF-8 and
    // change its length.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    const int size = sqlite3_column_bytes(m_stmt, column);
    return data ? std::string(data, static_cast<size_t>(size)) : std::string();
}

std::optional<std::int64_t> Statement::optionalInt64(int column) const {
    // SQLite reads NULL as 0, so only the type check can tell it from a stored 0.
    return isNull(column) ? std::nullopt : std::optional(int64(column));
}

std::optional<double> Statement::optionalReal(int column) const {
    return isNull(column) ? std::nullopt : std::optional(real(column));
}

std::optional<bool> Statement::optionalBoolean(int column) const {
    return isNull(column) ? std::nullopt : std::optional(boolean(column));
}

std::optional<std::string> Statement::optionalText(int column) const {
    return isNull(column) ? std::nullopt : std::optional(text(column));
}

Database::Database(const std::filesystem::path& file) {
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    const int rc = sqlite3_open_v2(file.string().c_str(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open can still return a handle. Its message is copied before the close that
        // frees it.
        const std::string message = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
        sqlite3_close(m_db);
        m_db = nullptr;
        throw Error(rc, "cannot open database " + file.string() + ": " + message);
    }
    // Errors then carry the detailed code: a unique violation is 2067 instead of 19, and 2067 &
    // 255 gives 19 again.
    sqlite3_extended_result_codes(m_db, 1);
    // Another process (a second server on the same file) may hold the write lock briefly.
    sqlite3_busy_timeout(m_db, 5000);
}

Database::~Database() {
    sqlite3_close(m_db);
}

void Database::exec(std::string_view sql) {
    // sqlite3_exec needs a terminating NUL, which a string_view does not promise.
    const std::string text(sql);
    char* message = nullptr;
    const int rc = sqlite3_exec(m_db, text.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        std::string what = message ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        throw Error(rc, what, text);
    }
}

Statement Database::prepare(std::string_view sql) {
    return Statement(m_db, sql);
}

std::int64_t Database::lastInsertRowId() const {
    return sqlite3_last_insert_rowid(m_db);
}

int Database::changes() const {
    return sqlite3_changes(m_db);
}

Database::Transaction::Transaction(Database& db, bool write) : m_db(db) {
    // BEGIN IMMEDIATE takes the write lock here, so waiting for another writer happens now and not
    // at the first write.
    m_db.exec(write ? "BEGIN IMMEDIATE" : "BEGIN");
}

Database::Transaction::~Transaction() {
    if (!m_done) {
        try {
            m_db.exec("ROLLBACK");
        } catch (...) {
            // The transaction may already have been rolled back by SQLite after an error.
        }
    }
}

void Database::Transaction::commit() {
    m_db.exec("COMMIT");
    // Reached only when COMMIT succeeded; if it throws, the destructor still attempts the
    // rollback.
    m_done = true;
}

} // namespace quorvane::server_common::sqlite
