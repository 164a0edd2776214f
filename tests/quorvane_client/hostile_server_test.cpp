// The client against servers that misbehave on purpose: trickled, oversized and cut responses, and
// more calls than there are connections to a slow server.

#include "http_test_server.h"
#include "quorvane_client/call_canceller.h"
#include "quorvane_client/exceptions.h"
#include "quorvane_client/http_transport.h"
#include "quorvane_client/wait.h"
#include "raw_test_server.h"
#include "stream_test_server.h"

#include <QCoreApplication>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <zlib.h>

namespace quorvane::client {
namespace {

using namespace std::chrono_literals;
using namespace quorvane::testing; // the test servers
using Clock = std::chrono::steady_clock;

constexpr auto kTestLimit = 15s; // a test that waits longer than this has hung

QCoro::Task<HttpResponse> postTo(HttpTransport& transport, const std::string& url) {
    return transport.post(QUrl(QString::fromStdString(url)), "{}", {});
}

// What the call ended with: "ok" or the exception's text, and how long it took.
struct Outcome {
    std::string text;
    std::chrono::milliseconds took{};
};

template <typename E> Outcome outcomeOf(HttpTransport& transport, const std::string& url) {
    const auto started = Clock::now();
    Outcome outcome;
    try {
        waitForTask(postTo(transport, url), kTestLimit);
        outcome.text = "ok";
    } catch (const E& e) {
        outcome.text = e.what();
    }
    outcome.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    return outcome;
}

TEST(HostileServer, ATrickledResponseEndsAtTheTotalDeadline) {
    // 600 bytes at one per 20 ms (the headers included): every byte comes well within the response
    // time-out, so only the total deadline can end it.
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 600\r\n\r\n";
    RawTestServer::Script script{true, head + std::string(600, ' '), true};
    script.trickleIntervalMs = 20;
    RawTestServer server(script);
    ClientTimeouts timeouts{2000ms, 3000ms};
    timeouts.total = 1500ms;
    HttpTransport transport(timeouts);

    const Outcome outcome = outcomeOf<TimeoutException>(transport, server.baseUrl() + "insights");

    EXPECT_EQ(outcome.text, "The response from " + server.baseUrl() + "insights did not arrive in full within 1500 ms");
    EXPECT_LT(outcome.took, 4s);
}

// Collects Qt's warnings while it lives.
class QtWarnings {
public:
    QtWarnings() { s_warnings.clear(); m_previous = qInstallMessageHandler(&QtWarnings::handle); }
    ~QtWarnings() { qInstallMessageHandler(m_previous); }
    const std::vector<std::string>& list() const { return s_warnings; }

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            s_warnings.push_back(text.toStdString());
    }
    static inline std::vector<std::string> s_warnings;
    QtMessageHandler m_previous = nullptr;
};

TEST(HostileServer, AResponseOverTheSizeLimitFailsNamingTheLimit) {
    struct Case {
        const char* name;
        std::string response;
    };
    const std::string twoMiB(2 * 1024 * 1024, 'x');
    std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (int i = 0; i < 32; ++i)
        chunked += "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
    chunked += "0\r\n\r\n";
    const std::vector<Case> cases = {
        // Declared far beyond the limit: refused from the header, before the body is read.
        {"declared 2 GiB", "HTTP/1.1 200 OK\r\nContent-Length: 2147483648\r\n\r\n" + std::string(1000, 'x')},
        {"declared and sent 2 MiB",
         "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(twoMiB.size()) + "\r\n\r\n" + twoMiB},
        {"2 MiB without a declared length", chunked},
        {"a failure status over the limit", "HTTP/1.1 500 Oops\r\nContent-Length: " +
                                                std::to_string(twoMiB.size()) + "\r\n\r\n" + twoMiB},
    };
    for (const Case& c : cases) {
        RawTestServer server({true, c.response, false});
        ClientTimeouts timeouts{2000ms, 2000ms};
        timeouts.maxResponseBytes = 1024 * 1024;
        HttpTransport transport(timeouts);
        QtWarnings warnings;
        const Outcome outcome = outcomeOf<ResponseTooLargeException>(transport, server.baseUrl() + "insights");
        EXPECT_EQ(outcome.text,
                  "The response from " + server.baseUrl() + "insights is larger than the limit of 1 MiB")
            << c.name;
        QCoreApplication::processEvents();
        EXPECT_TRUE(warnings.list().empty()) << c.name << ": " << warnings.list().front();
    }
}

TEST(HostileServer, AnAnswerOfUnknownLengthIsRefusedAsSoonAsItPassesTheLimit) {
    // 256 MiB streamed in 64 KiB pieces, as fast as the client takes them, against a limit of 1 MiB:
    // refused naming the limit, whatever the framing, as soon as the limit is passed, with nothing
    // for Qt to complain about. (What it costs in memory is measured by bench_response_memory.)
    constexpr std::size_t kPiece = 64 * 1024;
    constexpr std::size_t kPieces = 4096;
    struct Case {
        const char* name;
        std::string head, piece, end;
    };
    const std::string data(kPiece, 'x');
    const std::vector<Case> cases = {
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "10000\r\n" + data + "\r\n",
         "0\r\n\r\n"},
        {"ended by closing", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", data, ""},
    };
    for (const Case& c : cases) {
        StreamTestServer server(c.head, c.piece, kPieces, c.end);
        ClientTimeouts timeouts{2000ms, 2000ms};
        timeouts.maxResponseBytes = 1024 * 1024;
        HttpTransport transport(timeouts);
        QtWarnings warnings;
        const Outcome outcome = outcomeOf<ResponseTooLargeException>(transport, server.baseUrl() + "insights");
        EXPECT_EQ(outcome.text, "The response from " + server.baseUrl() + "insights is larger than the limit of 1 MiB")
            << c.name;
        // The limit, what the connection's buffers on both sides hold, and little more.
        EXPECT_LT(server.bytesSent(), std::size_t{32} << 20) << c.name << ": read on past the limit";
        EXPECT_TRUE(warnings.list().empty()) << c.name << ": " << warnings.list().front();
    }
}

TEST(HostileServer, AMalformedFramingIsReportedAsSuch) {
    struct Case {
        const char* name;
        std::string response;
        std::string expected; // after "The response from URL "
    };
    const std::vector<Case> cases = {
        // Refused by the HTTP library before the value reaches this client, so it is not quoted.
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n\"abc\"", "declares an invalid length"},
        {"length that is not a number", "HTTP/1.1 200 OK\r\nContent-Length: 5x\r\n\r\n\"abc\"",
         "declares an invalid length (\"5x\")"},
        {"two different lengths", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 7\r\n\r\n\"abc\"",
         "declares an invalid length (\"5, 7\")"},
        {"a chunk size that is not hexadecimal",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n\"abc\"\r\n0\r\n\r\n",
         "has a malformed chunk size (\"zz\")"},
        {"a malformed chunk size after a good chunk",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n\"a\r\n-3\r\nbc\"\r\n0\r\n\r\n",
         "has a malformed chunk size (\"-3\")"},
        {"a chunk longer than its size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n\"abc\"\r\n0\r\n\r\n",
         "has a chunk that is longer than its size says"},
        {"a transfer encoding other than chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n5\r\n\"abc\"\r\n0\r\n\r\n",
         "uses the transfer encoding \"gzip, chunked\", which this client does not read"},
    };
    for (const Case& c : cases) {
        RawTestServer server({true, c.response, true});
        HttpTransport transport({2000ms, 2000ms});
        const Outcome outcome = outcomeOf<MalformedResponseException>(transport, server.baseUrl() + "insights");
        EXPECT_EQ(outcome.text, "The response from " + server.baseUrl() + "insights " + c.expected) << c.name;
    }
}

// `data` compressed: wrapped as gzip (windowBits 31), zlib (15), or raw deflate (-15).
std::string compressed(const std::string& data, int windowBits) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::string answer(const std::string& encoding, const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Encoding: " + encoding + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

TEST(HostileServer, CompressedAnswersAreInflatedWithinTheLimit) {
    const std::string json = R"({"text":")" + std::string(5000, 'a') + R"("})";
    const std::string gzip = compressed(json, 31);
    // 8 MiB of spaces in a few kilobytes, against a limit of 1 MiB.
    const std::string bomb = compressed(std::string(8 << 20, ' '), 31);
    std::string corrupt = gzip;
    corrupt[gzip.size() / 2] = static_cast<char>(corrupt[gzip.size() / 2] ^ 0x55);
    struct Case {
        const char* name;
        std::string response;
        std::string expected; // "ok" for the JSON, or the exception's text after "The response from URL "
    };
    const std::vector<Case> cases = {
        {"gzip", answer("gzip", gzip), "ok"},
        {"deflate with its zlib wrapper", answer("deflate", compressed(json, 15)), "ok"},
        {"deflate without it", answer("deflate", compressed(json, -15)), "ok"},
        {"chunked gzip", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" +
                             QByteArray::number(static_cast<int>(gzip.size()), 16).toStdString() + "\r\n" + gzip +
                             "\r\n0\r\n\r\n",
         "ok"},
        {"gzip that expands past the limit", answer("gzip", bomb),
         "is larger than the limit of 1 MiB once decompressed (gzip)"},
        {"gzip that is corrupt", answer("gzip", corrupt), "is not valid gzip data"},
        {"gzip cut short", answer("gzip", gzip.substr(0, gzip.size() - 20)), "ends before its gzip data does"},
        {"an encoding not asked for", answer("br", json), "uses the content encoding \"br\", which was not asked for"},
    };
    for (const Case& c : cases) {
        RawTestServer server({true, c.response, true});
        ClientTimeouts timeouts{2000ms, 2000ms};
        timeouts.maxResponseBytes = 1024 * 1024;
        HttpTransport transport(timeouts);
        std::string text;
        try {
            const HttpResponse response = waitForTask(postTo(transport, server.baseUrl() + "insights"), kTestLimit);
            text = response.body.view() == json ? "ok" : "wrong body: " + response.body.toString().substr(0, 80);
        } catch (const std::exception& e) {
            text = e.what();
            const std::string prefix = "The response from " + server.baseUrl() + "insights ";
            if (text.rfind(prefix, 0) == 0)
                text = text.substr(prefix.size());
        }
        EXPECT_EQ(text, c.expected) << c.name;
    }
}

TEST(HostileServer, ABodyShorterThanItsLengthIsAlwaysAFailure) {
    // The server closes after part of the declared body; whichever way the network layer reports
    // the end, the call must fail every time.
    RawTestServer server({true, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"a\":1}", true});
    for (int run = 0; run < 10; ++run) {
        HttpTransport transport({2000ms, 2000ms});
        const Outcome outcome = outcomeOf<ConnectionException>(transport, server.baseUrl() + "insights");
        EXPECT_NE(outcome.text.find("closed before the whole response arrived"), std::string::npos)
            << "run " << run << ": " << outcome.text;
    }
}

// A server whose every answer takes 2.5 s, like one busy with a large query.
CannedResponse slowly(const RecordedRequest& request) {
    std::this_thread::sleep_for(2500ms);
    return CannedResponse{200, request.body};
}

QCoro::Task<std::vector<std::string>> callAll(HttpTransport& transport, std::string url, int count) {
    std::vector<QCoro::Task<HttpResponse>> tasks;
    for (int i = 0; i < count; ++i)
        tasks.push_back(transport.post(QUrl(QString::fromStdString(url)), "{\"n\":" + std::to_string(i) + "}", {}));
    std::vector<std::string> results;
    for (auto& task : tasks) {
        try {
            results.push_back((co_await task).body.toString());
        } catch (const std::exception& e) {
            results.push_back(e.what());
        }
    }
    co_return results;
}

TEST(HostileServer, CallsBeyondTheConnectionsPerHostDoNotSpendTheirConnectionTimeWaiting) {
    // Twelve calls, six connections: the second six wait 2.5 s for a connection, longer than the
    // connection time-out, which must only count once their connection is being opened.
    HttpTestServer server(slowly);
    HttpTransport transport({1000ms, 4000ms});
    const auto results = waitForTask(callAll(transport, server.baseUrl() + "insights", 12), kTestLimit);
    ASSERT_EQ(results.size(), 12u);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(results[i], "{\"n\":" + std::to_string(i) + "}");
}

TEST(HostileServer, CancelledCallsGiveWayToTheNewestAndQueuedOnesAreNeverSent) {
    HttpTestServer server(slowly);
    HttpTransport transport({1000ms, 4000ms});
    const std::string url = server.baseUrl() + "insights";
    auto stale = std::make_unique<CallCanceller>();
    std::vector<QCoro::Task<HttpResponse>> staleCalls;
    {
        auto scope = stale->scope();
        for (int i = 0; i < 8; ++i) // six running, two waiting for a connection
            staleCalls.push_back(postTo(transport, url));
    }
    auto newest = postTo(transport, url);
    // Let the six reach the server, then drop the stale computation.
    const auto until = Clock::now() + 5s;
    while (server.requests().size() < 6 && Clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(server.requests().size(), 6u);
    const auto cancelledAt = Clock::now();
    stale.reset();

    for (auto& call : staleCalls)
        EXPECT_THROW(waitForTask(std::move(call), kTestLimit), CallAbortedException);
    EXPECT_LT(Clock::now() - cancelledAt, 1s) << "cancelled calls end at once";
    EXPECT_NO_THROW(waitForTask(std::move(newest), kTestLimit));
    // The newest call did not wait for the stale ones' answers.
    EXPECT_LT(Clock::now() - cancelledAt, 4s);
    EXPECT_EQ(server.requests().size(), 7u) << "the two waiting stale calls were never sent";
}

TEST(HostileServer, ACallStartedUnderACancelledCancellerIsNotSent) {
    HttpTestServer server;
    HttpTransport transport({1000ms, 1000ms});
    CallCanceller canceller;
    canceller.cancel();
    auto scope = canceller.scope();
    EXPECT_THROW(waitForTask(postTo(transport, server.baseUrl() + "e"), kTestLimit), CallAbortedException);
    EXPECT_TRUE(server.requests().empty());
}

} // namespace
} // namespace quorvane::client
