/*
 * Loads the health records of a time range and reshapes them into series of one slot length. A
 * range and the current time give a window; the window bounds the request and sets the granularity
 * that HealthData converts the answer to. HealthData first groups the raw records by server, then
 * decides which servers are active, and only then replaces the raw series with converted ones.
 * Metrics and connection counts share one conversion routine and differ in how they merge and copy
 * records. The provider at the end reruns this for the selected range and connection.
 */
#include "app/business/health_data.h"

#include "app/business/app_services.h"

#include "app/business/date_util.h"
#include "service_client/client.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace quorvane::app {

using serialization::Duration;

// The case labels repeat the values of the enum, so a new granularity has to be added in both
// places. Other numbers are refused because they have no slot length to convert to.
HealthGranularity healthGranularityFromMinutes(std::int64_t minutes) {
    switch (minutes) {
    case 1:
        return HealthGranularity::minute;
    case 60:
        return HealthGranularity::hour;
    case 1440:
        return HealthGranularity::day;
    default:
        throw std::domain_error("Unknown granularity: " + std::to_string(minutes));
    }
}

// The hours of a range should be a whole multiple of its slot, since slotCount drops a remainder.
// These give 60 minute slots, 120 hour slots and 8760 / 24 = 365 day slots.
const HealthDateRange HealthDateRange::lastHour{"Last hour", 1, HealthGranularity::minute};
const HealthDateRange HealthDateRange::last5Days{"Last 5 days", 120, HealthGranularity::hour};
const HealthDateRange HealthDateRange::oneYear{"1 year", 8760, HealthGranularity::day};

const std::vector<HealthDateRange>& HealthDateRange::all() {
    static const std::vector<HealthDateRange> ranges{lastHour, last5Days, oneYear};
    return ranges;
}

void ServerHealthMetrics::add(ServerHealthMetric metric) {
    // The lookup comes first because inserting an empty list for a known name would discard what
    // it had collected.
    auto* list = metricsByName.find(metric.name);
    if (!list)
        list = &metricsByName.insertOrAssign(metric.name, {});
    // The move comes last: the name inside the metric is still needed as the key above.
    list->push_back(std::move(metric));
}

DateTime healthRangeEnd(const DateTime& now, HealthGranularity granularity) {
    switch (granularity) {
    case HealthGranularity::minute:
        // The minute still running is left out, while the running hour or day is included. At
        // 10:17:42 the end is 10:17 for minutes and 11:00 for hours.
        return floorMinute(now);
    case HealthGranularity::hour:
        return ceilHour(now);
    case HealthGranularity::day:
        break;
    }
    return ceilDay(now);
}

HealthWindow HealthWindow::of(const HealthDateRange& range, DateTime now) {
    HealthWindow window;
    window.now = now.toUtc();
    window.granularity = range.granularity;
    window.end = healthRangeEnd(window.now, range.granularity);
    // The start is counted back from the rounded end, not from now, so both bounds lie on slot
    // borders. At 10:17:42 the last hour runs from 09:17 to 10:17.
    window.start = window.end - Duration::fromSeconds(std::int64_t{range.hours} * 3600);
    return window;
}

int HealthWindow::slotCount() const {
    const std::int64_t minutes = (end - start).microseconds / 60'000'000;
    // An empty or reversed window has no slots. Five days are 7200 minutes, and 7200 / 60 gives
    // 120.
    return minutes <= 0 ? 0 : static_cast<int>(minutes / minutesOf(granularity));
}

namespace {

constexpr std::int64_t kMinuteUs = 60'000'000;

// The walk shared by both transforms. `Bucket` accumulates finer records of one slot; `expand` makes
// the display-granularity copies of a coarser record.
template <class Record, class Bucket, class Open, class Count, class Close, class Copy>
std::vector<Record> transformSeries(const std::vector<Record>& records, HealthGranularity granularity, Open open,
                                    Count count, Close close, Copy copyAt) {
    std::vector<Record> out;
    out.reserve(records.size());
    // At most one slot is open at a time, so finer records must arrive in time order; a return to
    // an earlier slot would open it a second time.
    std::optional<Bucket> bucket;
    const bool hourly = granularity == HealthGranularity::hour;
    auto inSameSlot = [hourly](const DateTime& a, const DateTime& b) {
        return hourly ? isSameHour(a, b) : isSameDay(a, b);
    };
    auto slotStart = [hourly](const DateTime& t) { return hourly ? floorHour(t) : floorDay(t); };
    const int display = minutesOf(granularity);

    for (const Record& record : records) {
        // Each record is judged by its own granularity, so one series may mix minute, hour and day
        // records.
        const int g = minutesOf(healthGranularityFromMinutes(record.granularity));
        if (g == display) {
            out.push_back(record);
        } else if (g < display) {
            // Minute slots have nothing finer, so only hour and day slots reach here.
            if (bucket && !inSameSlot(bucket->start, record.timestamp)) {
                // A record from another slot ends the open one. With hour slots, 10:05 and 10:40
                // share the slot 10:00, and 11:02 closes it and opens 11:00.
                out.push_back(close(*bucket));
                bucket.reset();
            }
            if (!bucket)
                bucket = open(slotStart(record.timestamp));
            // An opened bucket gets its first record at once, so close never sees an empty one.
            count(*bucket, record);
        } else {
            // An hour expands into 60 minutes, a day into 1440 minutes or 24 hours, starting at the
            // record's hour or day in UTC.
            const DateTime first = g == 60 ? floorHour(record.timestamp.toUtc()) : floorDay(record.timestamp.toUtc());
            // The copies fill the record's span without overlap: a day shown in hours gives 1440 /
            // 60 = 24 copies, from 00:00 to 23:00.
            const int copies = g / display;
            const std::int64_t step = display * kMinuteUs;
            for (int i = 0; i < copies; ++i)
                out.push_back(copyAt(record, first + Duration{i * step}));
        }
    }
    // No later record closes the last slot, so it is closed here, even if its time is not over
    // yet.
    if (bucket)
        out.push_back(close(*bucket));
    return out;
}

// Running totals of one metric slot. One unhealthy record makes the whole slot unhealthy, whatever
// the mean says.
struct MetricBucket {
    DateTime start;
    double sum = 0;
    std::int64_t count = 0;
    bool unhealthy = false;
};

// Running maxima of one connection slot. Each count has its own maximum, so the merged numbers may
// come from different moments.
struct ConnectionBucket {
    DateTime start;
    bool counted = false;
    std::int64_t active = 0, closing = 0, idle = 0;
};

} // namespace

std::vector<ServerHealthMetric> transformMetrics(const std::vector<ServerHealthMetric>& records,
                                                 HealthGranularity granularity, const std::string& serverId,
                                                 const std::string& name) {
    return transformSeries<ServerHealthMetric, MetricBucket>(
        records, granularity, [](DateTime start) { return MetricBucket{start}; },
        [](MetricBucket& b, const ServerHealthMetric& r) {
            b.sum += r.value;
            ++b.count;
            b.unhealthy = b.unhealthy || !r.isHealthy;
        },
        [&](const MetricBucket& b) {
            // The mean gives each record the same weight: 0.2 and 0.4 become 0.3. The count is at
            // least 1 here, so the division is defined.
            return ServerHealthMetric{std::nullopt, name, serverId, b.start, !b.unhealthy,
                                      b.sum / static_cast<double>(b.count), minutesOf(granularity)};
        },
        [&](const ServerHealthMetric& r, DateTime at) {
            return ServerHealthMetric{std::nullopt, name, serverId, at, r.isHealthy, r.value, minutesOf(granularity)};
        });
}

std::vector<ServerHealthConnectionInfo> transformConnections(const std::vector<ServerHealthConnectionInfo>& records,
                                                             HealthGranularity granularity,
                                                             const std::string& serverId) {
    return transformSeries<ServerHealthConnectionInfo, ConnectionBucket>(
        records, granularity, [](DateTime start) { return ConnectionBucket{start}; },
        [](ConnectionBucket& b, const ServerHealthConnectionInfo& r) {
            // The first record sets the starting values, so the maxima come from real records and
            // not from the initial zeros.
            if (!b.counted) {
                b.active = r.active;
                b.closing = r.closing;
                b.idle = r.idle;
                b.counted = true;
            } else {
                b.active = std::max(b.active, r.active);
                b.closing = std::max(b.closing, r.closing);
                b.idle = std::max(b.idle, r.idle);
            }
        },
        [&](const ConnectionBucket& b) {
            return ServerHealthConnectionInfo{std::nullopt, serverId, b.start, b.active, b.closing, b.idle,
                                              minutesOf(granularity)};
        },
        [&](const ServerHealthConnectionInfo& r, DateTime at) {
            return ServerHealthConnectionInfo{std::nullopt, serverId, at, r.active, r.closing, r.idle,
                                              minutesOf(granularity)};
        });
}

HealthData::HealthData(const HealthWindow& window, const ServerHealthResult& result)
    : start(window.start), end(window.end), now(window.now), granularity(window.granularity) {
    for (const auto& info : result.connectionInfos) {
        auto* list = connectionInfosByServer.find(info.serverId);
        if (!list) {
            list = &connectionInfosByServer.insertOrAssign(info.serverId, {});
            serverIds.push_back(info.serverId);
        }
        list->push_back(info);
    }
    for (const auto& metric : result.metrics) {
        auto* metrics = metricsByServer.find(metric.serverId);
        if (!metrics) {
            metrics = &metricsByServer.insertOrAssign(metric.serverId, {});
            // A server with connection records was already listed by the loop above; without this
            // check its id would appear twice.
            if (!connectionInfosByServer.contains(metric.serverId))
                serverIds.push_back(metric.serverId);
        }
        metrics->add(metric);
    }

    // This must run before the series are converted, as it needs the raw record times. With day
    // slots the last entry would carry the start of the day, and a server seen a minute ago would
    // look inactive at noon. It takes the last record as the newest, so the records must come in
    // time order.
    const DateTime activeSince = now - Duration::fromSeconds(120);
    for (const auto& id : serverIds) {
        const auto* list = connectionInfosByServer.find(id);
        if (list && !list->empty() && list->back().timestamp > activeSince)
            activeServerIds.push_back(id);
    }

    for (const auto& id : serverIds) {
        const auto* received = connectionInfosByServer.find(id);
        // A server that has only check results gets an empty connection series, so each listed
        // server has an entry.
        connectionInfosByServer.insertOrAssign(
            id, received ? transformConnections(*received, granularity, id) : std::vector<ServerHealthConnectionInfo>{});
        if (auto* metrics = metricsByServer.find(id)) {
            // The converted lists go into a separate map, so the one being walked is not changed
            // during the loop. Names keep their order.
            ServerHealthMetrics transformed;
            for (const auto& [name, list] : metrics->metricsByName)
                transformed.metricsByName.insertOrAssign(name, transformMetrics(list, granularity, id, name));
            *metrics = std::move(transformed);
        }
    }
}

std::vector<ServerHealthMetric> HealthData::getLatestMetricsForServer(const std::string& serverId) const {
    const auto* connections = connectionInfosByServer.find(serverId);
    const auto* metrics = metricsByServer.find(serverId);
    if (!connections || connections->empty() || !metrics)
        return {};
    const DateTime latest = connections->back().timestamp;
    std::vector<std::string> names;
    for (const auto& [name, _] : metrics->metricsByName)
        names.push_back(name);
    std::sort(names.begin(), names.end());
    std::vector<ServerHealthMetric> result;
    for (const auto& name : names) {
        const auto* list = metrics->metricsByName.find(name);
        // Compares exact times, which works for merged series because both kinds start at the same
        // slot borders. If the last connection slot is 11:00, a check that ends at 10:00 is left
        // out.
        if (!list->empty() && list->back().timestamp == latest)
            result.push_back(list->back());
    }
    return result;
}

bool HealthData::hasCpuAndMemoryDataForServer(const std::string& serverId) const {
    const auto* metrics = metricsByServer.find(serverId);
    // Only tells whether both checks were met in the loaded range, not how recent their values
    // are.
    return metrics && metrics->metricsByName.contains("quorvane_cpu") &&
           metrics->metricsByName.contains("quorvane_memory");
}

bool HealthData::isActive(const std::string& serverId) const {
    return std::find(activeServerIds.begin(), activeServerIds.end(), serverId) != activeServerIds.end();
}

// The handler is taken by reference and must outlive the task, while the range and the time are
// copied into the coroutine. One window serves both the request and the conversion, so they cannot
// disagree.
QCoro::Task<HealthData> loadHealthData(const ConfigHandler& handler, HealthDateRange range, DateTime now) {
    const HealthWindow window = HealthWindow::of(range, now);
    const ServerHealthResult result = co_await handler.client().insights.getHealthData(window.start, window.end);
    co_return HealthData(window, result);
}

const cells::StateProvider<HealthDateRange> healthDateRangeProvider([] { return HealthDateRange::lastHour; });

const cells::FutureProvider<HealthData> healthDataProvider(
    [](cells::Ref ref) -> QCoro::Task<HealthData> {
        // The local handler pointer is kept for the whole coroutine, including the wait for the
        // server. Both providers are watched before the check for a connection, so the range is
        // followed without one too.
        const ConfigHandlerPtr handler = ref.watch(projectConfigProvider);
        const HealthDateRange range = ref.watch(healthDateRangeProvider);
        if (!handler)
            throw std::runtime_error("Config is not set");
        const DateTime now = appServices(ref.store()).clock->now();
        co_return co_await loadHealthData(*handler, range, now);
    },
    {.autoDispose = true});

std::string formatHealthCheckName(std::string_view name) {
    if (name == "quorvane_database")
        return "Database response time";
    if (name == "quorvane_cpu")
        return "CPU usage";
    if (name == "quorvane_memory")
        return "Memory usage";
    // A check without a display name of its own is shown under its raw name.
    return std::string(name);
}

} // namespace quorvane::app
