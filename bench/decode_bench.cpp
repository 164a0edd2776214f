// Decoding and encoding a large session log (100 sessions of 1,000 log entries, 100 queries and
// 20 messages each, about 25 MB of JSON) against two baselines on the same bytes: simdjson's raw DOM
// parse with a reused parser (the floor) and nlohmann::json's parse / dump.

#include "serialization/json_read.h"
#include "service_client/protocol.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <optional>
#include <malloc.h>
#include <nlohmann/json.hpp>
#include <random>
#include <simdjson.h>
#include <time.h>

namespace {

using namespace quorvane;
using service_client::SessionLogResult;

SessionLogResult makeResult() {
    std::mt19937_64 rng(42);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<std::uint64_t>(n)); };
    const char* words[] = {"user",      "request", "handled",  "cache",  "miss",  "token",
                           "refreshed", "payload", "stream",   "closed", "retry", "database",
                           "row",       "updated", "greeting", "sent"};
    auto sentence = [&](int minWords, int maxWords) {
        std::string s;
        const int n = minWords + pick(maxWords - minWords + 1);
        for (int i = 0; i < n; ++i) {
            if (i)
                s.push_back(' ');
            s += words[pick(16)];
        }
        return s;
    };
    const auto start = serialization::DateTime::utc(2024, 3, 5, 7, 8, 9, 10);
    SessionLogResult result;
    std::int64_t id = 1000;
    for (int s = 0; s < 100; ++s) {
        service_client::SessionLogInfo info;
        auto& e = info.sessionLogEntry;
        e.id = ++id;
        e.serverId = "server-" + std::to_string(s % 3);
        e.time = start + serialization::Duration{s * 1'234'567LL};
        e.endpoint = "greeting";
        e.method = "hello";
        e.duration = 0.001 * pick(5000);
        e.numQueries = 100;
        e.slow = pick(10) == 0;
        e.isOpen = false;
        e.touched = e.time + serialization::Duration{pick(1'000'000)};
        if (pick(5) == 0) {
            e.error = "Exception: " + sentence(3, 8);
            e.stackTrace = "#0 main (package:app/src/main.dart:12:3)\n#1 run (package:app/src/run.dart:40:7)";
        }
        for (int i = 0; i < 1000; ++i) {
            service_client::LogEntry l;
            l.id = ++id;
            l.sessionLogId = *e.id;
            l.messageId = i % 20;
            l.serverId = e.serverId;
            l.time = e.time + serialization::Duration{i * 1'001LL + pick(1000)};
            l.logLevel = static_cast<service_client::LogLevel>(pick(5));
            l.message = sentence(5, 14);
            l.order = i;
            info.logs.push_back(std::move(l));
        }
        for (int i = 0; i < 100; ++i) {
            service_client::QueryLogEntry q;
            q.id = ++id;
            q.serverId = e.serverId;
            q.sessionLogId = *e.id;
            q.messageId = i % 20;
            q.query = "SELECT \"id\", \"name\", \"email\" FROM \"user_info\" WHERE \"id\" = " +
                      std::to_string(pick(99999));
            q.duration = 0.0001 * pick(1000);
            q.numRows = pick(20);
            q.slow = false;
            q.order = 1000 + i;
            info.queries.push_back(std::move(q));
        }
        for (int i = 0; i < 20; ++i) {
            service_client::MessageLogEntry m;
            m.id = ++id;
            m.sessionLogId = *e.id;
            m.serverId = e.serverId;
            m.messageId = i;
            m.endpoint = "chat";
            m.messageName = "ChatMessage";
            m.duration = 0.0001 * pick(1000);
            m.slow = false;
            m.order = 1100 + i;
            info.messages.push_back(std::move(m));
        }
        result.sessionLog.push_back(std::move(info));
    }
    return result;
}

const std::string& json() {
    static const std::string text = serialization::encode(makeResult());
    return text;
}

// CPU time of the calling thread: steadier than wall time on a shared machine.
double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void setBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(json().size()));
    state.counters["json_MB"] = static_cast<double>(json().size()) / 1e6;
}

// Every benchmark is timed by hand with the CPU time of its thread around the measured call only, so
// that freeing results is not counted and other processes on the machine disturb the figures less.
template <class Fn> void timeIteration(benchmark::State& state, Fn&& fn) {
    const double start = threadCpuSeconds();
    auto result = fn();
    const double end = threadCpuSeconds();
    benchmark::DoNotOptimize(result);
    state.SetIterationTime(end - start);
}

void BM_SimdjsonDomParse(benchmark::State& state) {
    const simdjson::padded_string padded(json());
    simdjson::dom::parser parser;
    for (auto _ : state) {
        timeIteration(state, [&] {
            simdjson::dom::element root;
            if (parser.parse(padded).get(root))
                state.SkipWithError("parse failed");
            return root;
        });
    }
    setBytes(state);
}

void BM_NlohmannParse(benchmark::State& state) {
    for (auto _ : state)
        timeIteration(state, [] { return nlohmann::json::parse(json()); });
    setBytes(state);
}

// Arg 0: as the application decodes (a large document's arrays of objects read in pieces); arg 1: the
// whole document in one parse, which reserves about 14 bytes per byte of JSON.
void BM_TypedDecode(benchmark::State& state) {
    const auto& protocol = service_client::Protocol::instance();
    std::optional<serialization::detail::ScopedSplitLimits> whole;
    if (state.range(0) == 1)
        whole.emplace(serialization::detail::SplitLimits{.splitAbove = SIZE_MAX});
    std::size_t resultBytes = 0;
    { auto warmUp = protocol.decode<SessionLogResult>(json()); } // warms the caches and the allocator
    for (auto _ : state) {
        // Timed by hand like the others, with the memory the result holds measured around the call.
        const std::size_t before = mallinfo2().uordblks;
        const double start = threadCpuSeconds();
        auto result = protocol.decode<SessionLogResult>(json());
        const double end = threadCpuSeconds();
        resultBytes = mallinfo2().uordblks - before;
        benchmark::DoNotOptimize(result);
        state.SetIterationTime(end - start);
    }
    setBytes(state);
    state.counters["result_MB"] = static_cast<double>(resultBytes) / 1e6;
    state.counters["result_per_json_byte"] =
        static_cast<double>(resultBytes) / static_cast<double>(json().size());
}

void BM_Encode(benchmark::State& state) {
    const auto result = service_client::Protocol::instance().decode<SessionLogResult>(json());
    for (auto _ : state)
        timeIteration(state, [&] { return serialization::encode(result); });
    setBytes(state);
}

void BM_NlohmannDump(benchmark::State& state) {
    const auto j = nlohmann::json::parse(json());
    for (auto _ : state)
        timeIteration(state, [&] { return j.dump(); });
    setBytes(state);
}

BENCHMARK(BM_SimdjsonDomParse)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_TypedDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_NlohmannDump)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
