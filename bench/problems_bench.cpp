// The Problems page's arithmetic over the largest window: 5,000 sessions like the demo's traffic
// (a few queries and log entries each, one in fourteen failed with a stack trace, failed queries and
// log entries with errors now and then). Grouping the failures and the endpoint statistics together
// are measured against decoding the same getSessionLog answer; the goal is at most 0.5x of decoding.

#include "serialization/encode.h"
#include "service_client/protocol.h"
#include "session_report/problems.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

namespace sc = quorvane::service_client;
namespace sr = quorvane::session_report;

constexpr int kSessions = 5000;

// Pairs of endpoint and method; a session takes both from one row, so a method never appears under
// the wrong endpoint.
const char* const kEndpoints[][2] = {{"orders", "placeOrder"},  {"orders", "cancelOrder"}, {"inventory", "listItems"},
                                     {"inventory", "addItem"},  {"inventory", "reserveItem"}, {"greeting", "hello"},
                                     {"chat", "postMessage"}};
// Texts with {n} get a number from fill(), so the same kind of failure arrives in many wordings;
// the last two have no placeholder and repeat exactly.
const char* const kErrors[] = {"StateError: Bad state: Order {n} does not exist",
                               "OutOfStockException: item {n} has 0, 2 requested",
                               "PaymentException: Payment declined for order {n}",
                               "DatabaseQueryException: ERROR: deadlock detected",
                               "TimeoutException after 0:00:05.000000: Future not completed"};

// Replaces the first {n} with a number from 0 to 9999. It draws from the generator only when there
// is a placeholder, so changing a text in kErrors can shift every later draw and with it the rest
// of the answer.
std::string fill(std::string text, std::mt19937& random) {
    const auto at = text.find("{n}");
    if (at != std::string::npos)
        text.replace(at, 3, std::to_string(random() % 10000));
    return text;
}

std::string trace(std::mt19937& random) {
    // One of 12, 22, 32 or 42. Only frame #1 uses it, so there are four distinct traces, alike in
    // all other frames.
    const int line = static_cast<int>(random() % 4) * 10 + 12;
    return "#0      PgConnection.execute (package:postgres/src/v3/connection.dart:362:12)\n"
           "#1      InventoryService.reserve (package:shop/src/services/inventory_service.dart:" +
           std::to_string(line) +
           ":7)\n"
           "#2      OrdersEndpoint.placeOrder (package:shop/src/endpoints/orders_endpoint.dart:14:9)\n"
           "#3      EndpointDispatch.handleCall (package:quorvane/src/server/endpoint_dispatch.dart:186:22)\n"
           "#4      _rootRunUnary (dart:async/zone.dart:1407:47)\n";
}

// The encoded answer shared by all the benchmarks here. It is a function-local static, so the
// first call builds it and later calls return the same string.
const std::string& answer() {
    static const std::string json = [] {
        // The fixed seed makes each run measure the same data. The draws use % on the generator's
        // output, which the standard defines exactly, instead of a std distribution, whose results
        // may differ between standard libraries.
        std::mt19937 random(7);
        sc::SessionLogResult result;
        const std::int64_t start = sc::DateTime::utc(2026, 12, 18, 9).microsecondsSinceEpoch();
        for (int s = 0; s < kSessions; ++s) {
            sc::SessionLogInfo info;
            auto& e = info.sessionLogEntry;
            const auto& call = kEndpoints[random() % std::size(kEndpoints)];
            // Newest first: ids fall from 5000 to 1 while each session starts 5 seconds before the
            // previous one, so the last is 24,995 seconds (6 h 56 min 35 s) before the start time.
            e.id = kSessions - s;
            e.serverId = "default";
            e.time = sc::DateTime::fromMicrosecondsSinceEpoch(start - s * 5'000'000LL, true);
            e.touched = e.time;
            e.endpoint = call[0];
            e.method = call[1];
            // Ranges from 0.002 to 0.901.
            e.duration = static_cast<double>(random() % 900 + 2) / 1000.0;
            e.slow = random() % 20 == 0;
            e.isOpen = false;
            // About 5000 / 14 = 357 sessions fail.
            if (random() % 14 == 0) {
                e.error = fill(kErrors[random() % std::size(kErrors)], random);
                e.stackTrace = trace(random);
            }
            // Zero to five queries, 2.5 on average, so about 12,500 in the whole answer.
            const int queries = static_cast<int>(random() % 6);
            for (int q = 0; q < queries; ++q) {
                sc::QueryLogEntry query;
                query.serverId = "default";
                query.sessionLogId = *e.id;
                query.query = "SELECT \"item\".\"id\", \"item\".\"name\" FROM \"item\" WHERE \"item\".\"id\" = " +
                              std::to_string(random() % 10000) + " LIMIT 1";
                query.duration = 0.002;
                query.order = q;
                // Drawn independently of the session's own error, so a session without one can
                // still hold a failed query; about 12,500 / 60 = 208 queries fail.
                if (random() % 60 == 0) {
                    query.error = "ERROR: deadlock detected";
                    query.stackTrace = trace(random);
                }
                info.queries.push_back(std::move(query));
            }
            e.numQueries = queries;
            const int logs = static_cast<int>(random() % 4);
            for (int l = 0; l < logs; ++l) {
                sc::LogEntry log;
                log.serverId = "default";
                log.sessionLogId = *e.id;
                log.time = e.time;
                log.logLevel = sc::LogLevel::info;
                log.message = "Processed " + std::string(call[1]) + " in " + std::to_string(random() % 900) + " ms";
                if (random() % 80 == 0) {
                    log.logLevel = sc::LogLevel::error;
                    log.error = "SocketException: Connection refused (OS Error: Connection refused, errno = 111)";
                    log.stackTrace = trace(random);
                }
                // Log entries continue the numbering after the queries, so no order value repeats
                // within a session: with 3 queries (0 to 2) the first log entry gets 3.
                log.order = queries + l;
                info.logs.push_back(std::move(log));
            }
            // `e` refers into `info`, so every field must be set through it before this move.
            result.sessionLog.push_back(std::move(info));
        }
        return quorvane::serialization::encode(result);
    }();
    return json;
}

// The baseline: decoding the answer as the application does.
void BM_DecodeAnswer(benchmark::State& state) {
    const auto& protocol = sc::Protocol::instance();
    for (auto _ : state) {
        // The result is destroyed at the end of each iteration, so the time covers freeing the
        // records as well as decoding them.
        auto result = protocol.decode<sc::SessionLogResult>(answer());
        benchmark::DoNotOptimize(result.sessionLog.data());
    }
    state.counters["bytes"] = static_cast<double>(answer().size());
}
BENCHMARK(BM_DecodeAnswer)->Unit(benchmark::kMillisecond);

// Failure groups and endpoint statistics over the decoded window.
void BM_GroupAndStatistics(benchmark::State& state) {
    // Decoded before the loop, so only grouping and statistics are timed. The list is moved out of
    // the temporary result, and `sessions` owns it for all iterations.
    const auto sessions = sc::Protocol::instance().decode<sc::SessionLogResult>(answer()).sessionLog;
    std::size_t groups = 0;
    for (auto _ : state) {
        // Of the frames trace() writes, only #1 and #2 contain this prefix; changing the package
        // name there means changing it here and in BM_GroupOnly.
        auto failures = sr::groupFailures(sessions, "package:shop/");
        auto endpoints = sr::endpointStatistics(sessions);
        // The input never changes between iterations, so the count from the last one stands for
        // all.
        groups = failures.size();
        benchmark::DoNotOptimize(failures.data());
        benchmark::DoNotOptimize(endpoints.data());
    }
    state.counters["groups"] = static_cast<double>(groups);
}
BENCHMARK(BM_GroupAndStatistics)->Unit(benchmark::kMillisecond);

// The two parts alone, to tell which one costs what.
void BM_GroupOnly(benchmark::State& state) {
    // Prepared like the input of BM_GroupAndStatistics, so that the times can be compared
    // directly.
    const auto sessions = sc::Protocol::instance().decode<sc::SessionLogResult>(answer()).sessionLog;
    for (auto _ : state)
        benchmark::DoNotOptimize(sr::groupFailures(sessions, "package:shop/").data());
}
BENCHMARK(BM_GroupOnly)->Unit(benchmark::kMillisecond);

// The list returned in the loop is a temporary that lives until the end of the full expression, so
// the pointer from data() is still valid inside DoNotOptimize; its destruction is timed too.
void BM_StatisticsOnly(benchmark::State& state) {
    const auto sessions = sc::Protocol::instance().decode<sc::SessionLogResult>(answer()).sessionLog;
    for (auto _ : state)
        benchmark::DoNotOptimize(sr::endpointStatistics(sessions).data());
}
BENCHMARK(BM_StatisticsOnly)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
