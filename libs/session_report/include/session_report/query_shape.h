#pragma once

// The shape of an SQL query: its text with every literal replaced by a placeholder, so that the
// queries one piece of code runs with different values compare equal. A session that runs the same
// shape again and again (one query per row of an earlier result) is the classic N+1 pattern.
//
// Shaping rules, applied token by token (the text is never executed or validated):
//   - numbers, quoted strings ('..', E'..' with backslash escapes, $tag$..$tag$) and positional
//     parameters ($1) become "?"; a sign directly before a number belongs to the number when no
//     operand precedes it;
//   - a parenthesised list of placeholders after IN becomes "(?)", however long it was;
//   - comments are dropped, white space collapses to single spaces between tokens (none inside
//     parentheses or before a comma), a trailing semicolon is dropped;
//   - SQL keywords are written in upper case and other unquoted names in lower case (the database
//     folds them anyway), so shapes compare without regard to case; quoted names ("Order") keep
//     their text.
// Bytes outside ASCII are copied unchanged. What is shown to the user is writtenShape: the same
// shape with every name and keyword in the case the query used, since the shape shown should read
// as the query that ran.

#include "service_client/session_log_records.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::session_report {

std::string queryShape(std::string_view sql);
// The shape as written: like queryShape, but names and keywords keep their case ("COUNT(*)").
std::string writtenShape(std::string_view sql);

// How often a shape must occur in one session to be flagged as repeated.
inline constexpr std::size_t kRepeatedQueryCount = 3;

// The queries of one session that share a shape.
struct QueryGroup {
    std::string shape;                // queryShape: what the queries share
    std::string written;              // the first query's writtenShape, to show
    std::vector<std::size_t> indices; // positions in the session's query list, ascending
};

// The groups of a query list in the order of their first query; every query is in exactly one group.
std::vector<QueryGroup> groupQueries(const std::vector<service_client::QueryLogEntry>& queries);
// The groups of at least `minimum` queries, in the same order.
std::vector<QueryGroup> repeatedQueries(const std::vector<service_client::QueryLogEntry>& queries,
                                        std::size_t minimum = kRepeatedQueryCount);

} // namespace quorvane::session_report
