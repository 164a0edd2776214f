/*
 * Fetches session logs from a project's server and prints them as a table, as a report of one
 * session or as a comparison of two. The command's entry point picks the action from the first
 * positional word, and the chosen function parses the same words again with its own set of
 * options. The functions here get their sessions through `load`, which sorts each session's lists
 * before anything reads them. Bad words raise a UsageError before a connection is made.
 */
#include "commands.h"
#include "connection.h"

#include "app/business/session_log.h"
#include "serialization/encode.h"
#include "service_client/client.h"
#include "session_report/compare.h"
#include "session_report/report.h"
#include "session_report/session_search.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <ostream>

#include "text_table.h"

namespace quorvane::cli {

namespace {

using service_client::SessionLogInfo;
using service_client::SessionLogResult;

constexpr const char* kHelp =
    "Usage: quorvane-insights sessions --project DIR [--run-mode MODE] [--endpoint E] [--method M]\n"
    "                                  [--slow] [--error] [--open] [--search TEXT] [--json]\n"
    "       quorvane-insights sessions show ID --project DIR [--run-mode MODE] [--json]\n"
    "       quorvane-insights sessions compare ID1 ID2 --project DIR [--run-mode MODE] [--json]\n"
    "       quorvane-insights sessions keep ID --project DIR [--run-mode MODE]   (see 'kept --help')\n\n"
    "Loads the latest 100 sessions from the project's insights service with the same request and\n"
    "filters as the application's sessions page, and prints them as a table: status, id, endpoint,\n"
    "method, duration in seconds, number of queries, start time (UTC) and server.\n"
    "'sessions show ID' prints the report of one session: the call and its timing, the error and its\n"
    "stack trace, the log entries under their messages, the queries and the queries that repeat.\n"
    "'sessions compare ID1 ID2' puts two sessions side by side: their calls, timing and status; their\n"
    "queries grouped by shape with count and total time on both sides, flagged when a shape is new or\n"
    "gone, slower or faster per query by more than 1.5x, repeats in one session only or runs a\n"
    "different number of times; their log entries aligned by message; their errors side by side.\n\n"
    "Options:\n"
    "  --project DIR    the server directory of the project\n"
    "  --run-mode MODE  development (default), staging or production\n"
    "  --endpoint E     only sessions of this endpoint\n"
    "  --method M       only sessions of this method\n"
    "  --slow           only slow sessions\n"
    "  --error          only failed sessions\n"
    "  --open           only open sessions (--slow and --error are then ignored, as on the page)\n"
    "  --search TEXT    only sessions that hold TEXT, ignoring case, in their endpoint, method, error,\n"
    "                   stack trace, messages, log messages or queries (the page's search rule)\n"
    "  --json           print the wire JSON: a SessionLogResult for the list, a SessionLogInfo for\n"
    "                   'show', the comparison for 'compare'\n";

// Sessions as the page holds them: each one's lists sorted by `order`.
SessionLogResult load(app::ConfigHandler& handler, std::int64_t count,
                      std::optional<service_client::SessionLogFilter> filter) {
    // Blocks until the answer is there. The filter is moved into the request, so it must not be
    // read afterwards.
    SessionLogResult result = runToCompletion(handler.client().insights.getSessionLog(count, std::move(filter)));
    for (auto& info : result.sessionLog)
        app::sortSessionLogLists(info);
    return result;
}


// A session counts as failed by its own error flag or by an error in any of its messages. Error
// and slow can combine, while open shows only when neither applies: failed and slow gives
// `error,slow`, slow and open gives just `slow`, and none of the three gives `ok`.
std::string status(const SessionLogInfo& info) {
    const auto& e = info.sessionLogEntry;
    const bool failed = e.error || std::any_of(info.messages.begin(), info.messages.end(),
                                               [](const auto& m) { return m.error.has_value(); });
    std::string out;
    if (failed)
        out = "error";
    if (e.slow.value_or(false))
        out += out.empty() ? "slow" : ",slow";
    if (out.empty() && e.isOpen.value_or(false))
        out = "open";
    return out.empty() ? "ok" : out;
}

// Builds all rows as text first, headings included, and hands them over together. Every row must
// keep the eight cells in the order of the headings.
void printTable(const std::vector<SessionLogInfo>& sessions, std::ostream& out) {
    if (sessions.empty()) {
        out << "No sessions.\n";
        return;
    }
    std::vector<std::vector<std::string>> rows = {
        {"Status", "ID", "Endpoint", "Method", "Duration", "Queries", "Time", "Server"}};
    for (const auto& info : sessions) {
        const auto& e = info.sessionLogEntry;
        // Starts as an empty string, so a session without a duration gets an empty cell. With one,
        // 1.234 seconds reads `1.23`.
        char duration[64] = "";
        if (e.duration)
            std::snprintf(duration, sizeof duration, "%.2f", *e.duration);
        // Absent optional values become empty cells, which keeps them apart from real zeros: a
        // session with no queries shows `0`, one without a count shows nothing.
        rows.push_back({status(info), e.id ? std::to_string(*e.id) : "", tableCell(e.endpoint.value_or("")),
                        tableCell(e.method.value_or("")), duration, e.numQueries ? std::to_string(*e.numQueries) : "",
                        e.time.toIso8601String(), tableCell(e.serverId)});
    }
    printTextTable(rows, out);
}

// The session with this id as the page holds it, or a runtime error when the log no longer has it.
SessionLogInfo fetchSession(app::ConfigHandler& handler, std::int64_t id) {
    // The newest session whose id is below id + 1: the session itself when the log still holds it.
    service_client::SessionLogFilter filter;
    // The sum must not overflow, so `id` has to be below the largest 64-bit value; `sessionId`
    // refuses that value for this reason.
    filter.lastSessionLogId = id + 1;
    SessionLogResult result = load(handler, 1, filter);
    // The ID has to be compared because the request can return an older session: asking for 42
    // sends 43 as the limit, and if 42 is gone the answer may be 41. An entry without an ID also
    // counts as not found.
    if (result.sessionLog.empty() || result.sessionLog.front().sessionLogEntry.id != id)
        throw std::runtime_error("No session with ID " + std::to_string(id) + " in the session log");
    return std::move(result.sessionLog.front());
}

// Handles `sessions show ID`. The word `show` is itself the first positional, so the ID is at
// index 1 and exactly two positionals are accepted.
int show(const std::vector<std::string>& words, Io& io) {
    Args args(words, {"project", "run-mode"}, {"json"});
    const auto& positional = args.positional();
    if (positional.size() < 2)
        throw UsageError("'sessions show' needs the ID of a session");
    if (positional.size() > 2)
        throw UsageError("unexpected argument '" + positional[2] + "'");
    // Parsed before connecting, so a mistyped ID fails without a request to the server.
    const std::int64_t id = sessionId(positional[1]);
    // The `true` is `allowPositional`, needed because these words hold `show` and the ID besides
    // the options.
    auto handler = connectToProject(args, true);
    const SessionLogInfo info = fetchSession(*handler, id);
    // The JSON text gets its line end here; the text report is written just as it comes.
    io.out << (args.has("json") ? session_report::sessionJson(info) + "\n" : session_report::sessionText(info));
    return 0;
}

// Handles `sessions compare ID1 ID2`, with the IDs at index 1 and 2 after the word `compare`. Both
// IDs are parsed before the connection is opened.
int compare(const std::vector<std::string>& words, Io& io) {
    Args args(words, {"project", "run-mode"}, {"json"});
    const auto& positional = args.positional();
    if (positional.size() < 3)
        throw UsageError("'sessions compare' needs the IDs of two sessions");
    if (positional.size() > 3)
        throw UsageError("unexpected argument '" + positional[3] + "'");
    const std::int64_t first = sessionId(positional[1]);
    const std::int64_t second = sessionId(positional[2]);
    auto handler = connectToProject(args, true);
    // The two sessions are fetched one after the other over the same handler. If either is no
    // longer in the log, the exception leaves before any output.
    const SessionLogInfo a = fetchSession(*handler, first);
    const SessionLogInfo b = fetchSession(*handler, second);
    // The older first, as the window shows them, whichever order the IDs were given in.
    const bool aFirst = !session_report::comparedFirst(b.sessionLogEntry, a.sessionLogEntry);
    // The ID typed first stays on the first side unless `comparedFirst` puts the other session
    // ahead of it.
    const auto comparison = aFirst ? session_report::compareSessions(a, b) : session_report::compareSessions(b, a);
    io.out << (args.has("json") ? session_report::comparisonJson(comparison) + "\n"
                                : session_report::comparisonText(comparison));
    return 0;
}

// Handles the command without an action word. A stray positional, such as a misspelt action, ends
// up here and is refused by the check below.
int list(const std::vector<std::string>& words, Io& io) {
    Args args(words, {"project", "run-mode", "endpoint", "method", "search"}, {"slow", "error", "open", "json"});
    if (!args.positional().empty())
        throw UsageError("unexpected argument '" + args.positional().front() + "'");
    // An option that was not given becomes empty text, so the filter builder sees no difference
    // between a missing `--endpoint` and an empty one.
    auto text = [&](const char* option) { return QString::fromStdString(args.value(option).value_or("")); };
    const auto filter = app::buildSessionLogFilter(text("endpoint"), text("method"), args.has("open"),
                                                   args.has("slow"), args.has("error"));
    auto handler = connectToProject(args);
    SessionLogResult result = load(*handler, app::kSessionLogEntries, filter);
    // The search runs here on the sessions already fetched, after the server has applied the other
    // filters. It can only shorten the list: with 100 sessions loaded and 3 matches, 3 are printed
    // and no older ones are requested to fill up.
    if (const auto needle = args.value("search")) {
        // Folded once outside the loop, since the same text is looked up in every session.
        const std::string folded = session_report::foldForSearch(*needle);
        std::erase_if(result.sessionLog, [&](const SessionLogInfo& info) {
            return !session_report::SessionSearchText(info).contains(folded);
        });
    }
    // Encodes the result after the search has removed its misses, so JSON and table hold the same
    // sessions.
    if (args.has("json"))
        io.out << serialization::encode(result) << "\n";
    else
        printTable(result.sessionLog, io.out);
    return 0;
}

} // namespace

// Accepts only a word that is a number from its first to its last character. `12a` stops before
// the end, an empty word or `+5` does not parse, and `-1` parses but is refused as negative. The
// largest 64-bit value is refused because `fetchSession` adds one to the ID.
std::int64_t sessionId(const std::string& word) {
    std::int64_t id = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), id);
    if (ec != std::errc() || end != word.data() + word.size() || id < 0 ||
        id == std::numeric_limits<std::int64_t>::max())
        throw UsageError("the session ID must be a whole number, not '" + word + "'");
    return id;
}

Command sessionsCommand() {
    return {"sessions", "List a project's latest sessions, show one session's report, or compare two", kHelp,
            [](const std::vector<std::string>& words, Io& io) {
                // "show" or "compare" is the first word that is not an option or an option's value.
                const Args any(words, {"project", "run-mode", "endpoint", "method", "search"},
                               {"slow", "error", "open", "json"});
                // `any` knows the options of all actions together, so an option's value is not
                // taken for the action: in `--search show` the word `show` is the text to search
                // for.
                if (!any.positional().empty() && any.positional().front() == "show")
                    return show(words, io);
                if (!any.positional().empty() && any.positional().front() == "compare")
                    return compare(words, io);
                if (!any.positional().empty() && any.positional().front() == "keep")
                    return keepSession(words, io);
                return list(words, io);
            }};
}

} // namespace quorvane::cli
