#pragma once

// Health results of a project's servers, grouped per server and per check and brought to the one
// granularity that the chosen range is displayed in: exactly one entry per time slot.

#include "app/business/config_handler.h"

#include "cells/cells.h"
#include "serialization/ordered_map.h"
#include "serialization/value_kinds.h"
#include "service_client/protocol.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::app {

using serialization::DateTime;
using service_client::ServerHealthConnectionInfo;
using service_client::ServerHealthMetric;
using service_client::ServerHealthResult;

// The span of time one record (or one displayed slot) covers. The value is its length in minutes,
// as on the wire.
enum class HealthGranularity : int { minute = 1, hour = 60, day = 1440 };

inline constexpr int minutesOf(HealthGranularity g) { return static_cast<int>(g); }
// The granularity of a record's `granularity` field. Throws std::domain_error "Unknown granularity: N"
// for any other number.
HealthGranularity healthGranularityFromMinutes(std::int64_t minutes);

// One selectable time range of the health page.
struct HealthDateRange {
    std::string_view label;
    int hours;
    HealthGranularity granularity; // size of one displayed slot

    static const HealthDateRange lastHour;
    static const HealthDateRange last5Days;
    static const HealthDateRange oneYear;
    // In menu order.
    static const std::vector<HealthDateRange>& all();

    bool operator==(const HealthDateRange&) const = default;
};

// The health-check series of one server, by check name in the order first met.
struct ServerHealthMetrics {
    serialization::OrderedMap<std::string, std::vector<ServerHealthMetric>> metricsByName;
    void add(ServerHealthMetric metric);
};

// The end of the displayed range for a display granularity at `now` (UTC): the start of the current
// minute, or the end of the current hour or day.
DateTime healthRangeEnd(const DateTime& now, HealthGranularity granularity);

// What one load covers: the slots from `start` up to (not including) `end`, each `granularity` long,
// as seen at `now`.
struct HealthWindow {
    DateTime start;
    DateTime end;
    DateTime now;
    HealthGranularity granularity = HealthGranularity::minute;

    // The window of `range` at `now`, which is converted to UTC first.
    static HealthWindow of(const HealthDateRange& range, DateTime now);
    // Number of slots: whole minutes from start to end divided by the slot length.
    int slotCount() const;
};

class HealthData {
public:
    // Groups the result per server and check and brings every series to the window's granularity.
    // Throws std::domain_error "Unknown granularity: N" for a record of any other granularity than
    // minute, hour or day.
    HealthData(const HealthWindow& window, const ServerHealthResult& result);

    serialization::OrderedMap<std::string, std::vector<ServerHealthConnectionInfo>> connectionInfosByServer;
    serialization::OrderedMap<std::string, ServerHealthMetrics> metricsByServer;
    std::vector<std::string> serverIds;       // connection servers first, then check-only servers
    std::vector<std::string> activeServerIds; // last connection record within the last 120 seconds
    DateTime start;
    DateTime end;
    DateTime now;
    HealthGranularity granularity;

    // The check results of the server's latest connection slot, sorted by check name.
    std::vector<ServerHealthMetric> getLatestMetricsForServer(const std::string& serverId) const;
    bool hasCpuAndMemoryDataForServer(const std::string& serverId) const;
    bool isActive(const std::string& serverId) const;
};

// Brings one series to the display granularity: finer records are merged into slots (mean value,
// healthy only if all were), coarser ones are expanded, equal ones kept. A record of an unknown
// granularity throws std::domain_error "Unknown granularity: N".
std::vector<ServerHealthMetric> transformMetrics(const std::vector<ServerHealthMetric>& records,
                                                 HealthGranularity granularity, const std::string& serverId,
                                                 const std::string& name);
// The same for connection counts; merged slots keep the maxima.
std::vector<ServerHealthConnectionInfo> transformConnections(const std::vector<ServerHealthConnectionInfo>& records,
                                                             HealthGranularity granularity,
                                                             const std::string& serverId);

// Loads the health results of `range` through a connection and aggregates them. `now` is converted
// to UTC first.
QCoro::Task<HealthData> loadHealthData(const ConfigHandler& handler, HealthDateRange range, DateTime now);

// The selected range (initially "Last hour"; kept for the whole run).
extern const cells::StateProvider<HealthDateRange> healthDateRangeProvider;
// The aggregated health data of the connected project for the selected range, as of the services'
// clock. Fails with "Config is not set" without a connection. Dropped when nothing watches it.
extern const cells::FutureProvider<HealthData> healthDataProvider;

// The display name of a health check.
std::string formatHealthCheckName(std::string_view name);

} // namespace quorvane::app
