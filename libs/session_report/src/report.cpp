/*
 * Renders one session log as a plain text report, or as JSON through the serializer. The text
 * begins with a table of session facts, followed by the session's error, the log entries under
 * their messages, and the queries with those that repeat. The writers append to one shared string,
 * so the order of calls is the order of the report. Values that may span several lines go through
 * a common helper that keeps further lines aligned under the first.
 */
#include "session_report/report.h"

#include "session_report/query_shape.h"

#include "serialization/encode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quorvane::session_report {

namespace {

using service_client::LogEntry;
using service_client::LogLevel;
using service_client::MessageLogEntry;
using service_client::QueryLogEntry;
using service_client::SessionLogInfo;

std::string seconds(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f s", value);
    return buffer;
}

// Writes `text` after `first`; every further line of it starts with `indent` instead. Carriage
// returns before line breaks are dropped so that a report reads the same from every server.
void writeLines(std::string& out, const std::string& first, const std::string& indent, std::string_view text) {
    out += first;
    // Empty text still yields one line holding just the first prefix. Text that ends with a line
    // break yields a last line with only the indent.
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // The start is zero only for the first line, since later ones begin after a line break.
        if (start > 0)
            out += indent;
        out += line;
        out += '\n';
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
}

// A stack trace under what it belongs to, one frame per line, blank lines left out.
void writeTrace(std::string& out, const std::string& indent, const std::optional<std::string>& trace) {
    if (!trace)
        return;
    // The heading is written even if the trace is empty or blank.
    out += indent + "Stack trace:\n";
    std::string_view text = *trace;
    std::size_t start = 0;
    // If the trace ends with a line break, start equals the size here. That is still a valid
    // position for substr, and the empty line it gives is skipped.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Lines of spaces or tabs count as blank, but a frame's own leading white space is kept.
        if (line.find_first_not_of(" \t") != std::string_view::npos) {
            out += indent + "  ";
            out += line;
            out += '\n';
        }
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
}

void writeError(std::string& out, const std::string& indent, const std::optional<std::string>& error,
                const std::optional<std::string>& trace) {
    // The second prefix is seven spaces wide, the width of "Error: ", so further lines of the
    // error start below its text.
    if (error)
        writeLines(out, indent + "Error: ", indent + "       ", *error);
    writeTrace(out, indent, trace);
}

void writeLog(std::string& out, const std::string& indent, const LogEntry& log) {
    // The prefix varies in width with the level and the time, so the indent for further lines is
    // measured from it.
    const std::string head = indent + "[" + levelName(log.logLevel) + "] " + log.time.toIso8601String() + " ";
    writeLines(out, head, std::string(head.size(), ' '), log.message);
    writeError(out, indent + "  ", log.error, log.stackTrace);
}

void writeMessage(std::string& out, const MessageLogEntry& message) {
    // The parenthesis opened here is closed only after the flags are added, giving for example
    // "(12 ms, slow, failed)".
    std::string head = "  Message " + std::to_string(message.messageId) + ": " + message.endpoint + "." +
                       message.messageName + " (" + milliseconds(message.duration);
    if (message.slow)
        head += ", slow";
    if (message.error)
        head += ", failed";
    out += head + ")\n";
    writeError(out, "    ", message.error, message.stackTrace);
}

// Both ids must match, and an entry without a message id belongs to no message.
bool belongsTo(const MessageLogEntry& message, std::int64_t sessionLogId, const std::optional<std::int64_t>& messageId) {
    return sessionLogId == message.sessionLogId && messageId && *messageId == message.messageId;
}

void writeLogs(std::string& out, const SessionLogInfo& info) {
    out += "\nLog entries\n";
    // Messages alone are worth listing, so this note appears only if there are no log entries
    // either.
    if (info.logs.empty() && info.messages.empty()) {
        out += "  No log entries were captured for this session.\n";
        return;
    }
    if (info.messages.empty()) {
        for (const auto& log : info.logs)
            writeLog(out, "  ", log);
        return;
    }
    // Lists each message with its entries beneath it, keeping the captured order of both. Every
    // message scans the whole log, so the cost grows with the product of the two counts.
    for (const auto& message : info.messages) {
        writeMessage(out, message);
        for (const auto& log : info.logs)
            if (belongsTo(message, log.sessionLogId, log.messageId))
                writeLog(out, "    ", log);
    }
    // The page lists only entries of a message; a report keeps the others too.
    bool header = false;
    for (const auto& log : info.logs) {
        // Uses the same test as the loop above, so an entry is either listed under a message or
        // picked up here, and none is lost.
        const bool tied = std::any_of(info.messages.begin(), info.messages.end(), [&](const MessageLogEntry& m) {
            return belongsTo(m, log.sessionLogId, log.messageId);
        });
        if (tied)
            continue;
        // The heading waits for the first such entry, so it does not appear above an empty list.
        if (!header)
            out += "  Not tied to a message:\n";
        header = true;
        writeLog(out, "    ", log);
    }
}

void writeQueries(std::string& out, const SessionLogInfo& info) {
    out += "\nQueries\n";
    if (info.queries.empty()) {
        out += "  No queries were captured for this session.\n";
        return;
    }
    // Only the length of this text matters: it is the digit count of the highest number.
    const std::string width = std::to_string(info.queries.size());
    for (std::size_t k = 0; k < info.queries.size(); ++k) {
        const QueryLogEntry& q = info.queries[k];
        std::string number = std::to_string(k + 1) + ".";
        // Pads on the left so that the dots line up. With 12 queries, "1." gets one space and
        // "12." none. No number has more digits than the count, so the subtraction cannot wrap
        // around.
        number.insert(0, width.size() + 1 - number.size(), ' ');
        std::string head = "  " + number + " " + milliseconds(q.duration);
        if (q.numRows)
            head += ", " + std::to_string(*q.numRows) + (*q.numRows == 1 ? " row" : " rows");
        if (q.slow)
            head += ", slow";
        if (q.error)
            head += ", failed";
        out += head + "\n";
        // Two leading spaces, the number and one space after it make up the three extra, so the
        // query starts below its duration.
        const std::string indent(number.size() + 3, ' ');
        writeLines(out, indent, indent, q.query);
        writeError(out, indent, q.error, q.stackTrace);
    }
    // The captured queries are grouped by shape. The line shows the count and the written shape,
    // not the values of a single query.
    const auto repeated = repeatedQueries(info.queries);
    if (repeated.empty())
        return;
    out += "\nRepeated queries\n";
    for (const auto& group : repeated)
        out += "  " + std::to_string(group.indices.size()) + "x  " + group.written + "\n";
}

} // namespace

std::string milliseconds(double secondsValue) {
    // Adding 0.0 turns a negative zero into a positive one: -0.0001 s rounds to -0, which would
    // otherwise be printed as "-0 ms".
    const double ms = std::round(secondsValue * 1000) + 0.0;
    // Tested after the multiplication, so a value that overflows there is caught along with NaN
    // and infinity.
    if (!std::isfinite(ms))
        return "? ms";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.0f ms", ms);
    return buffer;
}

// Joins the states that apply in a fixed order, such as "failed, slow", and gives "ok" if there
// are none.
std::string sessionStatus(const SessionLogInfo& info) {
    const auto& e = info.sessionLogEntry;
    // The same rule as sessionFailed: an error in a query or log entry alone does not make the
    // session failed.
    const bool failed = e.error || std::any_of(info.messages.begin(), info.messages.end(),
                                               [](const MessageLogEntry& m) { return m.error.has_value(); });
    std::string status;
    auto add = [&](const char* word) { status += (status.empty() ? "" : ", ") + std::string(word); };
    if (failed)
        add("failed");
    if (e.slow.value_or(false))
        add("slow");
    if (e.isOpen.value_or(false))
        add("open");
    return status.empty() ? "ok" : status;
}

// Joins the endpoint and method with a dot only when both are present. With one of them it returns
// that name, and with neither an empty string, which sessionText shows as "-".
std::string callName(const service_client::SessionLogEntry& entry) {
    if (entry.endpoint && entry.method)
        return *entry.endpoint + "." + *entry.method;
    return entry.endpoint ? *entry.endpoint : entry.method.value_or("");
}

std::string sessionJson(const SessionLogInfo& info) {
    return serialization::encode(info);
}

// Builds the full report from top to bottom. Rows for the module and the user are dropped when
// absent, while the call, duration and query count show "-" instead.
std::string sessionText(const SessionLogInfo& info) {
    const auto& e = info.sessionLogEntry;
    std::string out = "Session " + (e.id ? std::to_string(*e.id) : std::string("without id")) + "\n";
    auto row = [&](const char* label, const std::string& value) {
        std::string head = std::string("  ") + label + ":";
        // Pads the label to the column where values begin. The longest one, "  Last seen:", takes
        // 12 characters; resize would cut a label that went past 14.
        head.resize(14, ' ');
        writeLines(out, head, std::string(14, ' '), value);
    };
    const std::string call = callName(e);
    row("Call", call.empty() ? "-" : call);
    if (e.module)
        row("Module", *e.module);
    row("Server", e.serverId);
    row("Started", e.time.toIso8601String());
    row("Last seen", e.touched.toIso8601String());
    row("Duration", e.duration ? seconds(*e.duration) : "-");
    row("Queries", e.numQueries ? std::to_string(*e.numQueries) : "-");
    if (e.authenticatedUserId)
        row("User", std::to_string(*e.authenticatedUserId));

    row("Status", sessionStatus(info));

    // A trace without an error is still printed, so either one opens this block.
    if (e.error || e.stackTrace) {
        out += "\n";
        writeError(out, "", e.error, e.stackTrace);
    }
    writeLogs(out, info);
    writeQueries(out, info);
    return out;
}

std::string levelName(LogLevel level) {
    switch (level) {
    case LogLevel::debug:
        return "DEBUG";
    case LogLevel::info:
        return "INFO";
    case LogLevel::warning:
        return "WARNING";
    case LogLevel::error:
        return "ERROR";
    case LogLevel::fatal:
        return "FATAL";
    }
    // Covers a level outside the enumeration, for example "LEVEL 9", so the entry still shows its
    // number.
    return "LEVEL " + std::to_string(static_cast<int>(level));
}

} // namespace quorvane::session_report
