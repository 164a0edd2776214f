#pragma once

// The tokens of an SQL text, for highlighting, formatting and query shapes (query_shape.h). The
// text is never executed or validated: any bytes tokenize, and the tokens cover the text exactly,
// each byte in one token, in order.
//
//   keyword     a word of the SQL keyword table, in any case (SELECT, from)
//   word        any other unquoted name; letters, digits, "_", "$" and bytes outside ASCII
//   quotedName  "Order" (a doubled quote inside)
//   string      '..' ('' inside), E'..' with backslash escapes, B'..', X'..', N'..', $tag$..$tag$
//   number      12, 1.5e3, .5, 0x1F; with its sign when no operand precedes it (= -1)
//   parameter   $1, ?
//   comment     -- to the end of the line (without the line break), /* .. */ (nesting)
//   op          a run of + - * / < > = ~ ! @ # % ^ & | ` :
//   punct       any other single byte: ( ) , ; . [ ] and so on
//   space       a run of white space
// An unterminated string, quoted name or comment runs to the end of the text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::session_report {

enum class SqlTokenKind { keyword, word, quotedName, string, number, parameter, comment, op, punct, space };

struct SqlToken {
    SqlTokenKind kind;
    std::size_t start;  // offset in the text, in bytes (in code units for UTF-16)
    std::size_t length; // in the same units, never 0

    bool operator==(const SqlToken&) const = default;
};

std::vector<SqlToken> tokenizeSql(std::string_view sql);

// A set of token kinds: the bits of sqlTokenKindBit.
constexpr std::uint32_t sqlTokenKindBit(SqlTokenKind kind) {
    return 1u << static_cast<unsigned>(kind);
}
inline constexpr std::uint32_t kAllSqlTokenKinds = (1u << (static_cast<unsigned>(SqlTokenKind::space) + 1)) - 1;

// The same into `out` (cleared first, its capacity kept), so that a caller reading many texts reuses
// one buffer; only the tokens of the kinds in `kinds` are kept (the others are read all the same).
// The UTF-16 form reads code units as the other reads bytes (every unit from 0x80 up is part of a
// name): a text gives the same tokens in either form, positioned in its own units.
void tokenizeSql(std::string_view sql, std::vector<SqlToken>& out, std::uint32_t kinds = kAllSqlTokenKinds);
void tokenizeSql(std::u16string_view sql, std::vector<SqlToken>& out, std::uint32_t kinds = kAllSqlTokenKinds);

// Whether `word` (any case) is in the keyword table.
bool isSqlKeyword(std::string_view word);

// The query laid out on lines for reading: each clause (SELECT, FROM, WHERE, JOIN, GROUP BY, ...)
// starts a line, a clause's list of two or more items puts each item on a line of its own, indented,
// AND and OR of a condition start indented lines, and a subquery in parentheses is indented by its
// depth. Only white space between tokens changes: every other token keeps its text and its place
// (tokenizing the result gives the same tokens apart from white space), and tokens that touched still
// touch unless a line break comes between them. A line comment is always followed by a line break.
std::string formatSql(std::string_view sql);

} // namespace quorvane::session_report
