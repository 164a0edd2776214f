// Peak memory of a client refusing answers of unknown length that are larger than the response
// limit (256 MiB): 600 MB and 2 GB chunked, and 2 GB ended by closing the connection, streamed by a
// hostile server on loopback as fast as the client takes them. Each answer is fetched by a child
// process (this program run with --fetch URL) that reports its own peak resident memory (VmHWM), so
// the server's memory and earlier runs do not count. The counter peak_rss_MB is in 10^6 bytes.

#include "stream_test_server.h"

#include <QCoreApplication>
#include <QProcess>
#include <QUrl>
#include <benchmark/benchmark.h>
#include <fstream>
#include <iostream>
#include <quorvane_client/exceptions.h>
#include <quorvane_client/http_transport.h>
#include <quorvane_client/wait.h>
#include <string>

namespace {

std::string selfPath;

// The peak resident memory of this process in kB, from /proc/self/status.
long peakResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// The child: one call with the default limits; prints its outcome and its peak memory.
int fetch(int argc, char** argv, const std::string& url) {
    QCoreApplication app(argc, argv);
    quorvane::client::HttpTransport transport;
    std::string outcome;
    try {
        const auto response = quorvane::client::waitForTask(
            transport.post(QUrl(QString::fromStdString(url)), "{}", {}), std::chrono::minutes(5));
        outcome = "accepted " + std::to_string(response.body.size()) + " bytes";
    } catch (const std::exception& e) {
        outcome = e.what();
    }
    std::cout << peakResidentKb() << "\n" << outcome << std::endl;
    return 0;
}

void refuse(benchmark::State& state, bool chunked) {
    const std::size_t total = static_cast<std::size_t>(state.range(0)) * 1000 * 1000;
    constexpr std::size_t kPiece = 64 * 1024;
    const std::string data(kPiece, ' ');
    const std::string head = chunked ? "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                     : "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
    const std::string piece = chunked ? "10000\r\n" + data + "\r\n" : data;
    double peakMb = 0;
    for (auto _ : state) {
        quorvane::testing::StreamTestServer server(head, piece, total / kPiece, chunked ? "0\r\n\r\n" : "");
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QString::fromStdString(selfPath), {QStringLiteral("--fetch"), QString::fromStdString(server.baseUrl())});
        if (!child.waitForFinished(10 * 60 * 1000)) {
            state.SkipWithError("the fetching process did not finish");
            return;
        }
        const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'));
        peakMb = lines.value(0).toDouble() * 1024 / 1e6;
        state.SetLabel(lines.value(1).toStdString());
    }
    state.counters["peak_rss_MB"] = peakMb;
}

void BM_RefuseChunked(benchmark::State& state) { refuse(state, true); }
void BM_RefuseEndedByClose(benchmark::State& state) { refuse(state, false); }

BENCHMARK(BM_RefuseChunked)->Arg(600)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefuseEndedByClose)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    selfPath = argv[0];
    if (argc == 3 && std::string(argv[1]) == "--fetch")
        return fetch(argc, argv, argv[2]);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
