// Searching the loaded sessions: 100 sessions of 1,000 entries each (700 log entries, 300 queries),
// searched through the folded index against a plain case-sensitive substring scan over the same
// texts. Both stop at a session's first hit. The goal is an index search within 2x of the scan.

#include "app/business/session_search.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace quorvane::app;
using quorvane::service_client::LogEntry;
using quorvane::service_client::QueryLogEntry;

constexpr int kSessions = 100;
constexpr int kLogs = 700;
// Must stay above the highest session index that gets the rare word: sessions 7, 32, 57 and 82
// write it into the query of the same index, so 82 or fewer queries would index past the end.
constexpr int kQueries = 300;

const char* const kWords[] = {"order",   "basket", "customer", "warehouse", "payment", "shipping", "Stock",
                              "Invoice", "retry",  "cache",    "session",   "token",   "Refund",   "coupon"};
const char* const kTables[] = {"orders", "order_items", "customers", "stock", "payments", "shipments"};

// The fixed seed yields the same sequence of random numbers in each run, which keeps timings of
// different runs comparable.
SessionLogList makeSessions() {
    std::mt19937 random(42);
    auto pick = [&](auto& words) { return std::string(words[random() % std::size(words)]); };
    auto list = std::make_shared<std::vector<SessionLogInfo>>();
    for (int s = 0; s < kSessions; ++s) {
        SessionLogInfo info;
        auto& entry = info.sessionLogEntry;
        entry.id = s + 1;
        entry.endpoint = pick(kWords);
        entry.method = "get" + pick(kWords);
        if (s % 10 == 0) {
            entry.error = "StateError: " + pick(kWords) + " not found";
            entry.stackTrace = "#0 Service.handle (package:shop/src/" + pick(kWords) + ".dart:" +
                               std::to_string(random() % 400) + ":7)\n#1 Endpoint.call (package:quorvane/endpoint.dart:88:5)";
        }
        for (int i = 0; i < kLogs; ++i) {
            LogEntry log;
            log.message = "Loaded " + std::to_string(random() % 1000) + " " + pick(kWords) + " records for " +
                          pick(kWords) + " " + std::to_string(random() % 100000);
            // Logs 0, 50, 100 and so on up to 650 get a trace, 14 per session. Only the last holds
            // "worker.dart:650", so a scan passes 650 logs before it hits.
            if (i % 50 == 0)
                log.stackTrace = "#0 Worker.run (package:shop/src/worker.dart:" + std::to_string(i) + ":3)";
            info.logs.push_back(std::move(log));
        }
        for (int i = 0; i < kQueries; ++i) {
            QueryLogEntry query;
            query.query = "SELECT \"id\", \"state\", \"total\" FROM \"" + pick(kTables) + "\" WHERE \"id\" = " +
                          std::to_string(random() % 100000) + " AND \"state\" = 'open'";
            info.queries.push_back(std::move(query));
        }
        // A few sessions carry the rare word.
        if (s % 25 == 7)
            info.queries[static_cast<std::size_t>(s)].error = "deadlock detected while waiting for a lock";
        list->push_back(std::move(info));
    }
    return list;
}

// Built on the first call and shared from then on, so the scan and the index work on the very same
// texts.
const SessionLogList& sessions() {
    static const SessionLogList list = makeSessions();
    return list;
}

bool contains(const std::string& text, std::string_view needle) {
    return text.find(needle) != std::string::npos;
}
// A field without a value is no hit, even for an empty needle, which a present text would match.
bool contains(const std::optional<std::string>& text, std::string_view needle) {
    return text && contains(*text, needle);
}

// The plain scan: every field of every session, case-sensitive, until the session's first hit.
bool plainMatch(const SessionLogInfo& info, std::string_view needle) {
    const auto& e = info.sessionLogEntry;
    if (contains(e.endpoint, needle) || contains(e.method, needle) || contains(e.error, needle) ||
        contains(e.stackTrace, needle))
        return true;
    // The joined name lets a needle span the dot between endpoint and message name. The generated
    // sessions hold no messages, so this loop has nothing to do here.
    for (const auto& m : info.messages)
        if (contains(m.endpoint + "." + m.messageName, needle) || contains(m.error, needle) ||
            contains(m.stackTrace, needle))
            return true;
    for (const auto& log : info.logs)
        if (contains(log.message, needle) || contains(log.error, needle) || contains(log.stackTrace, needle))
            return true;
    // Queries come last, so finding "deadlock" in session 7 means reading all 700 logs and queries
    // 0 to 6 first.
    for (const auto& query : info.queries)
        if (contains(query.query, needle) || contains(query.error, needle))
            return true;
    return false;
}

// The needles differ in where they hit: the first in 4 of the 100 sessions, the second in none, so
// every field is read, the third late in each session's logs. The benchmark argument indexes this
// array, so the ranges below must follow its length.
const char* const kNeedles[] = {"deadlock", "zebra crossing", "worker.dart:650"};

void BM_PlainSubstringScan(benchmark::State& state) {
    const std::string needle = kNeedles[state.range(0)];
    const auto& list = *sessions();
    for (auto _ : state) {
        int found = 0;
        for (const auto& info : list)
            found += plainMatch(info, needle) ? 1 : 0;
        benchmark::DoNotOptimize(found);
    }
    state.SetLabel(needle);
}
BENCHMARK(BM_PlainSubstringScan)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_IndexedSearch(benchmark::State& state) {
    // No generated text holds the needle in upper case, so a hit depends on the search ignoring
    // case.
    const QString needle = QString::fromLatin1(kNeedles[state.range(0)]).toUpper();
    // Static because the library may call this function several times while it settles the
    // iteration count. The build happens once, before the timed loop.
    static const SessionSearchIndex index(sessions());
    for (auto _ : state) {
        auto result = searchSessions(index, needle);
        benchmark::DoNotOptimize(result);
    }
    state.SetLabel(needle.toStdString());
}
BENCHMARK(BM_IndexedSearch)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// Building the index once per loaded list (on a worker thread in the application).
void BM_BuildIndex(benchmark::State& state) {
    for (auto _ : state) {
        // The index is also destroyed in each pass, so releasing it is part of the measured time.
        SessionSearchIndex index(sessions());
        benchmark::DoNotOptimize(index);
    }
}
BENCHMARK(BM_BuildIndex)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
