/*
 * Translates between record fields and SQLite: column names, placeholder lists, and overloads that
 * bind or read one value according to its C++ type. The bind and read overloads mirror each other,
 * so a change to how a type is stored must be made on both sides.
 */
#include "insights_dev_server/record_rows.h"

#include <cctype>

namespace quorvane::dev_server::rows {

std::string columnName(std::string_view key) {
    // ORDER is a reserved word in SQL, so this key gets a different column name.
    if (key == "order")
        return "sequence";
    std::string name;
    for (const char c : key) {
        // Each capital becomes an underscore and its lower-case letter: "createdAt" gives
        // "created_at", "userID" gives "user_i_d".
        if (std::isupper(static_cast<unsigned char>(c))) {
            name += '_';
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else {
            name += c;
        }
    }
    return name;
}

std::string parameters(int count) {
    std::string list;
    // A count of 3 gives "?, ?, ?"; zero or less gives an empty string.
    for (int i = 0; i < count; ++i)
        list += i == 0 ? "?" : ", ?";
    return list;
}

void bindValue(sqlite::Statement& st, int index, std::int64_t value) {
    st.bind(index, value);
}
void bindValue(sqlite::Statement& st, int index, double value) {
    st.bind(index, value);
}
void bindValue(sqlite::Statement& st, int index, bool value) {
    st.bind(index, value);
}
void bindValue(sqlite::Statement& st, int index, const std::string& value) {
    st.bind(index, value);
}
void bindValue(sqlite::Statement& st, int index, const sc::DateTime& value) {
    st.bind(index, value.microsecondsSinceEpoch());
}
void bindValue(sqlite::Statement& st, int index, sc::LogLevel value) {
    st.bind(index, static_cast<std::int64_t>(value));
}

void readValue(const sqlite::Statement& st, int column, std::int64_t& value) {
    value = st.int64(column);
}
void readValue(const sqlite::Statement& st, int column, double& value) {
    value = st.real(column);
}
void readValue(const sqlite::Statement& st, int column, bool& value) {
    value = st.boolean(column);
}
void readValue(const sqlite::Statement& st, int column, std::string& value) {
    value = st.text(column);
}
void readValue(const sqlite::Statement& st, int column, sc::DateTime& value) {
    value = sc::DateTime::fromMicrosecondsSinceEpoch(st.int64(column), true);
}
void readValue(const sqlite::Statement& st, int column, sc::LogLevel& value) {
    const std::int64_t index = st.int64(column);
    // A stored number below 0 or above fatal reads as info, so no out-of-range value is cast to
    // the enum.
    value = index < 0 || index > static_cast<std::int64_t>(sc::LogLevel::fatal)
                ? sc::LogLevel::info
                : static_cast<sc::LogLevel>(index);
}

} // namespace quorvane::dev_server::rows
