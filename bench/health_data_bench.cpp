// Building the aggregated health data from worst-case answers: time per input record and the peak
// memory the build allocates (counted by replacing the global allocator).

#include "app/business/health_data.h"
#include "health_answers.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Bytes requested through operator new and not yet freed, and the highest that sum has been since
// the last reset. They are atomic because any thread may allocate.
std::atomic<std::size_t> g_current{0}, g_peak{0};

} // namespace

// Stores the requested size in a header in front of the block, so that delete knows how much to
// subtract. The header is sizeof(std::max_align_t) long, a multiple of that type's alignment, so
// the returned pointer stays as aligned as malloc's. The default array forms forward here and are
// counted too.
void* operator new(std::size_t size) {
    void* p = std::malloc(size + sizeof(std::max_align_t));
    if (!p)
        throw std::bad_alloc();
    *static_cast<std::size_t*>(p) = size;
    const std::size_t now = g_current += size;
    std::size_t peak = g_peak.load();
    // A failed exchange loads the newer peak into `peak`, so the loop ends once this thread has
    // stored its value or another has stored one at least as high.
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
    return static_cast<char*>(p) + sizeof(std::max_align_t);
}
void operator delete(void* p) noexcept {
    if (!p)
        return;
    // Steps back to the start of the malloc block: the size is kept there, and free accepts only
    // that address.
    char* base = static_cast<char*>(p) - sizeof(std::max_align_t);
    g_current -= *reinterpret_cast<std::size_t*>(base);
    std::free(base);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using namespace quorvane::app;
using quorvane::serialization::Duration;

using quorvane::bench::kHealthChecks;
using quorvane::bench::yearAnswer;

// 3 servers x 3 checks with two hourly records each, expanded into minutes for "Last hour".
ServerHealthResult hourAnswer(DateTime end) {
    ServerHealthResult r;
    for (int s = 0; s < 3; ++s) {
        const std::string server = std::to_string(s);
        for (int h = 2; h >= 1; --h) {
            // The records start two hours and one hour before the end: 3 x 2 x 3 = 18 metrics and
            // 3 x 2 = 6 connection records, 24 in all.
            const DateTime hour = end - Duration::fromSeconds(std::int64_t{h} * 3600);
            for (const char* check : kHealthChecks)
                r.metrics.push_back({std::nullopt, check, server, hour, true, 0.4, 60});
            r.connectionInfos.push_back({std::nullopt, server, hour, 4, 0, 2, 60});
        }
    }
    return r;
}

void buildHealthData(benchmark::State& state, const HealthDateRange& range, ServerHealthResult (*answer)(DateTime)) {
    // A fixed instant keeps the window, and the answer built from its end, the same in every run.
    const HealthWindow window = HealthWindow::of(range, DateTime::utc(2026, 12, 15, 10, 37, 42));
    const ServerHealthResult result = answer(window.end);
    const std::size_t records = result.metrics.size() + result.connectionInfos.size();
    std::size_t peak = 0, outputRecords = 0;
    for (auto _ : state) {
        const std::size_t before = g_current.load();
        // Restarting the peak at the current level leaves out what was live before, the input
        // answer included: with 10 MB live here and 14 MB at the highest point, the build counts
        // as 4 MB.
        g_peak = before;
        HealthData data(window, result);
        benchmark::DoNotOptimize(data);
        outputRecords = 0;
        for (const auto& [id, list] : data.connectionInfosByServer)
            outputRecords += list.size();
        for (const auto& [id, metrics] : data.metricsByServer)
            for (const auto& [name, list] : metrics.metricsByName)
                outputRecords += list.size();
        peak = std::max(peak, g_peak.load() - before);
    }
    // The one-year answer has 3 x 3 x (364 + 1440) = 16,236 metrics and 3 x 1804 = 5,412
    // connection records, so 21,648 items per iteration.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * records));
    state.counters["input_records"] = static_cast<double>(records);
    // Time per record is the inverse of items_per_second; the output size shows the expansion.
    state.counters["output_records"] = static_cast<double>(outputRecords);
    state.counters["peak_bytes"] = static_cast<double>(peak);
    state.counters["peak_bytes_per_record"] = static_cast<double>(peak) / static_cast<double>(records);
}

void BM_HealthData_OneYearFromMinuteAndDailyRecords(benchmark::State& state) {
    buildHealthData(state, HealthDateRange::oneYear, yearAnswer);
}
void BM_HealthData_LastHourFromHourlyRecords(benchmark::State& state) {
    buildHealthData(state, HealthDateRange::lastHour, hourAnswer);
}

BENCHMARK(BM_HealthData_OneYearFromMinuteAndDailyRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HealthData_LastHourFromHourlyRecords)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
