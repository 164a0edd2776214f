#include "insights_dev_server/demo_project.h"
#include "insights_dev_server/traffic_simulator.h"
#include "session_report/problems.h"

#include <QTemporaryDir>
#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <set>

namespace quorvane::dev_server {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// 2024-03-05 10:37:42.5 UTC
const TimePoint kStart = fromMicros(1'709'635'062'500'000);

sc::DateTime dt(TimePoint t) {
    return sc::DateTime::fromMicrosecondsSinceEpoch(toMicros(t), true);
}

class Simulation : public ::testing::Test {
protected:
    void SetUp() override {
        demo = createDemoProject(fs::path(tmp.path().toStdString()));
        project = Project::load(demo.directory, "development", {});
    }

    std::unique_ptr<TrafficSimulator> makeSimulator(std::uint64_t seed = 11) {
        SimulationOptions options;
        options.seed = seed;
        return std::make_unique<TrafficSimulator>(store, clock, project.protocolEndpoints(),
                                                  ProjectSources::scan(demo.directory), project.packageName,
                                                  options);
    }

    void run(TrafficSimulator& sim, std::chrono::seconds total, std::chrono::seconds every = 5s) {
        for (auto t = 0s; t < total; t += every) {
            clock.advance(every);
            sim.step();
        }
    }

    QTemporaryDir tmp;
    DemoProject demo;
    Project project;
    ManualClock clock{kStart};
    InsightsStore store{":memory:", defaultRuntimeSettings("development")};
};

// For each range the application shows, every check has at most one record per slot once the
// records are brought to the range's granularity, and the range is covered.
TEST_F(Simulation, HistoryCoversEveryRangeWithoutOverlappingSlots) {
    auto sim = makeSimulator();
    sim->prepare();
    const struct {
        const char* label;
        std::chrono::hours hours;
        std::int64_t granularity;
    } ranges[] = {{"Last hour", 1h, 1}, {"Last 5 days", 120h, 60}, {"1 year", 8760h, 1440}};
    const TimePoint now = clock.now();
    for (const auto& r : ranges) {
        const TimePoint end = r.granularity == 1    ? TimePoint(std::chrono::floor<std::chrono::minutes>(now))
                              : r.granularity == 60 ? TimePoint(std::chrono::ceil<std::chrono::hours>(now))
                                                    : TimePoint(std::chrono::ceil<std::chrono::days>(now));
        const TimePoint start = end - r.hours;
        const auto result = store.healthData(dt(start), dt(end));
        std::map<std::string, std::set<std::int64_t>> slotsByGranularity;
        std::map<std::string, int> coarserThanRange;
        for (const auto& m : result.metrics) {
            const std::int64_t g = m.granularity;
            ASSERT_TRUE(g == 1 || g == 60 || g == 1440);
            if (g > r.granularity)
                ++coarserThanRange[m.name];
            // Records finer than the range fall into the range's slot; each slot must come from one
            // granularity only, so a slot never mixes a coarse record with finer ones.
            const std::int64_t slot = m.timestamp.microsecondsSinceEpoch() / (r.granularity * 60'000'000);
            slotsByGranularity[m.name + "/" + std::to_string(g)].insert(slot);
        }
        for (const char* check : {kCpuCheck, kMemoryCheck, kDatabaseCheck}) {
            EXPECT_EQ(coarserThanRange[check], 0) << r.label << " " << check;
            // Finer records of one slot are merged into one by the application; a record of the
            // range's own granularity must be alone in its slot.
            std::set<std::int64_t> all;
            for (std::int64_t g : {1, 60, 1440})
                for (auto v : slotsByGranularity[std::string(check) + "/" + std::to_string(g)])
                    all.insert(v);
            const auto& own = slotsByGranularity[std::string(check) + "/" + std::to_string(r.granularity)];
            for (std::int64_t g : {1, 60, 1440}) {
                if (g >= r.granularity)
                    continue;
                for (auto v : slotsByGranularity[std::string(check) + "/" + std::to_string(g)])
                    EXPECT_EQ(own.count(v), 0u)
                        << r.label << " " << check << ": a slot holds two granularities";
            }
            const size_t total = all.size();
            const auto wanted = static_cast<size_t>(r.hours / std::chrono::minutes(r.granularity));
            EXPECT_GE(total, wanted - 2) << r.label << " " << check;
            EXPECT_LE(total, wanted) << r.label << " " << check;
        }
        EXPECT_FALSE(result.connectionInfos.empty()) << r.label;
    }
}

// The history reads as the server's own aggregation would make it: a day's record is the average of
// its minutes (the maximum for connection counts), so the year view shows no step where its last
// days are averaged from hourly records; CPU moves over a realistic range with rare peaks; database
// outliers are rare and small enough that ordinary response times stay visible in every range.
TEST_F(Simulation, HistoryReadsLikeTheServersOwnAggregation) {
    auto sim = makeSimulator();
    sim->prepare();
    const TimePoint now = clock.now();
    const auto result = store.healthData(dt(now - 8784h), dt(now + 1h));
    const std::int64_t microsPerDay = 86'400'000'000;

    // Per check and day, as the year view reads them: a daily record as it is, finer records averaged.
    struct Day {
        double sum = 0;
        int count = 0;
        bool fromDailyRecord = false;
    };
    std::map<std::string, std::map<std::int64_t, Day>> days;
    std::map<std::string, std::vector<double>> hourly;
    for (const auto& m : result.metrics) {
        Day& day = days[m.name][m.timestamp.microsecondsSinceEpoch() / microsPerDay];
        day.sum += m.value;
        ++day.count;
        day.fromDailyRecord = m.granularity == 1440;
        if (m.granularity == 60)
            hourly[m.name].push_back(m.value);
    }
    const std::int64_t today = toMicros(now) / microsPerDay;
    for (const char* check : {kCpuCheck, kMemoryCheck, kDatabaseCheck}) {
        SCOPED_TRACE(check);
        double recordSum = 0, averagedSum = 0;
        int recordDays = 0, averagedDays = 0;
        for (const auto& [index, day] : days[check]) {
            if (day.fromDailyRecord && index >= today - 40) {
                recordSum += day.sum / day.count;
                ++recordDays;
            } else if (!day.fromDailyRecord && index < today) {
                EXPECT_EQ(day.count, 24); // five whole days of hourly records
                averagedSum += day.sum / day.count;
                ++averagedDays;
            }
        }
        ASSERT_GT(recordDays, 20);
        ASSERT_EQ(averagedDays, 5);
        const double ratio = (averagedSum / averagedDays) / (recordSum / recordDays);
        EXPECT_GT(ratio, 0.75);
        EXPECT_LT(ratio, 1.33);
    }

    // CPU: spread over a range, rarely near saturation.
    const auto& cpu = hourly[kCpuCheck];
    ASSERT_FALSE(cpu.empty());
    const auto [low, high] = std::minmax_element(cpu.begin(), cpu.end());
    EXPECT_GT(*high - *low, 0.05);
    const auto nearSaturation = std::count_if(cpu.begin(), cpu.end(), [](double v) { return v >= 0.85; });
    EXPECT_LE(nearSaturation, static_cast<long>(cpu.size() / 50));

    // Database response time: in each range the largest value stays within ten times the typical one,
    // so the chart's top does not flatten the ordinary values.
    for (const auto& [label, granularity] : {std::pair{"days", std::int64_t{1440}}, std::pair{"hours", std::int64_t{60}},
                                             std::pair{"minutes", std::int64_t{1}}}) {
        std::vector<double> values;
        for (const auto& m : result.metrics)
            if (m.name == kDatabaseCheck && m.granularity == granularity)
                values.push_back(m.value);
        ASSERT_FALSE(values.empty()) << label;
        std::sort(values.begin(), values.end());
        EXPECT_LE(values.back(), 10 * values[values.size() / 2]) << label;
    }
}

TEST_F(Simulation, RecentSessionsUseTheProtocolAndTracesPointIntoTheProject) {
    auto sim = makeSimulator();
    sim->prepare();
    run(*sim, 20min);
    const auto result = store.sessionLog(1000, std::nullopt);
    ASSERT_GT(result.sessionLog.size(), 100u);

    std::set<std::string> known;
    for (const auto& e : project.protocolEndpoints())
        for (const auto& m : e.methods)
            known.insert(e.name + "." + m);
    known.insert("FutureCall.cartCleanup");
    int failed = 0, slow = 0, open = 0, withMessages = 0, queries = 0;
    for (const auto& info : result.sessionLog) {
        const auto& e = info.sessionLogEntry;
        EXPECT_TRUE(known.count(*e.endpoint + "." + *e.method)) << *e.endpoint << "." << *e.method;
        failed += e.error.has_value();
        slow += e.slow.value_or(false);
        open += e.isOpen.value_or(false);
        withMessages += !info.messages.empty();
        queries += static_cast<int>(info.queries.size());
        if (e.stackTrace) {
            // The innermost project frame names a file of the project that exists.
            const auto at = e.stackTrace->find("(package:demo_server/");
            ASSERT_NE(at, std::string::npos) << *e.stackTrace;
            const auto file = e.stackTrace->substr(at + 21, e.stackTrace->find(':', at + 21) - at - 21);
            EXPECT_TRUE(fs::is_regular_file(demo.directory / "lib" / file)) << file;
        }
        std::int64_t previous = -1;
        for (const auto& l : info.logs) {
            EXPECT_GT(l.order, previous);
            previous = l.order;
        }
    }
    EXPECT_GT(failed, 0);
    EXPECT_GT(slow, 0);
    EXPECT_EQ(open, 2);
    EXPECT_GT(withMessages, 0);
    EXPECT_GT(queries, 0);
}

// The failures fall into a handful of groups, as a real server's do: several endpoints fail, one
// message fails at two places, and a group seen once keeps recurring.
TEST_F(Simulation, FailuresFallIntoAHandfulOfGroups) {
    auto sim = makeSimulator(5);
    sim->prepare();
    run(*sim, 3h, 30s);
    const auto sessions = store.sessionLog(5000, std::nullopt).sessionLog;
    const auto groups = session_report::groupFailures(sessions, "package:demo_server/");
    ASSERT_GE(groups.size(), 5u);
    // One group per bug, and one more for the failed query of each database bug.
    const auto& faults = sim->faults();
    const auto databaseBugs = std::count_if(faults.begin(), faults.end(), [](const auto& f) {
        return f.cause == FailureCause::Database && f.logTemplate < 0;
    });
    EXPECT_LE(groups.size(), faults.size() + static_cast<std::size_t>(databaseBugs));

    std::set<std::string> endpoints;
    std::map<std::string, std::set<std::string>> placesByMessage;
    std::size_t recurring = 0;
    for (const auto& g : groups) {
        for (const auto& e : g.endpoints)
            endpoints.insert(e.substr(0, e.find('.')));
        placesByMessage[g.type + ": " + g.message].insert(g.where());
        EXPECT_TRUE(g.projectFrame) << g.fingerprint;
        recurring += g.occurrences > 1;
    }
    EXPECT_GE(endpoints.size(), 3u);
    EXPECT_GE(recurring, 3u);
    EXPECT_EQ(placesByMessage["DatabaseQueryException: ERROR: deadlock detected"].size(), 2u);
    EXPECT_EQ(placesByMessage["ERROR: deadlock detected"].size(), 2u);

    // Another seed has the same bugs at the same places.
    EXPECT_EQ(makeSimulator(6)->faults().size(), sim->faults().size());
    EXPECT_EQ(makeSimulator(6)->faults().front().trace, sim->faults().front().trace);
}

TEST_F(Simulation, WhatIsRecordedFollowsTheRuntimeSettings) {
    auto sim = makeSimulator();
    sim->prepare();
    sc::RuntimeSettings quiet = defaultRuntimeSettings("development");
    auto& s = quiet.logSettings;
    s.logAllSessions = s.logSlowSessions = s.logFailedSessions = false;
    s.logStreamingSessionsContinuously = false;
    store.setRuntimeSettings(quiet);
    store.clearAllLogs();
    run(*sim, 10min);
    EXPECT_EQ(store.sessionCount(), 0);

    // An override for one endpoint records only that endpoint, with only fatal log entries.
    sc::LogSettingsOverride inventory{std::nullopt, "inventory", std::nullopt, s};
    inventory.logSettings.logAllSessions = true;
    inventory.logSettings.logLevel = sc::LogLevel::fatal;
    inventory.logSettings.logAllQueries = false;
    inventory.logSettings.logSlowQueries = false;
    inventory.logSettings.logFailedQueries = false;
    quiet.logSettingsOverrides = {inventory};
    store.setRuntimeSettings(quiet);
    run(*sim, 10min);
    const auto result = store.sessionLog(1000, std::nullopt);
    ASSERT_FALSE(result.sessionLog.empty());
    for (const auto& info : result.sessionLog) {
        EXPECT_EQ(info.sessionLogEntry.endpoint, "inventory");
        EXPECT_TRUE(info.queries.empty());
        for (const auto& l : info.logs)
            EXPECT_EQ(l.logLevel, sc::LogLevel::fatal);
    }

    // A lower slow threshold marks more sessions as slow.
    store.clearAllLogs();
    quiet.logSettingsOverrides.clear();
    s.logAllSessions = true;
    s.slowSessionDuration = 0.0;
    store.setRuntimeSettings(quiet);
    run(*sim, 2min);
    for (const auto& info : store.sessionLog(1000, std::nullopt).sessionLog)
        if (info.sessionLogEntry.method != "chatStream") { // streams are long by nature, never slow
            EXPECT_TRUE(info.sessionLogEntry.slow.value_or(false));
        }
}

TEST_F(Simulation, HealthIsSampledOncePerMinuteFromThisMachine) {
    auto sim = makeSimulator();
    sim->prepare();
    const TimePoint before = clock.now();
    run(*sim, 3min, 20s);
    const auto live = store.healthData(dt(std::chrono::floor<std::chrono::minutes>(before)), dt(clock.now()));
    std::map<std::int64_t, int> perSlot;
    for (const auto& m : live.metrics) {
        EXPECT_EQ(m.granularity, 1);
        EXPECT_EQ(m.serverId, "default");
        EXPECT_GE(m.value, 0.0);
        if (m.name != kDatabaseCheck) {
            EXPECT_LE(m.value, 1.0);
        }
        ++perSlot[m.timestamp.microsecondsSinceEpoch()];
    }
    EXPECT_EQ(perSlot.size(), 3u);
    for (const auto& [slot, count] : perSlot)
        EXPECT_EQ(count, 3);
}

TEST_F(Simulation, AClockThatJumpsBackOrFarAheadStaysBounded) {
    auto sim = makeSimulator();
    sim->prepare();
    const auto before = store.sessionCount();
    clock.advance(-Micros(std::chrono::hours(2)));
    sim->step();
    EXPECT_EQ(store.sessionCount(), before);
    clock.advance(std::chrono::hours(24 * 30));
    sim->step(); // only the last few minutes are made up
    EXPECT_LT(store.sessionCount() - before, 200);
}

} // namespace
} // namespace quorvane::dev_server
