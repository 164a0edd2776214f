#include "commands.h"
#include "connection.h"

#include "app/business/health_data.h"

#include <cstdio>
#include <ostream>
#include <set>

namespace quorvane::cli {

namespace {

app::HealthDateRange rangeFromOption(const std::optional<std::string>& option) {
    if (!option || *option == "hour")
        return app::HealthDateRange::lastHour;
    if (*option == "days")
        return app::HealthDateRange::last5Days;
    if (*option == "year")
        return app::HealthDateRange::oneYear;
    throw UsageError("--range must be hour, days or year, not '" + *option + "'");
}

// The number of distinct display slots in [start, end) that a series has a record for.
template <class Record>
size_t slotsWithData(const std::vector<Record>& series, const app::HealthData& data) {
    std::set<std::int64_t> filled;
    for (const auto& r : series)
        if (r.timestamp >= data.start && r.timestamp < data.end)
            filled.insert(r.timestamp.microsecondsSinceEpoch());
    return filled.size();
}

std::string formatValue(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.4g", v);
    return buffer;
}

} // namespace

Command healthCommand() {
    return {"health", "Show the aggregated health of a project's servers",
            "Usage: quorvane-insights health --project DIR [--run-mode MODE] [--range hour|days|year]\n\n"
            "Loads the health data of the chosen range from the project's insights service and\n"
            "aggregates it exactly as the application's health page does. Prints, per server,\n"
            "whether it is active, its latest check results, and how many display slots of each\n"
            "series hold data.\n\n"
            "Options:\n"
            "  --project DIR    the server directory of the project\n"
            "  --run-mode MODE  development (default), staging or production\n"
            "  --range R        hour (last hour, default), days (last 5 days) or year (1 year)\n",
            [](const std::vector<std::string>& words, Io& io) {
                Args args(words, {"project", "run-mode", "range"}, {});
                const app::HealthDateRange range = rangeFromOption(args.value("range"));
                auto handler = connectToProject(args);
                const app::HealthData data =
                    runToCompletion(app::loadHealthData(*handler, range, serialization::DateTime::now()));
                const std::int64_t slotCount = std::int64_t{range.hours} * 60 / range.granularity;
                io.out << range.label << ": " << data.start.toIso8601String() << " to "
                       << data.end.toIso8601String() << ", " << slotCount << " slots of " << range.granularity
                       << (range.granularity == 1 ? " minute" : " minutes") << "\n";
                if (data.serverIds.empty())
                    io.out << "No servers reported health data in this range.\n";
                for (const auto& id : data.serverIds) {
                    io.out << "\nServer " << id << ": " << (data.isActive(id) ? "active" : "not active") << "\n";
                    const auto latest = data.getLatestMetricsForServer(id);
                    if (!latest.empty()) {
                        io.out << "  Latest checks:\n";
                        for (const auto& m : latest)
                            io.out << "    " << app::formatHealthCheckName(m.name) << ": " << formatValue(m.value)
                                   << (m.isHealthy ? " (healthy)" : " (unhealthy)") << "\n";
                    }
                    io.out << "  Slots with data:\n";
                    io.out << "    Connections: " << slotsWithData(*data.connectionInfosByServer.find(id), data) << "\n";
                    if (const auto* metrics = data.metricsByServer.find(id))
                        for (const auto& [name, series] : metrics->metricsByName)
                            io.out << "    " << app::formatHealthCheckName(name) << ": " << slotsWithData(series, data)
                                   << "\n";
                }
                return 0;
            }};
}

} // namespace quorvane::cli
