#pragma once

// Table rows from the records' own field descriptions: a record's columns are its fields' keys in
// snake case ("serverId" is server_id; "order", a keyword of SQL, is stored as sequence), in field
// order, a nested record's columns standing in its place. Date-times are stored as microseconds
// since the epoch (read back as UTC), log levels by index, booleans as 0 and 1.

#include "insights_dev_server/records.h"
#include "insights_dev_server/sqlite.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace quorvane::dev_server::rows {

namespace sc = service_client;

// The column of a field key.
std::string columnName(std::string_view key);

// One column's value: bound to a parameter, read from a result column.
void bindValue(sqlite::Statement& st, int index, std::int64_t value);
void bindValue(sqlite::Statement& st, int index, double value);
void bindValue(sqlite::Statement& st, int index, bool value);
void bindValue(sqlite::Statement& st, int index, const std::string& value);
void bindValue(sqlite::Statement& st, int index, const sc::DateTime& value);
void bindValue(sqlite::Statement& st, int index, sc::LogLevel value);
void readValue(const sqlite::Statement& st, int column, std::int64_t& value);
void readValue(const sqlite::Statement& st, int column, double& value);
void readValue(const sqlite::Statement& st, int column, bool& value);
void readValue(const sqlite::Statement& st, int column, std::string& value);
void readValue(const sqlite::Statement& st, int column, sc::DateTime& value);
// An index that names no level reads as info.
void readValue(const sqlite::Statement& st, int column, sc::LogLevel& value);

template <class T> void bindValue(sqlite::Statement& st, int index, const std::optional<T>& value) {
    if (value)
        bindValue(st, index, *value);
    else
        st.bindNull(index);
}

template <class T> void readValue(const sqlite::Statement& st, int column, std::optional<T>& value) {
    if (st.isNull(column)) {
        value.reset();
        return;
    }
    T present{};
    readValue(st, column, present);
    value = std::move(present);
}

// Whether the record's key field "id" is left out: it is the table's row id, chosen by SQLite on insert.
enum class Id { with, without };

// Calls `visit(key, member)` for every stored field of `record`, nested records flattened.
template <serialization::Record R, class Object, class Visit>
void forEachField(Object& record, Id id, Visit&& visit) {
    std::apply(
        [&](const auto&... fields) {
            (
                [&](const auto& field) {
                    using Type = typename std::decay_t<decltype(field)>::Type;
                    if (id == Id::without && field.key == "id")
                        return;
                    if constexpr (serialization::Record<Type>)
                        forEachField<Type>(record.*field.member, Id::with, visit);
                    else
                        visit(field.key, record.*field.member);
                }(fields),
                ...);
        },
        R::fields());
}

// "server_id, time, ...": the record's columns, for a SELECT or an INSERT.
template <serialization::Record R> std::string columns(Id id = Id::with) {
    std::string list;
    R probe{};
    forEachField<R>(probe, id, [&](std::string_view key, const auto&) {
        if (!list.empty())
            list += ", ";
        list += columnName(key);
    });
    return list;
}

// How many columns the record has.
template <serialization::Record R> int columnCount(Id id = Id::with) {
    int count = 0;
    R probe{};
    forEachField<R>(probe, id, [&](std::string_view, const auto&) { ++count; });
    return count;
}

// "?, ?, ?": `count` parameters.
std::string parameters(int count);

// Binds the record's columns to the parameters from `first` on; returns the next parameter's index.
template <serialization::Record R>
int bind(sqlite::Statement& st, int first, const R& record, Id id = Id::with) {
    int index = first;
    forEachField<R>(record, id, [&](std::string_view, const auto& value) { bindValue(st, index++, value); });
    return index;
}

// Reads the record from the result columns from `first` on.
template <serialization::Record R> R read(const sqlite::Statement& st, int first = 0, Id id = Id::with) {
    R record{};
    int column = first;
    forEachField<R>(record, id, [&](std::string_view, auto& value) { readValue(st, column++, value); });
    return record;
}

} // namespace quorvane::dev_server::rows
