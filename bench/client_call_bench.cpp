// Cost of one insights call through the client (key header, body building, coroutines, time-outs,
// UTF-8 check, typed decoding) against a bare QNetworkAccessManager POST of the same bytes to the
// same loopback server, which is the floor. Both wait for each answer before sending the next.

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <benchmark/benchmark.h>
#include <chrono>
#include <httplib.h>
#include <quorvane_client/wait.h>
#include <service_client/client.h>
#include <service_client/service_key_manager.h>
#include <thread>

namespace {

// A runtime settings answer with a few overrides, as a server sends it.
std::string settingsAnswer() {
    // Used nine times in the answer: once at the top level and once in each of the eight
    // overrides, e0 to e7.
    const std::string logSettings =
        R"({"logLevel":1,"logAllSessions":false,"logAllQueries":false,"logSlowSessions":true,)"
        R"("logStreamingSessionsContinuously":false,"logSlowQueries":true,"logFailedSessions":true,)"
        R"("logFailedQueries":true,"slowSessionDuration":1.0,"slowQueryDuration":1.0})";
    std::string overrides;
    for (int i = 0; i < 8; ++i)
        overrides += (i ? "," : "") + std::string(R"({"endpoint":"e)") + std::to_string(i) +
                     R"(","logSettings":)" + logSettings + "}";
    return R"({"id":1,"logSettings":)" + logSettings + R"(,"logSettingsOverrides":[)" + overrides +
           R"(],"logServiceCalls":false,"logMalformedCalls":true})";
}

// Answers every POST with the same prepared text from a thread of its own. Each benchmark function
// creates one before its timing loop, so starting and stopping the server is not measured.
class LoopbackServer {
public:
    LoopbackServer() {
        const std::string answer = settingsAnswer();
        // The answer is captured by copy because the handler outlives this constructor.
        m_server.Post(".*", [answer](const httplib::Request&, httplib::Response& res) {
            res.set_content(answer, "application/json; charset=utf-8");
        });
        m_server.set_tcp_nodelay(true); // answer at once instead of waiting for a delayed ACK
        // Binding comes before the thread starts, so the system's choice of port is already stored
        // when baseUrl() is first called.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // Returns only once the server is running, so the first request cannot come too early.
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoopbackServer() {
        // stop() has to come first: it makes listen_after_bind() return, and without that join()
        // would wait forever.
        m_server.stop();
        m_thread.join();
    }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
};

void BM_BareQNetworkAccessManagerPost(benchmark::State& state) {
    LoopbackServer server;
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(QString::fromStdString(server.baseUrl() + "insights")));
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/json; charset=utf-8"));
    request.setRawHeader("authorization", "Basic R1VJOnNlY3JldA==");
    const QByteArray body = R"({"method":"getRuntimeSettings"})";
    for (auto _ : state) {
        QNetworkReply* reply = manager.post(request, body);
        // The reply reports back through the event loop, so finished cannot fire before
        // loop.exec() runs and connecting after post() misses nothing.
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        benchmark::DoNotOptimize(reply->readAll());
        // Deletion is put off until an event loop runs again, which is normally the one in the
        // next iteration.
        reply->deleteLater();
    }
}
BENCHMARK(BM_BareQNetworkAccessManagerPost)->Unit(benchmark::kMicrosecond);

void BM_InsightsClientGetRuntimeSettings(benchmark::State& state) {
    LoopbackServer server;
    // Client and key manager are built once outside the loop, so the figure covers the calls and
    // not their setup.
    quorvane::service_client::Client client(
        server.baseUrl(), std::make_shared<quorvane::service_client::ServiceKeyManager>("GUI", "secret"));
    for (auto _ : state) {
        auto settings = quorvane::client::waitForTask(client.insights.getRuntimeSettings());
        benchmark::DoNotOptimize(settings);
    }
}
BENCHMARK(BM_InsightsClientGetRuntimeSettings)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // Must exist before the benchmarks run, since Qt's networking and event loops need an
    // application object.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
