#include "app/business/health_data.h"

#include "app/business/app_services.h"

#include "app/util/date_util.h"
#include "service_client/client.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace quorvane::app {

using serialization::Duration;

const HealthDateRange HealthDateRange::lastHour{"Last hour", 1, 1};
const HealthDateRange HealthDateRange::last5Days{"Last 5 days", 120, 60};
const HealthDateRange HealthDateRange::oneYear{"1 year", 8760, 1440};

const std::vector<HealthDateRange>& HealthDateRange::all() {
    static const std::vector<HealthDateRange> ranges{lastHour, last5Days, oneYear};
    return ranges;
}

void ServerHealthMetrics::add(ServerHealthMetric metric) {
    auto* list = metricsByName.find(metric.name);
    if (!list)
        list = &metricsByName.insertOrAssign(metric.name, {});
    list->push_back(std::move(metric));
}

DateTime healthRangeEnd(const DateTime& now, int granularity) {
    switch (granularity) {
    case 1:
        return floorMinute(now);
    case 60:
        return ceilHour(now);
    case 1440:
        return ceilDay(now);
    default:
        throw std::domain_error("Unknown granularity: " + std::to_string(granularity));
    }
}

namespace {

constexpr std::int64_t kMinuteUs = 60'000'000;

// The walk shared by both transforms. `Bucket` accumulates finer records of one slot; `expand` makes
// the display-granularity copies of a coarser record.
template <class Record, class Bucket, class Open, class Count, class Close, class Copy>
std::vector<Record> transformSeries(const std::vector<Record>& records, int granularity, Open open, Count count,
                                    Close close, Copy copyAt) {
    std::vector<Record> out;
    out.reserve(records.size());
    std::optional<Bucket> bucket;
    auto inSameSlot = [granularity](const DateTime& a, const DateTime& b) {
        return granularity == 60 ? isSameHour(a, b) : isSameDay(a, b);
    };
    auto slotStart = [granularity](const DateTime& t) { return granularity == 60 ? floorHour(t) : floorDay(t); };

    for (const Record& record : records) {
        const std::int64_t g = record.granularity;
        if (g == granularity) {
            out.push_back(record);
        } else if (g < granularity) {
            // Display granularity 1 has nothing finer, so only 60 and 1440 reach here.
            if (bucket && !inSameSlot(bucket->start, record.timestamp)) {
                out.push_back(close(*bucket));
                bucket.reset();
            }
            if (!bucket)
                bucket = open(slotStart(record.timestamp));
            count(*bucket, record);
        } else {
            int copies = 0;
            DateTime first;
            if (granularity == 1 && g == 60) {
                copies = 60;
                first = floorHour(record.timestamp.toUtc());
            } else if (granularity == 1 && g == 1440) {
                copies = 1440;
                first = floorDay(record.timestamp.toUtc());
            } else if (granularity == 60 && g == 1440) {
                copies = 24;
                first = floorDay(record.timestamp.toUtc());
            }
            const std::int64_t step = granularity * kMinuteUs;
            for (int i = 0; i < copies; ++i)
                out.push_back(copyAt(record, first + Duration{i * step}));
        }
    }
    if (bucket)
        out.push_back(close(*bucket));
    return out;
}

struct MetricBucket {
    DateTime start;
    double sum = 0;
    std::int64_t count = 0;
    bool unhealthy = false;
};

struct ConnectionBucket {
    DateTime start;
    bool counted = false;
    std::int64_t active = 0, closing = 0, idle = 0;
};

} // namespace

std::vector<ServerHealthMetric> transformMetrics(const std::vector<ServerHealthMetric>& records, int granularity,
                                                 const std::string& serverId, const std::string& name) {
    return transformSeries<ServerHealthMetric, MetricBucket>(
        records, granularity, [](DateTime start) { return MetricBucket{start}; },
        [](MetricBucket& b, const ServerHealthMetric& r) {
            b.sum += r.value;
            ++b.count;
            b.unhealthy = b.unhealthy || !r.isHealthy;
        },
        [&](const MetricBucket& b) {
            ServerHealthMetric m;
            m.name = name;
            m.serverId = serverId;
            m.timestamp = b.start;
            m.isHealthy = !b.unhealthy;
            m.value = b.sum / static_cast<double>(b.count);
            m.granularity = granularity;
            return m;
        },
        [&](const ServerHealthMetric& r, DateTime at) {
            ServerHealthMetric m;
            m.name = name;
            m.serverId = serverId;
            m.timestamp = at;
            m.isHealthy = r.isHealthy;
            m.value = r.value;
            m.granularity = granularity;
            return m;
        });
}

std::vector<ServerHealthConnectionInfo> transformConnections(const std::vector<ServerHealthConnectionInfo>& records,
                                                             int granularity, const std::string& serverId) {
    return transformSeries<ServerHealthConnectionInfo, ConnectionBucket>(
        records, granularity, [](DateTime start) { return ConnectionBucket{start}; },
        [](ConnectionBucket& b, const ServerHealthConnectionInfo& r) {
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
            ServerHealthConnectionInfo c;
            c.serverId = serverId;
            c.timestamp = b.start;
            c.active = b.active;
            c.closing = b.closing;
            c.idle = b.idle;
            c.granularity = granularity;
            return c;
        },
        [&](const ServerHealthConnectionInfo& r, DateTime at) {
            ServerHealthConnectionInfo c;
            c.serverId = serverId;
            c.timestamp = at;
            c.active = r.active;
            c.closing = r.closing;
            c.idle = r.idle;
            c.granularity = granularity;
            return c;
        });
}

HealthData::HealthData(DateTime end_, DateTime now_, int granularity_, const ServerHealthResult& result,
                       DateTime start_)
    : start(start_), end(end_), now(now_), granularity(granularity_) {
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
            if (!connectionInfosByServer.contains(metric.serverId))
                serverIds.push_back(metric.serverId);
        }
        metrics->add(metric);
    }

    const DateTime activeSince = now - Duration::fromSeconds(120);
    for (const auto& id : serverIds) {
        const auto* list = connectionInfosByServer.find(id);
        if (list && !list->empty() && list->back().timestamp > activeSince)
            activeServerIds.push_back(id);
    }

    for (const auto& id : serverIds) {
        const auto* received = connectionInfosByServer.find(id);
        connectionInfosByServer.insertOrAssign(
            id, received ? transformConnections(*received, granularity, id) : std::vector<ServerHealthConnectionInfo>{});
        if (auto* metrics = metricsByServer.find(id)) {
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
        if (!list->empty() && list->back().timestamp == latest)
            result.push_back(list->back());
    }
    return result;
}

bool HealthData::hasCpuAndMemoryDataForServer(const std::string& serverId) const {
    const auto* metrics = metricsByServer.find(serverId);
    return metrics && metrics->metricsByName.contains("quorvane_cpu") &&
           metrics->metricsByName.contains("quorvane_memory");
}

bool HealthData::isActive(const std::string& serverId) const {
    return std::find(activeServerIds.begin(), activeServerIds.end(), serverId) != activeServerIds.end();
}

QCoro::Task<HealthData> loadHealthData(const ConfigHandler& handler, HealthDateRange range, DateTime now) {
    now = now.toUtc();
    const DateTime end = healthRangeEnd(now, range.granularity);
    const DateTime start = end - Duration::fromSeconds(std::int64_t{range.hours} * 3600);
    const ServerHealthResult result = co_await handler.client().insights.getHealthData(start, end);
    co_return HealthData(end, now, range.granularity, result, start);
}

const cells::StateProvider<HealthDateRange> healthDateRangeProvider([] { return HealthDateRange::lastHour; });

const cells::FutureProvider<HealthData> healthDataProvider(
    [](cells::Ref ref) -> QCoro::Task<HealthData> {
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
    return std::string(name);
}

} // namespace quorvane::app
