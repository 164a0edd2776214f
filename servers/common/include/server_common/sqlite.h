#pragma once

// A thin RAII layer over the SQLite C API, shared by the development servers: one connection
// (serialized, so it may be used from several threads), prepared statements with positional
// parameters, and transactions. Every failure is a sqlite::Error carrying SQLite's message and the
// statement it came from; nothing here builds SQL from values.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace quorvane::server_common::sqlite {

class Error : public std::runtime_error {
public:
    Error(int code, const std::string& message, std::string sql = {});
    int code() const noexcept { return m_code; }
    const std::string& sql() const noexcept { return m_sql; }

private:
    int m_code;
    std::string m_sql;
};

class Statement {
public:
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters are numbered from 1, as in SQL ("?1" or the n-th "?").
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement& bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
    Statement& bind(int index, double value);
    Statement& bind(int index, std::string_view value);
    Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
    Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
    Statement& bindNull(int index);
    template <typename T> Statement& bind(int index, const std::optional<T>& value) {
        return value ? bind(index, *value) : bindNull(index);
    }

    // Runs the statement one step: true while a result row is available, false when done.
    bool step();
    // Runs a statement that returns no rows to completion.
    void run();
    void reset();

    bool isNull(int column) const;
    std::int64_t int64(int column) const;
    double real(int column) const;
    bool boolean(int column) const { return int64(column) != 0; }
    std::string text(int column) const;
    std::optional<std::int64_t> optionalInt64(int column) const;
    std::optional<double> optionalReal(int column) const;
    std::optional<bool> optionalBoolean(int column) const;
    std::optional<std::string> optionalText(int column) const;

    const std::string& sql() const noexcept { return m_sql; }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
    std::string m_sql;
};

class Database {
public:
    // Opens (creating when missing) the database file. ":memory:" opens a private in-memory database.
    explicit Database(const std::filesystem::path& file);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Runs one or more statements without parameters (schema, pragmas).
    void exec(std::string_view sql);
    Statement prepare(std::string_view sql);
    std::int64_t lastInsertRowId() const;
    int changes() const;

    // A write transaction (BEGIN IMMEDIATE); rolled back on destruction unless committed.
    class Transaction {
    public:
        explicit Transaction(Database& db, bool write = true);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        void commit();

    private:
        Database& m_db;
        bool m_done = false;
    };

private:
    sqlite3* m_db = nullptr;
};

} // namespace quorvane::server_common::sqlite
