/*
 * Aggregates server health data for a time window and prints it as text or as JSON. The options
 * first fix a range and a current time, which together give the window. The raw answer then comes
 * either from a saved file or from the project's service, which is asked for that same window.
 * Both sources feed one HealthData object, and the two printers only read from it, so text and
 * JSON describe the same aggregation.
 */
#include "commands.h"
#include "connection.h"

#include "app/business/health_data.h"
#include "serialization/encode.h"
#include "serialization/errors.h"
#include "service_client/client.h"
#include "service_client/protocol.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <sstream>

namespace quorvane::cli {

namespace {

using serialization::DateTime;
using serialization::EncodedValue;
using JsonObject = serialization::OrderedMap<std::string, EncodedValue>;

// A missing option means the last hour. Any other word than the three names is a usage error,
// including an empty one.
app::HealthDateRange rangeFromOption(const std::optional<std::string>& option) {
    if (!option || *option == "hour")
        return app::HealthDateRange::lastHour;
    if (*option == "days")
        return app::HealthDateRange::last5Days;
    if (*option == "year")
        return app::HealthDateRange::oneYear;
    throw UsageError("--range must be hour, days or year, not '" + *option + "'");
}

DateTime nowFromOption(const std::optional<std::string>& option) {
    // The clock is read only when --now is absent. With a fixed --now and a saved answer, the
    // window no longer depends on when the command runs.
    if (!option)
        return DateTime::now();
    if (auto parsed = DateTime::tryParse(*option))
        return *parsed;
    throw UsageError("--now must be an ISO 8601 date-time such as 2026-01-31T12:00:00Z, not '" + *option + "'");
}

// A saved answer of the service: its JSON wire form, from a file or ("-") standard input.
service_client::ServerHealthResult readSavedResult(const std::string& path, Io& io) {
    std::string text;
    if (path == "-") {
        text.assign(std::istreambuf_iterator<char>(io.in), std::istreambuf_iterator<char>());
    } else {
        // Opened in binary mode so that the decoder gets the bytes as they are stored, without
        // newline translation.
        std::ifstream file(path, std::ios::binary);
        if (!file)
            throw std::runtime_error("Cannot read " + path);
        std::ostringstream content;
        content << file.rdbuf();
        if (file.bad())
            throw std::runtime_error("Cannot read " + path);
        text = std::move(content).str();
    }
    // Wraps the decoder's error to name the input it came from. With standard input the message
    // starts with "-", the path as it was given.
    try {
        return service_client::Protocol::instance().decode<service_client::ServerHealthResult>(text);
    } catch (const serialization::SerializationError& e) {
        throw std::runtime_error(path + " is not a saved ServerHealthResult: " + e.what());
    }
}

// The number of distinct display slots in [start, end) that a series has a record for.
template <class Record>
size_t slotsWithData(const std::vector<Record>& series, const app::HealthData& data) {
    // The timestamp itself stands for the slot, so the count is right only while the aggregation
    // gives all records of one slot the same time. The end is exclusive: in a window from 11:00 to
    // 12:00, records at 10:59, 11:00, 11:00, 11:01 and 12:00 count as 2.
    std::set<std::int64_t> filled;
    for (const auto& r : series)
        if (r.timestamp >= data.start && r.timestamp < data.end)
            filled.insert(r.timestamp.microsecondsSinceEpoch());
    return filled.size();
}

// Four significant digits, with trailing zeros dropped: 0.123456 prints as 0.1235, 0.5 as 0.5 and
// 12345.6 as 1.235e+04. The longest such result fits easily in the 32 bytes.
std::string formatValue(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.4g", v);
    return buffer;
}

void printText(const app::HealthDateRange& range, const app::HealthData& data, std::ostream& out) {
    const int minutes = app::minutesOf(data.granularity);
    // A HealthWindow is rebuilt from the data's own fields just to ask for its slot count. The
    // braces fill its members by position, so this order must follow the declaration of
    // HealthWindow.
    out << range.label << ": " << data.start.toIso8601String() << " to " << data.end.toIso8601String() << ", "
        << app::HealthWindow{data.start, data.end, data.now, data.granularity}.slotCount() << " slots of "
        << minutes << (minutes == 1 ? " minute" : " minutes") << "\n";
    // With no servers the loop below does nothing, so this sentence is all that follows the
    // heading.
    if (data.serverIds.empty())
        out << "No servers reported health data in this range.\n";
    for (const auto& id : data.serverIds) {
        out << "\nServer " << id << ": " << (data.isActive(id) ? "active" : "not active") << "\n";
        const auto latest = data.getLatestMetricsForServer(id);
        // The heading is left out along with the list when a server has no latest checks.
        if (!latest.empty()) {
            out << "  Latest checks:\n";
            for (const auto& m : latest)
                out << "    " << app::formatHealthCheckName(m.name) << ": " << formatValue(m.value)
                    << (m.isHealthy ? " (healthy)" : " (unhealthy)") << "\n";
        }
        out << "  Slots with data:\n";
        // Relies on each id in serverIds having an entry in connectionInfosByServer, as the result
        // of find is dereferenced directly. Metrics are looked up with a test instead, so a server
        // without them shows only its connections. toJson depends on the same rule.
        out << "    Connections: " << slotsWithData(*data.connectionInfosByServer.find(id), data) << "\n";
        if (const auto* metrics = data.metricsByServer.find(id))
            for (const auto& [name, series] : metrics->metricsByName)
                out << "    " << app::formatHealthCheckName(name) << ": " << slotsWithData(series, data) << "\n";
    }
}

// The page's input as one JSON object: the window and, per server in the aggregation's order, the
// transformed series in their wire form.
std::string toJson(const app::HealthData& data) {
    std::vector<EncodedValue> servers;
    for (const auto& id : data.serverIds) {
        // Stays an empty object when the server has no metrics, so the "metrics" key is present
        // for each server.
        JsonObject metrics;
        if (const auto* byName = data.metricsByServer.find(id))
            for (const auto& [name, series] : byName->metricsByName)
                metrics.insertOrAssign(name, series);
        JsonObject server;
        server.insertOrAssign("serverId", id);
        server.insertOrAssign("active", data.isActive(id));
        server.insertOrAssign("hasCpuAndMemory", data.hasCpuAndMemoryDataForServer(id));
        server.insertOrAssign("connectionInfos", *data.connectionInfosByServer.find(id));
        server.insertOrAssign("metrics", metrics);
        server.insertOrAssign("latestMetrics", data.getLatestMetricsForServer(id));
        servers.emplace_back(server);
    }
    JsonObject root;
    root.insertOrAssign("start", data.start);
    root.insertOrAssign("end", data.end);
    // Written as a plain number of minutes, the same value that the text output shows as the slot
    // length.
    root.insertOrAssign("granularity", app::minutesOf(data.granularity));
    root.insertOrAssign("servers", servers);
    return serialization::encode(root);
}

} // namespace

// The returned run function does its checks from cheap to costly: range and time first, then
// conflicting options, and only then the file or the service. The exit status 0 means that a
// report was printed, not that the servers are healthy.
Command healthCommand() {
    return {"health", "Show the aggregated health of a project's servers",
            "Usage: quorvane-insights health --project DIR [--run-mode MODE] [--range R] [--now TIME] [--json]\n"
            "       quorvane-insights health --input FILE [--range R] [--now TIME] [--json]\n\n"
            "Loads the health data of the chosen range from the project's insights service (or reads a\n"
            "saved answer) and aggregates it exactly as the application's health page does. Prints, per\n"
            "server, whether it is active, its latest check results, and how many display slots of each\n"
            "series hold data; with --json, the aggregated series themselves.\n\n"
            "Options:\n"
            "  --project DIR    the server directory of the project\n"
            "  --run-mode MODE  development (default), staging or production\n"
            "  --input FILE     aggregate a saved ServerHealthResult (its JSON wire form) instead of\n"
            "                   calling the service; - reads standard input\n"
            "  --range R        hour (last hour, default), days (last 5 days) or year (1 year)\n"
            "  --now TIME       the current time as ISO 8601 (default: the clock); the range ends\n"
            "                   relative to it\n"
            "  --json           print one JSON object: start, end, granularity (minutes) and, per\n"
            "                   server, serverId, active, hasCpuAndMemory, connectionInfos, metrics\n"
            "                   (by check name) and latestMetrics\n",
            [](const std::vector<std::string>& words, Io& io) {
                Args args(words, {"project", "run-mode", "range", "input", "now"}, {"json"});
                const app::HealthDateRange range = rangeFromOption(args.value("range"));
                // Computed once and used both for the request and for the aggregation, so the two
                // cover the same period. For --input the window still follows the clock unless
                // --now is given, so an older saved answer needs a matching --now for its records
                // to fall inside.
                const app::HealthWindow window = app::HealthWindow::of(range, nowFromOption(args.value("now")));
                const auto input = args.value("input");
                // --run-mode is refused as well, since it has no meaning for a saved answer.
                if (input && (args.value("project") || args.value("run-mode")))
                    throw UsageError("give either --input FILE or --project DIR, not both");
                service_client::ServerHealthResult result;
                if (input) {
                    // A file name given without --input ends up as a positional word. Here, where
                    // --input is present, a stray word is rejected before the file is read.
                    if (!args.positional().empty())
                        throw UsageError("unexpected argument '" + args.positional().front() + "'");
                    result = readSavedResult(*input, io);
                } else {
                    // Kept in a variable because the client belongs to the handler, which has to
                    // stay alive until runToCompletion has the answer.
                    auto handler = connectToProject(args);
                    result = runToCompletion(handler->client().insights.getHealthData(window.start, window.end));
                }
                // From here on the source of the answer no longer matters: saved and fetched
                // results take the same path.
                const app::HealthData data(window, result);
                if (args.has("json"))
                    io.out << toJson(data) << "\n";
                else
                    printText(range, data, io.out);
                return 0;
            }};
}

} // namespace quorvane::cli
