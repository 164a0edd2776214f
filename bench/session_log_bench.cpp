// The sessions page under load.
//
// Selecting a session: a session with 10,000 log entries under 20 messages and 1,000 queries, against
// one with 10 entries, from setting the selection until the inspector has painted once.
//
// Refresh: 100 sessions of 1,000 entries each, from asking for a refresh until the table has painted,
// against the bare call: a QNetworkAccessManager POST of the same request and the decode of the same
// answer. Both are served the same bytes by the same loopback server.
//
// Memory: the peak of heap bytes in use while the list loads and is shown, against the JSON's size
// (reported as the counters peak_over_json and held_over_json).

#include "app/business/config_handler.h"
#include "app/business/app_services.h"
#include "app/business/app_state.h"
#include "app/business/session_log.h"
#include "app/platforms/desktop_services.h"
#include "app/theme/theme.h"
#include "app/widgets/logs/log_viewer.h"
#include "app/widgets/logs/session_log_properties.h"
#include "app/widgets/logs/session_log_table.h"

#include "insights_dev_server/demo_project.h"
#include "preferences/preference_store.h"
#include "serialization/encode.h"
#include "service_client/protocol.h"

#include <QApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <thread>

// Heap accounting for the memory figures: bytes in use now and the peak since the last reset.
namespace {
std::atomic<std::int64_t> g_inUse{0};
std::atomic<std::int64_t> g_peak{0};
// Only the user-interface thread is counted: the loopback server's own copies are not the page's.
thread_local bool t_counted = false;
void noteAllocated(void* p) {
    if (!p || !t_counted)
        return;
    const auto now = g_inUse.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p))) +
                     static_cast<std::int64_t>(malloc_usable_size(p));
    auto peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}
} // namespace

void* operator new(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    noteAllocated(p);
    return p;
}
void operator delete(void* p) noexcept {
    if (p && t_counted)
        g_inUse.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using namespace quorvane;
using namespace quorvane::app;
namespace sc = quorvane::service_client;

sc::SessionLogInfo makeSession(std::int64_t id, int logs, int messages, int queries) {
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
        query.query = "SELECT * FROM \"message\" WHERE \"roomId\" = 7 ORDER BY \"id\" DESC LIMIT 50";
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

void BM_SelectSession(benchmark::State& state) {
    const int logs = static_cast<int>(state.range(0));
    const int messages = logs >= 1000 ? 20 : 2;
    const int queries = logs >= 1000 ? 1000 : 2;
    // Two sessions of the same size, so that each selection is a change.
    const auto a = std::make_shared<const sc::SessionLogInfo>(makeSession(1, logs, messages, queries));
    const auto b = std::make_shared<const sc::SessionLogInfo>(makeSession(2, logs, messages, queries));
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
BENCHMARK(BM_SelectSession)->Arg(10)->Arg(10000)->Unit(benchmark::kMillisecond);

// Serves one canned answer to every POST.
class CannedServer {
public:
    CannedServer(std::string answer, int port) {
        m_server.Post(".*", [answer = std::move(answer)](const httplib::Request&, httplib::Response& res) {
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

// Heap in use while the page loads and shows the list, from before the page exists. Two figures:
// the peak of operator new (records, strings, the client's copies of the body), and what malloc holds
// once the list is shown (everything, Qt's buffers included).
void BM_SessionLogMemory(benchmark::State& state) {
    CannedProject canned;
    cells::Store& store = canned.store;
    store.read(projectConfigProvider);
    flushEvents();
    double peakOverJson = 0, heldOverJson = 0;
    const auto json = static_cast<double>(bigAnswer().size());
    for (auto _ : state) {
        malloc_trim(0);
        const auto mallocBefore = static_cast<double>(mallinfo2().uordblks);
        const std::int64_t before = g_inUse.load();
        g_peak.store(before);
        {
            LogViewer viewer(store);
            viewer.resize(1400, 800);
            viewer.show();
            while (viewer.showing() == LogViewer::Showing::loading)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            if (viewer.showing() != LogViewer::Showing::loaded) {
                state.SkipWithError("the sessions page did not load");
                return;
            }
            viewer.table()->viewport()->repaint();
            peakOverJson = static_cast<double>(g_peak.load() - before) / json;
            heldOverJson = (static_cast<double>(mallinfo2().uordblks) - mallocBefore) / json;
        }
        flushEvents();
        store.flushDisposals();
    }
    state.counters["json_bytes"] = json;
    state.counters["new_peak_over_json"] = peakOverJson;
    state.counters["malloc_held_over_json"] = heldOverJson;
}
BENCHMARK(BM_SessionLogMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace

int main(int argc, char** argv) {
    t_counted = true;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Fonts::load();
    applyTheme(Brightness::light);
    bigAnswer();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
