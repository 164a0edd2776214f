#pragma once

// Simulated traffic for a development insights service: sessions of the project's endpoints and
// methods (normal, slow, failing, future calls, and streaming sessions that stay open with messages),
// their queries and log entries, and health data: this machine's real CPU and memory usage and the
// database's real response time each minute, plus a history at minute, hour and day granularity.
// What is written follows the stored runtime settings, so changing them changes what is recorded.
// Time comes from the given Clock and randomness from a seed, so tests can drive it step by step.

#include "insights_dev_server/clock.h"
#include "insights_dev_server/insights_store.h"
#include "insights_dev_server/project.h"
#include "insights_dev_server/stack_traces.h"
#include "insights_dev_server/system_metrics.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace quorvane::dev_server {

struct SimulationOptions {
    std::string serverId = "default";
    std::uint64_t seed = 0;     // 0: a random seed
    double callsPerMinute = 12; // ordinary calls and future calls
    int openStreams = 2;        // streaming sessions kept open at any time
    double streamMessagesPerMinute = 6;
    std::filesystem::path procRoot = "/proc";
};

// Names of the health checks the application knows.
inline constexpr const char* kCpuCheck = "quorvane_cpu";
inline constexpr const char* kMemoryCheck = "quorvane_memory";
inline constexpr const char* kDatabaseCheck = "quorvane_database";

class TrafficSimulator {
public:
    TrafficSimulator(InsightsStore& store, const Clock& clock, std::vector<ProtocolEndpoint> endpoints,
                     ProjectSources sources, std::string packageName, SimulationOptions options = {});
    ~TrafficSimulator();
    TrafficSimulator(const TrafficSimulator&) = delete;
    TrafficSimulator& operator=(const TrafficSimulator&) = delete;

    // Run once before the first step: closes sessions that an earlier run left open, writes the
    // health history when the database has no health data, and recent sessions when it has none.
    void prepare();
    // Generates everything that became due since the previous step, up to the clock's now.
    void step();

    // Runs step() every `interval` on a background thread until stop().
    void start(std::chrono::milliseconds interval = std::chrono::seconds(1));
    void stop();

    // Writes one health sample (checks and connection counts) for the minute that starts at `slot`.
    void sampleHealth(TimePoint slot);

    // The bugs of the simulated server: each fails one method always in the same way at the same
    // place, so that the failures fall into a handful of groups as a real server's do.
    struct Fault {
        std::string endpoint; // "FutureCall" for a future call
        std::string method;   // the future call's name for a future call
        FaultEntry entry = FaultEntry::Call;
        FailureCause cause = FailureCause::Thrown;
        std::string error; // "{n}" stands for a number; a Database fault's is the query's error
        std::string trace;
        int logTemplate = -1; // the log entry template it belongs to, or -1 for a failed call
    };
    const std::vector<Fault>& faults() const { return m_faults; }

private:
    struct Stream;
    struct Call;

    void buildFaults();
    // The faults of one method of one kind; `logTemplate` -1 for failures of the call itself.
    std::vector<const Fault*> faultsOf(std::string_view endpoint, std::string_view method, FaultEntry entry,
                                       std::optional<FailureCause> cause, int logTemplate = -1) const;

    void generateCall(TimePoint start);
    void openStream(TimePoint at);
    void advanceStream(Stream& stream, TimePoint until);
    void closeStream(Stream& stream, TimePoint at);
    void backfillHealth(TimePoint now);
    void backfillSessions(TimePoint now);

    std::int64_t nextUserId();
    double sessionDuration(bool slow);
    void addWork(Call& call, const sc::LogSettings& settings, TimePoint start,
                 std::optional<std::int64_t> messageId, const std::string& endpoint,
                 const std::string& method, const Fault* databaseFault);

    InsightsStore& m_store;
    const Clock& m_clock;
    std::vector<ProtocolEndpoint> m_endpoints;
    std::vector<std::pair<std::string, std::string>> m_calls;   // endpoint, method
    std::vector<std::pair<std::string, std::string>> m_streams; // endpoint, streaming method
    std::vector<std::string> m_futureCalls;
    std::vector<Fault> m_faults;
    StackTraceFactory m_traces;
    SimulationOptions m_options;
    SystemSampler m_sampler;
    std::mt19937_64 m_rng;

    std::mutex m_stepMutex;
    std::optional<TimePoint> m_lastStep;
    std::optional<TimePoint> m_lastHealthSlot;
    double m_lastCpu = 0.2;
    std::vector<Stream> m_openStreams;

    std::mutex m_runMutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace quorvane::dev_server
