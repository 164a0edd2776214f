/*
 * Turns the latest sessions of a project into two reports: failures grouped by cause, and
 * statistics per endpoint and method. Both commands go through loadWindow, which fetches the
 * sessions in one request, and then leave the grouping or counting to session_report. What remains
 * here is the output, as JSON with --json and as a text table otherwise. Both forms begin with the
 * extent of the window, so a reader can tell which sessions the figures cover.
 */
#include "commands.h"
#include "connection.h"
#include "project_loading.h"

#include "app/business/project.h"
#include "app/business/session_log.h"
#include "serialization/encode.h"
#include "service_client/client.h"
#include "session_report/problems.h"
#include "text_table.h"

#include <cstdio>
#include <ostream>

namespace quorvane::cli {

namespace {

namespace sc = service_client;
namespace sr = session_report;

constexpr const char* kProblemsHelp =
    "Usage: quorvane-insights problems --project DIR [--run-mode MODE] [--window N] [--json]\n\n"
    "Loads the latest N sessions of the project's insights service in one request and prints its\n"
    "failures grouped by cause, as the application's Problems page shows them: failed sessions, failed\n"
    "queries, failed streaming messages and log entries that carry an error. Failures share a group when\n"
    "they have the same error type, the same message once numbers, quoted texts and ids are replaced by\n"
    "'?', and the same top stack frame in the project's own code (or the top frame when none is the\n"
    "project's). Groups are listed by last seen, newest first, with their occurrences, the sessions and\n"
    "endpoints they affect, first and last seen (UTC) and occurrences over the window, oldest first.\n\n"
    "Options:\n"
    "  --project DIR    the server directory of the project\n"
    "  --run-mode MODE  development (default), staging or production\n"
    "  --window N       how many of the latest sessions to look at: 100, 1000 (default) or 5000\n"
    "  --json           print {\"window\":{..},\"groups\":[..]} instead of a table\n";

constexpr const char* kEndpointsHelp =
    "Usage: quorvane-insights endpoints --project DIR [--run-mode MODE] [--window N] [--json]\n\n"
    "Loads the latest N sessions of the project's insights service in one request and prints one row\n"
    "per endpoint and method, as the application's Problems page shows them: calls, failed calls and\n"
    "their share, the median, 95th percentile and slowest duration in seconds (over the calls that have\n"
    "a duration), mean queries per call, calls that repeat a query shape, and slow calls. Most calls\n"
    "first.\n\n"
    "Options:\n"
    "  --project DIR    the server directory of the project\n"
    "  --run-mode MODE  development (default), staging or production\n"
    "  --window N       how many of the latest sessions to look at: 100, 1000 (default) or 5000\n"
    "  --json           print {\"window\":{..},\"endpoints\":[..]} instead of a table\n";

// What both reports work on. projectPrefix tells the project's own stack frames from others;
// problems passes it on, while endpoints has no use for it.
struct Window {
    std::vector<sc::SessionLogInfo> sessions;
    std::string projectPrefix;
};

std::int64_t windowSize(const Args& args) {
    const auto word = args.value("window");
    if (!word)
        return 1000;
    // Compared as text, so just these three spellings pass: "0100", "+100" and "100 " are refused
    // like any other number.
    for (const std::int64_t n : {100, 1000, 5000})
        if (*word == std::to_string(n))
            return n;
    throw UsageError("--window must be 100, 1000 or 5000, not '" + *word + "'");
}

// Parses the words a second time, as problems and endpoints parse them for --json. The option
// lists in the three places must stay the same, or a command would accept an option that fails
// here.
Window loadWindow(const std::vector<std::string>& words) {
    Args args(words, {"project", "run-mode", "window"}, {"json"});
    // Checked before the project is read and the connection made, so a bad --window is reported at
    // once.
    const std::int64_t size = windowSize(args);
    const ProjectChoice choice = projectChoice(args);
    // The project's name decides which stack frames are its own.
    const app::ProjectPtr project = app::readProjectFromDirectory(QString::fromStdU16String(choice.directory.u16string()));
    Window window;
    // An unreadable project is not an error at this point: the prefix is then asked for without a
    // name. The project is read before connecting because a relative --project depends on the
    // current directory, which connecting changes.
    window.projectPrefix =
        stack_trace::serverPackagePrefix(project ? std::optional(project->name.toStdString()) : std::nullopt);
    auto handler = connectToProject(args);
    sc::SessionLogResult result = runToCompletion(handler->client().insights.getSessionLog(size, std::nullopt));
    // Sorting comes before the sessions are handed out, so the reports see the lists inside a
    // session in their final order.
    for (auto& info : result.sessionLog)
        app::sortSessionLogLists(info);
    window.sessions = std::move(result.sessionLog);
    return window;
}

// Takes microseconds since the epoch. The tables and the JSON both use it, so a time reads the
// same in either.
std::string isoTime(std::int64_t us) {
    return serialization::DateTime::fromMicrosecondsSinceEpoch(us, true).toIso8601String();
}

// Three decimals, so 0.12345 becomes "0.123". No value gives an empty cell, which keeps "no call
// had a duration" apart from a real "0.000".
std::string seconds(const std::optional<double>& value) {
    if (!value)
        return "";
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", *value);
    return text;
}

std::string fixed(double value, int decimals) {
    char text[64];
    // The precision comes from the argument: fixed(12.34, 1) gives "12.3". snprintf is told the
    // buffer's size, so a very long number is cut off and not written past the end.
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string join(const std::vector<std::string>& items, const char* separator) {
    std::string out;
    for (const auto& item : items)
        out += (out.empty() ? "" : separator) + item;
    return out;
}

// Occurrences over the window as block characters, one per slice, scaled to the busiest slice.
std::string strip(const std::vector<std::size_t>& counts) {
    // From lowest to highest block. A slice without occurrences is drawn as a dot instead, so even
    // a single occurrence stands out from none.
    static const char* const kBlocks[] = {"\u2581", "\u2582", "\u2583", "\u2584", "\u2585", "\u2586", "\u2587", "\u2588"};
    std::size_t most = 0;
    for (auto c : counts)
        most = std::max(most, c);
    std::string out;
    // Scales a count to index 0 to 7. With a busiest slice of 10, a count of 1 gives 7/10 = 0, 5
    // gives 39/10 = 3 and 10 gives 79/10 = 7. Without the -1 the busiest slice would get index 8,
    // past the last block. When all counts are 0, most is 0 too, but the dot is chosen first and
    // the division never runs.
    for (auto c : counts)
        out += c == 0 ? std::string(".") : std::string(kBlocks[(c * 8 - 1) / most]);
    return out;
}

std::string extentText(const sr::WindowExtent& extent) {
    // Without sessions there is no first or last time to show, so the times are not read at all.
    if (extent.sessions == 0)
        return "No sessions in the window.\n";
    return std::to_string(extent.sessions) + (extent.sessions == 1 ? " session" : " sessions") + " from " +
           isoTime(extent.fromUs) + " to " + isoTime(extent.toUs) + "\n";
}

std::string extentJson(const sr::WindowExtent& extent) {
    std::string json = "{\"sessions\":" + std::to_string(extent.sessions);
    // For an empty window "from" and "to" are left out, giving {"sessions":0}. Readers of the JSON
    // have to expect these keys to be missing.
    if (extent.sessions > 0)
        json += ",\"from\":" + serialization::encode(isoTime(extent.fromUs)) +
                ",\"to\":" + serialization::encode(isoTime(extent.toUs));
    return json + "}";
}

// Builds a JSON array from what the callback returns for each item, which must already be valid
// JSON. A length above 1 means something follows the opening bracket, so a comma is due: 1, 0, 3
// gives [1,0,3], and no items give [].
template <class T, class F> std::string jsonList(const std::vector<T>& items, F&& each) {
    std::string json = "[";
    for (const auto& item : items)
        json += (json.size() > 1 ? "," : "") + each(item);
    return json + "]";
}

// Groups the failures of the window and prints them in the order groupFailures returns. Finding
// failures is a normal result, so the exit code is 0 either way.
int problems(const std::vector<std::string>& words, Io& io) {
    const Args args(words, {"project", "run-mode", "window"}, {"json"});
    const Window window = loadWindow(words);
    const sr::WindowExtent extent = sr::windowExtent(window.sessions);
    const auto groups = sr::groupFailures(window.sessions, window.projectPrefix);
    if (args.has("json")) {
        io.out << "{\"window\":" << extentJson(extent) << ",\"groups\":"
               << jsonList(groups,
                           [&](const sr::FailureGroup& g) {
                               // g.newest is looked up in the same sessions that were grouped, so
                               // the vector must not be changed or reordered between groupFailures
                               // and this call.
                               const sr::FailureText newest = sr::failureText(window.sessions, g.newest);
                               return "{\"type\":" + serialization::encode(g.type) +
                                      ",\"message\":" + serialization::encode(g.message) +
                                      ",\"where\":" + serialization::encode(g.where()) +
                                      ",\"projectFrame\":" + (g.projectFrame ? "true" : "false") +
                                      ",\"file\":" + (g.file ? serialization::encode(*g.file) : "null") +
                                      ",\"occurrences\":" + std::to_string(g.occurrences) +
                                      ",\"sessions\":" + std::to_string(g.sessions.size()) +
                                      ",\"sessionIds\":" + serialization::encode(g.sessionIds) +
                                      ",\"endpoints\":" + serialization::encode(g.endpoints) +
                                      ",\"firstSeen\":" + serialization::encode(isoTime(g.firstSeenUs)) +
                                      ",\"lastSeen\":" + serialization::encode(isoTime(g.lastSeenUs)) +
                                      ",\"strip\":" + jsonList(g.strip, [](std::size_t n) { return std::to_string(n); }) +
                                      ",\"newest\":{\"kind\":" +
                                      serialization::encode(std::string(sr::failureKindName(g.newest.kind))) +
                                      ",\"error\":" + serialization::encode(newest.error) + "}}";
                           })
               << "}\n";
        return 0;
    }
    io.out << extentText(extent);
    // Comes after the extent, so the output tells a window without failures from a window without
    // sessions.
    if (groups.empty()) {
        io.out << "No failures.\n";
        return 0;
    }
    // The first row is the header. A new column needs its cell at the same position in the rows
    // added below.
    std::vector<std::vector<std::string>> rows = {
        {"Type", "Message", "Where", "Occurrences", "Sessions", "Endpoints", "First seen", "Last seen", "Over the window"}};
    // Text that comes from the failures passes through tableCell; counts, times and the strip are
    // produced here and go in directly. Endpoints are joined into one cell, where the JSON form
    // keeps them as a list.
    for (const auto& g : groups)
        rows.push_back({tableCell(g.type), tableCell(g.message), tableCell(g.where()), std::to_string(g.occurrences),
                        std::to_string(g.sessions.size()), tableCell(join(g.endpoints, ", ")), isoTime(g.firstSeenUs),
                        isoTime(g.lastSeenUs), strip(g.strip)});
    printTextTable(rows, io.out);
    return 0;
}

// Prints one row per endpoint and method in the order endpointStatistics returns. The figures
// match between the two forms, but the table rounds them and the JSON does not.
int endpoints(const std::vector<std::string>& words, Io& io) {
    const Args args(words, {"project", "run-mode", "window"}, {"json"});
    const Window window = loadWindow(words);
    const sr::WindowExtent extent = sr::windowExtent(window.sessions);
    const auto rows = sr::endpointStatistics(window.sessions);
    // A missing duration becomes null in JSON, where the table leaves the cell empty, so it cannot
    // be mistaken for 0 seconds.
    auto number = [](const std::optional<double>& v) { return v ? serialization::encode(*v) : std::string("null"); };
    if (args.has("json")) {
        io.out << "{\"window\":" << extentJson(extent) << ",\"endpoints\":"
               << jsonList(rows,
                           [&](const sr::EndpointStats& r) {
                               return "{\"endpoint\":" + serialization::encode(r.endpoint) +
                                      ",\"method\":" + serialization::encode(r.method) +
                                      ",\"calls\":" + std::to_string(r.calls) +
                                      ",\"failures\":" + std::to_string(r.failures) +
                                      ",\"failurePercent\":" + serialization::encode(r.failurePercent()) +
                                      ",\"median\":" + number(r.medianSeconds) + ",\"p95\":" + number(r.p95Seconds) +
                                      ",\"slowest\":" + number(r.slowestSeconds) +
                                      ",\"meanQueries\":" + serialization::encode(r.meanQueries) +
                                      ",\"repeatedQueryCalls\":" + std::to_string(r.repeatedQueryCalls) +
                                      ",\"slowCalls\":" + std::to_string(r.slowCalls) + "}";
                           })
               << "}\n";
        return 0;
    }
    io.out << extentText(extent);
    // With no rows the extent line stands alone, without an empty table under it. The JSON form
    // has returned by then, with an empty "endpoints" list.
    if (rows.empty())
        return 0;
    // Eleven headings, matched by position with the cells below. The three durations are in
    // seconds with three decimals, the percentage and the mean queries have one.
    std::vector<std::vector<std::string>> table = {{"Endpoint", "Method", "Calls", "Failures", "Failed %", "Median",
                                                    "95th", "Slowest", "Queries/call", "Repeated queries", "Slow"}};
    for (const auto& r : rows)
        table.push_back({tableCell(r.endpoint), tableCell(r.method), std::to_string(r.calls), std::to_string(r.failures),
                         fixed(r.failurePercent(), 1), seconds(r.medianSeconds), seconds(r.p95Seconds),
                         seconds(r.slowestSeconds), fixed(r.meanQueries, 1), std::to_string(r.repeatedQueryCalls),
                         std::to_string(r.slowCalls)});
    printTextTable(table, io.out);
    return 0;
}

} // namespace

// The function is registered directly, without a lambda, because this command has no subcommands
// to tell apart; it receives the words and parses them itself.
Command problemsCommand() {
    return {"problems", "Group the failures of a project's latest sessions by cause", kProblemsHelp, problems};
}

Command endpointsCommand() {
    return {"endpoints", "Calls, failures and timing of each endpoint over a project's latest sessions",
            kEndpointsHelp, endpoints};
}

} // namespace quorvane::cli
