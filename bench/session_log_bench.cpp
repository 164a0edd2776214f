// The sessions page under load.
//
// Selecting a session: a session with 10,000 log entries under 20 messages and 1,000 queries, against
// one with 10 entries, from setting the selection until the inspector has painted once.
//
// Refresh: 100 sessions of 1,000 entries each, from asking for a refresh until the table has painted,
// against the bare call: a QNetworkAccessManager POST of the same request and the decode of the same
// answer. Both are served the same bytes by the same loopback server.
//
// Taking an answer in: merging an answer of 100 sessions of 1,000 entries with one new session, against
// showing the same answer afresh (BM_ShowSessionAnswer); the goal is at most a quarter.
//
// Memory: heap and resident memory while the list loads and is shown, against the JSON's size (see
// BM_SessionLogMemory).
//
// Highlighting a large session's queries and comparing two large sessions, against selecting one
// (BM_SelectSession/10000/1, in the same run). The goals: highlighting the 1,000 queries costs under
// 10 % of selecting the session; comparing two sessions of 10,000 entries and showing the comparison
// takes under twice as long as selecting one of them.

#include "app/business/config_handler.h"
#include "app/business/app_services.h"
#include "app/business/app_state.h"
#include "app/business/session_log.h"
#include "app/business/session_search.h"
#include "app/platforms/desktop_services.h"
#include "app/theme/theme.h"
#include "app/widgets/common/sql_highlight.h"
#include "app/widgets/logs/log_viewer.h"
#include "app/widgets/logs/session_compare_view.h"
#include "app/widgets/logs/session_log_properties.h"
#include "app/widgets/logs/session_log_table.h"
#include "app/models/session_log_table_model.h"

#include "insights_dev_server/demo_project.h"
#include "preferences/preference_store.h"
#include "serialization/encode.h"
#include "service_client/protocol.h"
#include "session_report/compare.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

// Heap accounting for the memory probe: every thread's malloc and free, counted only in the probe
// process (the switch is off for the timing benchmarks).
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {
bool g_countHeap = false;
std::atomic<std::int64_t> g_heapInUse{0};
std::atomic<std::int64_t> g_heapPeak{0};

void* counted(void* p) {
    if (p && g_countHeap) {
        const auto now = g_heapInUse.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p))) +
                         static_cast<std::int64_t>(malloc_usable_size(p));
        for (auto peak = g_heapPeak.load(); now > peak && !g_heapPeak.compare_exchange_weak(peak, now);) {
        }
    }
    return p;
}
void uncounted(void* p) {
    if (p && g_countHeap)
        g_heapInUse.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
}
} // namespace

extern "C" {
void* malloc(std::size_t size) { return counted(__libc_malloc(size)); }
void* calloc(std::size_t n, std::size_t size) { return counted(__libc_calloc(n, size)); }
void* realloc(void* p, std::size_t size) {
    uncounted(p);
    return counted(__libc_realloc(p, size));
}
void* memalign(std::size_t alignment, std::size_t size) { return counted(__libc_memalign(alignment, size)); }
void* aligned_alloc(std::size_t alignment, std::size_t size) { return counted(__libc_memalign(alignment, size)); }
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    void* p = __libc_memalign(alignment, size);
    if (!p)
        return ENOMEM;
    *out = counted(p);
    return 0;
}
void free(void* p) {
    uncounted(p);
    __libc_free(p);
}
}

namespace {

using namespace quorvane;
using namespace quorvane::app;
namespace sc = quorvane::service_client;

// Queries share one text unless `distinctQueries`, when each has its own literal.
sc::SessionLogInfo makeSession(std::int64_t id, int logs, int messages, int queries, bool distinctQueries = false) {
    sc::SessionLogInfo info;
    auto& e = info.sessionLogEntry;
    e.id = id;
    e.serverId = "default";
    e.time = serialization::DateTime::utc(2026, 1, 1, 12, 0, static_cast<int>(id % 60));
    e.touched = e.time;
    e.endpoint = "chat";
    e.method = "chatStream";
    e.duration = 1.25;
    e.numQueries = queries;
    e.slow = id % 3 == 0;
    e.isOpen = id % 5 == 0;
    std::int64_t order = 0;
    for (int m = 0; m < messages; ++m) {
        sc::MessageLogEntry msg;
        msg.id = m;
        msg.sessionLogId = id;
        msg.serverId = "default";
        msg.messageId = m;
        msg.endpoint = "chat";
        msg.messageName = "ChatMessage";
        msg.duration = 0.01;
        msg.order = order++;
        if (m % 7 == 3)
            msg.error = "StateError: channel closed";
        info.messages.push_back(std::move(msg));
    }
    for (int i = 0; i < logs; ++i) {
        sc::LogEntry log;
        log.id = i;
        log.sessionLogId = id;
        if (messages)
            log.messageId = i % messages;
        log.serverId = "default";
        log.time = e.time;
        log.logLevel = static_cast<sc::LogLevel>(i % 5);
        log.message = "Handled chat message " + std::to_string(i) + " for user 42 in room general";
        if (i % 50 == 0)
            log.message += "\nwith a second line\nand a third\nand a fourth that is cut";
        log.order = order++;
        info.logs.push_back(std::move(log));
    }
    for (int q = 0; q < queries; ++q) {
        sc::QueryLogEntry query;
        query.id = q;
        query.serverId = "default";
        query.sessionLogId = id;
        if (messages)
            query.messageId = q % messages;
        query.query = "SELECT * FROM \"message\" WHERE \"roomId\" = " + std::to_string(distinctQueries ? q : 7) +
                      " ORDER BY \"id\" DESC LIMIT 50";
        query.duration = 0.0021;
        query.numRows = 50;
        query.order = order++;
        info.queries.push_back(std::move(query));
    }
    return info;
}

void flushEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Arguments: log entries; 1 when every query has a text of its own (each is shaped), 0 when they
// share one (as repeated queries often do).
void BM_SelectSession(benchmark::State& state) {
    const int logs = static_cast<int>(state.range(0));
    const bool distinct = state.range(1) != 0;
    const int messages = logs >= 1000 ? 20 : 2;
    const int queries = logs >= 1000 ? 1000 : 2;
    // Two sessions of the same size, so that each selection is a change.
    const auto a = std::make_shared<const sc::SessionLogInfo>(makeSession(1, logs, messages, queries, distinct));
    const auto b = std::make_shared<const sc::SessionLogInfo>(makeSession(2, logs, messages, queries, distinct));
    cells::Store store;
    SessionLogProperties panel(store);
    panel.resize(400, 900);
    panel.show();
    flushEvents();
    bool flip = false;
    for (auto _ : state) {
        panel.setSession((flip = !flip) ? a : b);
        panel.repaint();
    }
}
BENCHMARK(BM_SelectSession)->Args({10, 0})->Args({10000, 0})->Args({10000, 1})->Unit(benchmark::kMillisecond);

// Taking an answer in: 100 sessions of 1,000 entries each, one of them new on top (the oldest gone),
// shown afresh (/0: a model reset, as another project's list is) against merged into the shown rows
// (/1: as each live tick's answer is), each until the table has painted once. The goal: /1 costs at
// most a quarter of /0.
void BM_ShowSessionAnswer(benchmark::State& state) {
    const bool merge = state.range(0) == 1;
    auto answerFrom = [](std::int64_t newest) {
        auto list = std::make_shared<std::vector<sc::SessionLogInfo>>();
        for (std::int64_t id = newest; id > newest - 100; --id)
            list->push_back(makeSession(id, 1000, id % 4 == 0 ? 4 : 0, 20));
        return SessionLogList(std::move(list));
    };
    const std::array<SessionLogList, 2> answers{answerFrom(1000), answerFrom(1001)};
    SessionLogTable table([](SessionLogInfoPtr) {});
    table.resize(1000, 800);
    table.show();
    int project = 0;
    const SessionLogTableModel::Scope scope{&project, false};
    table.sessionModel()->showAnswer(answers[0], scope);
    table.showSelected(table.sessionAtRow(10).get());
    QCoreApplication::processEvents();
    std::size_t next = 1;
    for (auto _ : state) {
        if (merge)
            table.sessionModel()->showAnswer(answers[next], scope);
        else
            table.setSessions(answers[next]);
        table.viewport()->repaint();
        next = 1 - next;
    }
}
BENCHMARK(BM_ShowSessionAnswer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);


// Highlighting the 1,000 queries of the large session above (each with its own text): the spans of
// every query, as the inspector's rows and the compare view colour them (one reused list). The goal:
// under 10 % of selecting that session, BM_SelectSession/10000/1.
void BM_HighlightSessionQueries(benchmark::State& state) {
    const sc::SessionLogInfo session = makeSession(1, 10000, 20, 1000, true);
    QStringList texts;
    for (const auto& q : session.queries)
        texts << QString::fromStdString(q.query);
    QList<SqlSpan> spans;
    for (auto _ : state) {
        qsizetype count = 0;
        for (const QString& text : texts) {
            sqlSpans(text, spans);
            count += spans.size();
        }
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_HighlightSessionQueries)->Unit(benchmark::kMillisecond);

// Two sessions of 10,000 log entries and 1,000 queries each that differ a little (every 100th message
// and query text, and the duration of every 50th query): argument 0 only compares them, 1 shows the
// comparison, from giving the compare view the two sessions until it has painted once, as
// BM_SelectSession/10000/1 (the first of these sessions) measures selecting. The goal: 1 under twice
// BM_SelectSession/10000/1.
void BM_CompareSessions(benchmark::State& state) {
    const auto a = std::make_shared<const sc::SessionLogInfo>(makeSession(1, 10000, 20, 1000, true));
    auto changed = makeSession(2, 10000, 20, 1000, true);
    for (std::size_t k = 0; k < changed.logs.size(); k += 100)
        changed.logs[k].message += " (retried)";
    for (std::size_t k = 0; k < changed.queries.size(); k += 100)
        changed.queries[k].query += " FOR UPDATE";
    for (std::size_t k = 0; k < changed.queries.size(); k += 50)
        changed.queries[k].duration *= 4;
    const auto b = std::make_shared<const sc::SessionLogInfo>(std::move(changed));
    const bool view = state.range(0) != 0;
    SessionCompareView compare;
    if (view) {
        compare.resize(1000, 700);
        compare.show();
        flushEvents();
    }
    bool flip = false;
    for (auto _ : state) {
        if (view) {
            // Alternate the order so that each run is a change.
            flip = !flip;
            compare.setSessions(flip ? a : b, flip ? b : a);
            compare.repaint();
        } else {
            benchmark::DoNotOptimize(session_report::compareSessions(*a, *b));
        }
    }
}
BENCHMARK(BM_CompareSessions)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Serves one canned answer to the session log call; the page's other calls (the protocol's
// endpoints, say) are refused, so that only the list is loaded.
class CannedServer {
public:
    CannedServer(std::string answer, int port) {
        m_server.Post(".*", [answer = std::move(answer)](const httplib::Request& req, httplib::Response& res) {
            if (req.body.find("\"getSessionLog\"") == std::string::npos) {
                res.status = 404;
                return;
            }
            res.set_content(answer, "application/json; charset=utf-8");
        });
        m_server.set_tcp_nodelay(true);
        if (port)
            m_server.bind_to_port("127.0.0.1", port);
        else
            port = m_server.bind_to_any_port("127.0.0.1");
        m_port = port;
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~CannedServer() {
        m_server.stop();
        m_thread.join();
    }
    int port() const { return m_port; }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
};

const std::string& bigAnswer() {
    static const std::string json = [] {
        sc::SessionLogResult result;
        for (int i = 0; i < 100; ++i)
            result.sessionLog.push_back(makeSession(1000 - i, 1000, i % 4 == 0 ? 4 : 0, 20));
        return serialization::encode(result);
    }();
    return json;
}

void BM_RefreshBareCall(benchmark::State& state) {
    CannedServer server(bigAnswer(), 0);
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/insights").arg(server.port())));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json; charset=utf-8"));
    request.setRawHeader("authorization", "Basic R1VJOnNlY3JldA==");
    const QByteArray body = R"({"numEntries":100,"filter":null,"method":"getSessionLog"})";
    for (auto _ : state) {
        QNetworkReply* reply = manager.post(request, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const QByteArray bytes = reply->readAll();
        auto result = sc::Protocol::instance().decode<sc::SessionLogResult>(std::string(bytes.constData(), bytes.size()));
        benchmark::DoNotOptimize(result);
        reply->deleteLater();
    }
    state.counters["json_bytes"] = static_cast<double>(bigAnswer().size());
}
BENCHMARK(BM_RefreshBareCall)->Unit(benchmark::kMillisecond)->UseRealTime();

// The demo project, its insights port answered by the canned 100-session list, and a store with the
// project selected.
struct CannedProject {
    QTemporaryDir dir;
    dev_server::DemoProject demo = dev_server::createDemoProject(std::filesystem::path(dir.path().toStdString()));
    CannedServer server{bigAnswer(), demo.developmentInsightsPort};
    cells::Store store;

    CannedProject() {
        auto services = std::make_shared<AppServices>();
        services->preferences =
            std::make_shared<prefs::SettingsPreferenceStore>(dir.filePath(QStringLiteral("p.ini")));
        services->clock = std::make_shared<SystemClock>();
        provideServices(store, services);
        auto project =
            store.notifier(projectListProvider).addProject(QString::fromStdString(demo.directory.string()));
        store.set(projectProvider, project);
    }
};

void BM_RefreshSessionsPage(benchmark::State& state) {
    CannedProject canned;
    cells::Store& store = canned.store;

    LogViewer viewer(store);
    viewer.resize(1400, 800);
    viewer.show();
    auto waitLoaded = [&] {
        while (viewer.showing() == LogViewer::Showing::loading)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };
    waitLoaded();
    if (viewer.showing() != LogViewer::Showing::loaded) {
        state.SkipWithError("the sessions page did not load");
        return;
    }
    for (auto _ : state) {
        refreshSessionLog(store);
        waitLoaded();
        viewer.table()->viewport()->repaint();
    }

}
BENCHMARK(BM_RefreshSessionsPage)->Unit(benchmark::kMillisecond)->UseRealTime();

// Memory of the process while the page loads, shows and is used, measured in a child process that
// does nothing else (this process serves the answer, so the server's copies are not counted). Once
// the project is set up the child notes its heap and resident memory, opens the page, waits until
// the table has painted and a second more (the search index is built after the list arrives), then
// selects a session and searches. Against the JSON's size: the heap's peak while loading (the body
// and the records it becomes are both alive while it is decoded), the heap with the list shown, the
// heap's peak while the list is used (every thread's malloc, counted by the functions above), and
// resident memory's peak and end (which also count pages the allocator keeps after a free).
struct ProbeFigures {
    double loadPeakHeap = 0, loadedHeap = 0, usePeakHeap = 0, peakRss = 0, heldRss = 0;
};

std::int64_t statusKiB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(static_cast<qsizetype>(std::strlen(field))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

std::int64_t heapBytes() {
    return g_heapInUse.load();
}

// The child's side: prints, in bytes, the heap's peak while loading, the heap with the list shown, the
// heap's peak while the list is used, the resident peak and the resident memory at the end; or an
// error on stderr.
int runMemoryProbe(const QString& projectDir) {
    QTemporaryDir dir;
    cells::Store store;
    auto services = std::make_shared<AppServices>();
    services->preferences = std::make_shared<prefs::SettingsPreferenceStore>(dir.filePath(QStringLiteral("p.ini")));
    services->clock = std::make_shared<SystemClock>();
    provideServices(store, services);
    store.set(projectProvider, store.notifier(projectListProvider).addProject(projectDir));
    store.read(projectConfigProvider);
    flushEvents();

    malloc_trim(0);
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (!clearRefs.open(QIODevice::WriteOnly) || clearRefs.write("5") != 1) {
        std::fprintf(stderr, "cannot reset the resident high-water mark\n");
        return 1;
    }
    clearRefs.close();
    const std::int64_t rssBefore = statusKiB("VmRSS:") * 1024;
    const std::int64_t heapBefore = heapBytes();
    g_heapPeak.store(heapBefore);

    LogViewer viewer(store);
    viewer.resize(1400, 800);
    viewer.show();
    while (viewer.showing() == LogViewer::Showing::loading)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (viewer.showing() != LogViewer::Showing::loaded) {
        std::fprintf(stderr, "the sessions page did not load\n");
        return 1;
    }
    viewer.table()->viewport()->repaint();
    auto settle = [] {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    };
    settle();
    const std::int64_t loadPeak = g_heapPeak.load();

    // Then use it: select a session (the inspector fills), search, clear the search.
    const std::int64_t loaded = heapBytes();
    g_heapPeak.store(loaded);
    viewer.table()->selectRow(0);
    viewer.repaint();
    store.set(sessionSearchTextProvider, QStringLiteral("message 42"));
    settle();
    viewer.repaint();
    store.set(sessionSearchTextProvider, QString());
    settle();
    const std::int64_t usePeak = g_heapPeak.load();

    std::printf("%lld %lld %lld %lld %lld\n", static_cast<long long>(loadPeak - heapBefore),
                static_cast<long long>(loaded - heapBefore), static_cast<long long>(usePeak - heapBefore),
                static_cast<long long>(statusKiB("VmHWM:") * 1024 - rssBefore),
                static_cast<long long>(statusKiB("VmRSS:") * 1024 - rssBefore));
    return 0;
}

void BM_SessionLogMemory(benchmark::State& state) {
    QTemporaryDir dir;
    const auto demo = dev_server::createDemoProject(std::filesystem::path(dir.path().toStdString()));
    CannedServer server(bigAnswer(), demo.developmentInsightsPort);
    const auto json = static_cast<double>(bigAnswer().size());
    ProbeFigures figures;
    for (auto _ : state) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--memory-probe"), QString::fromStdString(demo.directory.string())});
        // The child's own event loop does the waiting; this one only has to see it end.
        if (!child.waitForFinished(120000) || child.exitCode() != 0) {
            state.SkipWithError(("the memory probe failed: " + child.readAllStandardError().toStdString()).c_str());
            return;
        }
        const QList<QByteArray> values = child.readAllStandardOutput().trimmed().split(' ');
        if (values.size() != 5) {
            state.SkipWithError("the memory probe printed no figures");
            return;
        }
        figures = {values[0].toDouble() / json, values[1].toDouble() / json, values[2].toDouble() / json,
                   values[3].toDouble() / json, values[4].toDouble() / json};
    }
    state.counters["json_bytes"] = json;
    state.counters["load_peak_heap_over_json"] = figures.loadPeakHeap;
    state.counters["loaded_heap_over_json"] = figures.loadedHeap;
    state.counters["use_peak_heap_over_json"] = figures.usePeakHeap;
    state.counters["peak_rss_over_json"] = figures.peakRss;
    state.counters["end_rss_over_json"] = figures.heldRss;
}
BENCHMARK(BM_SessionLogMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The console output, then the goals' ratios against selecting the large session, from the runs of
// this one process (the medians when --benchmark_repetitions repeats them): real time and the
// benchmark thread's CPU time. On a busy machine real time also counts waiting for a core.
class GoalReporter : public benchmark::ConsoleReporter {
public:
    GoalReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Color : OO_None) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
            const std::array<double, 2> times{run.GetAdjustedRealTime() / unit, run.GetAdjustedCPUTime() / unit};
            // Each repetition, or only their median when the repetitions are not reported.
            if (run.run_type == Run::RT_Iteration)
                m_times[run.run_name.str()].push_back(times);
            else if (run.aggregate_name == "median")
                m_medians[run.run_name.str()] = times;
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        struct Goal {
            const char* name;
            const char* what;
            double limit;
        };
        const Goal goals[] = {
            {"BM_HighlightSessionQueries", "highlighting 1,000 queries", 0.10},
            {"BM_CompareSessions/0", "comparing two sessions (library only)", 0},
            {"BM_CompareSessions/1", "comparing and showing two sessions", 2.0},
        };
        for (const auto& [name, times] : m_times)
            if (!m_medians.count(name))
                m_medians[name] = {median(times, 0), median(times, 1)};
        const auto fresh = m_medians.find("BM_ShowSessionAnswer/0");
        const auto merged = m_medians.find("BM_ShowSessionAnswer/1");
        if (fresh != m_medians.end() && merged != m_medians.end())
            std::printf("\nMerging an answer with one new session against showing it afresh: real %.3fx  cpu %.3fx"
                        "  (goal: at most 0.25x)\n",
                        merged->second[0] / fresh->second[0], merged->second[1] / fresh->second[1]);
        const auto base = m_medians.find("BM_SelectSession/10000/1");
        if (base == m_medians.end())
            return;
        std::printf("\nAgainst selecting the session (BM_SelectSession/10000/1):\n");
        for (const Goal& goal : goals) {
            const auto it = m_medians.find(goal.name);
            if (it == m_medians.end())
                continue;
            const double real = it->second[0] / base->second[0];
            const double cpu = it->second[1] / base->second[1];
            std::printf("  %-40s real %.3fx  cpu %.3fx", goal.what, real, cpu);
            if (goal.limit > 0)
                std::printf("  (goal: under %.2fx)", goal.limit);
            std::printf("\n");
        }
    }

private:
    static double median(std::vector<std::array<double, 2>> values, std::size_t which) {
        std::sort(values.begin(), values.end(), [which](const auto& a, const auto& b) { return a[which] < b[which]; });
        const std::size_t n = values.size();
        return n % 2 ? values[n / 2][which] : (values[n / 2 - 1][which] + values[n / 2][which]) / 2;
    }

    std::map<std::string, std::vector<std::array<double, 2>>> m_times;
    std::map<std::string, std::array<double, 2>> m_medians;
};

} // namespace

int main(int argc, char** argv) {
    g_countHeap = argc >= 2 && std::strcmp(argv[1], "--memory-probe") == 0;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Fonts::load();
    applyTheme(Brightness::light);
    if (argc == 3 && std::strcmp(argv[1], "--memory-probe") == 0)
        return runMemoryProbe(QString::fromLocal8Bit(argv[2]));
    // The timing benchmarks keep freed memory in the heap: otherwise each fresh 18 MB buffer is
    // faulted in page by page, which on a virtual machine costs more than the work being measured and
    // lands on whichever side happens to allocate anew. (The memory probe runs with the defaults.)
    if (mallopt(M_MMAP_THRESHOLD, 32 << 20) != 1 || mallopt(M_TRIM_THRESHOLD, 1 << 30) != 1)
        std::fprintf(stderr, "could not tune the allocator; the timings include page faults\n");
    // The goals' ratios follow the console output (another --benchmark_format prints as it says).
    const bool console = std::none_of(argv + 1, argv + argc, [](const char* arg) {
        return std::strncmp(arg, "--benchmark_format=", 19) == 0 && std::strcmp(arg, "--benchmark_format=console") != 0;
    });
    benchmark::Initialize(&argc, argv);
    GoalReporter reporter;
    if (console)
        benchmark::RunSpecifiedBenchmarks(&reporter);
    else
        benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
