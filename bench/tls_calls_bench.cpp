// 200 sequential calls of a 171 KB answer over loopback TLS: the client's transport against the
// baseline, a bare libcurl easy handle that reuses one connection for all of them. Each call waits
// for its answer before the next is sent. The server (cpp-httplib, keep-alive) runs on a thread of
// this process and presents a certificate from a CA made for the run.

#include "test_certificates.h"

#include <QCoreApplication>
#include <QUrl>
#include <benchmark/benchmark.h>
#include <chrono>
#include <curl/curl.h>
#include <httplib.h>
#include <quorvane_client/http_transport.h>
#include <quorvane_client/http_transport_testing.h>
#include <quorvane_client/wait.h>
#include <string>
#include <thread>

namespace {

constexpr int kCalls = 200;

// One set for the whole process, so the server's certificate and the CA file given to the clients
// belong together.
quorvane::testing::TestCertificates& certificates() {
    static quorvane::testing::TestCertificates certs;
    return certs;
}

// A session list of about 171 KB, as a server sends it.
std::string answer() {
    // The size is tested before each entry, so the loop ends at 171,000 bytes or slightly more.
    // Both benchmarks use 171,000 per call as the lower bound for a complete answer.
    std::string json = "[";
    for (int i = 0; json.size() < 171 * 1000; ++i)
        json += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i) +
                R"(,"user":"user)" + std::to_string(i % 50) + R"(@example.com","start":"2026-12-18T08:00:00Z",)" +
                R"("durationMs":)" + std::to_string(i * 7 % 5000) + R"(,"endpoint":"insights","ok":true})";
    return json + "]";
}

class TlsServer {
public:
    TlsServer()
        : m_server(certificates().certFile("server").c_str(), certificates().keyFile("server").c_str()) {
        const std::string body = answer();
        m_server.Post(".*", [body](const httplib::Request&, httplib::Response& res) {
            res.set_content(body, "application/json; charset=utf-8");
        });
        m_server.set_tcp_nodelay(true);
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // Waits until the server reports itself running, so its start stays out of the timed
        // loops.
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~TlsServer() {
        // Stopping makes listen_after_bind() return and the thread end; joining first would wait
        // forever.
        m_server.stop();
        m_thread.join();
    }
    std::string url() const { return "https://localhost:" + std::to_string(m_port) + "/insights"; }

private:
    httplib::SSLServer m_server;
    std::thread m_thread;
    int m_port = 0;
};

// libcurl hands over an answer in pieces, hence the append. Returning anything but the full byte
// count would make it abort the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* to) {
    static_cast<std::string*>(to)->append(data, size * count);
    return size * count;
}

void BM_CurlEasyHandleBaseline(benchmark::State& state) {
    TlsServer server;
    for (auto _ : state) {
        // A new handle starts without a connection, so each pass includes one TLS handshake, and
        // the other 199 calls can reuse that connection.
        CURL* curl = curl_easy_init();
        std::string body;
        curl_easy_setopt(curl, CURLOPT_URL, server.url().c_str());
        curl_easy_setopt(curl, CURLOPT_CAINFO, certificates().caFile().c_str());
        // libcurl keeps only the pointer to the post data, which is fine for a literal; the URL
        // and CA path are copied.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "{}");
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        for (int i = 0; i < kCalls; ++i) {
            // collect() only appends, so without this an earlier answer would hide a short one
            // from the size check.
            body.clear();
            if (curl_easy_perform(curl) != CURLE_OK || body.size() < 171 * 1000)
                state.SkipWithError("a call failed");
        }
        curl_easy_cleanup(curl);
    }
}

// The URL is taken by value so the coroutine owns it across suspensions. The transport is a
// reference and must outlive the task.
QCoro::Task<std::size_t> callMany(quorvane::client::HttpTransport& transport, QUrl url) {
    std::size_t bytes = 0;
    for (int i = 0; i < kCalls; ++i)
        bytes += (co_await transport.post(url, "{}", {})).body.size();
    co_return bytes;
}

void BM_HttpTransport(benchmark::State& state) {
    TlsServer server;
    for (auto _ : state) {
        quorvane::client::HttpTransport transport;
        quorvane::client::trustOnlyTestCa(transport, certificates().caFile());
        const std::size_t bytes =
            quorvane::client::waitForTask(callMany(transport, QUrl(QString::fromStdString(server.url()))));
        if (bytes < kCalls * 171 * 1000)
            state.SkipWithError("short answers");
    }
}

// Five passes make 1,000 calls. Real time is used because the server's work runs on other threads,
// which the main thread's CPU time leaves out.
BENCHMARK(BM_CurlEasyHandleBaseline)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HttpTransport)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Global setup comes before the first handle and before a server thread exists, as older
    // libcurl versions require.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
