/*
 * Sends POST requests through an HttpTransport, mainly to servers on the same machine, and checks
 * that status and body come back unchanged or that a failure becomes the right exception.
 * HttpTestServer gives well-formed answers and records the parsed requests, while RawTestServer
 * plays a script of raw bytes for silence, cut bodies and garbage. The helper post() turns the
 * coroutine into a blocking call through waitForTask, so errors arrive as ordinary exceptions.
 * Where a test has both, the server is declared before the transport and therefore outlives it.
 */
#include "http_test_server.h"
#include "quorvane_client/exceptions.h"
#include "quorvane_client/http_transport.h"
#include "quorvane_client/wait.h"
#include "raw_test_server.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <thread>

namespace quorvane::client {
namespace {

using namespace std::chrono_literals;
using namespace quorvane::testing; // the test servers

constexpr auto kTestLimit = 15s; // a test that waits longer than this has hung

// Takes the request and keeps the connection open without sending anything, so only the client's
// own limit can end the call.
RawTestServer::Script silent() {
    return {false, "", false};
}

// With close set, the connection ends after the bytes, which makes a short body a cut one; without
// it, the same body merely stalls.
RawTestServer::Script answering(std::string bytes, bool close) {
    return {true, std::move(bytes), close};
}

// Two seconds to connect and 400 ms to wait for the answer. Connecting on loopback is quick, so
// the tests for missing answers run into the second limit and finish fast.
ClientTimeouts shortTimeouts() {
    return {2000ms, 400ms};
}

// Without a value for authorization the transport gets an empty optional, which must lead to no
// header at all and not to an empty one.
HttpResponse post(HttpTransport& transport, const std::string& url, std::string body,
                  std::optional<std::string> authorization = std::nullopt) {
    return waitForTask(
        transport.post(QUrl(QString::fromStdString(url)), std::move(body), std::move(authorization)),
        kTestLimit);
}

TEST(HttpTransport, SendsAJsonPostWithExactBodyBytesAndLength) {
    HttpTestServer server([](const RecordedRequest&) { return CannedResponse{200, R"({"ok":true})"}; });
    HttpTransport transport(shortTimeouts());
    // The three characters outside ASCII take 2, 2 and 3 bytes in UTF-8. A length counted in
    // characters would be four too small, and the check of content-length below would catch it.
    const std::string body = "{\"text\":\"gr\xC3\xBC\xC3\x9F \xE2\x82\xAC\",\"method\":\"m\"}";

    const HttpResponse response = post(transport, server.baseUrl() + "insights", body, "Basic R1VJOnM=");

    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.body.view(), R"({"ok":true})");
    const auto requests = server.requests();
    // Stops the test if the request is missing, since the next line refers to the first element.
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/insights");
    EXPECT_EQ(r.header("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(r.header("content-length"), std::to_string(body.size()));
    EXPECT_EQ(r.header("authorization"), "Basic R1VJOnM=");
    EXPECT_EQ(r.body, body);
    EXPECT_FALSE(r.hasHeader("cookie"));
}

TEST(HttpTransport, SendsNoAuthorizationHeaderWithoutAValue) {
    HttpTestServer server;
    HttpTransport transport(shortTimeouts());
    post(transport, server.baseUrl() + "insights", R"({"method":"m"})");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_FALSE(server.requests()[0].hasHeader("authorization"));
}

TEST(HttpTransport, HandsOnEveryStatusWithItsBody) {
    struct Case {
        int status;
        std::string body;
    };
    // Error statuses are answers too: the transport must return them and not throw, with or
    // without a body.
    const std::vector<Case> cases = {
        {200, "[1,2]"}, {204, ""},          {302, "moved"},
        {400, ""},      {400, "bad input"}, {401, ""},
        {403, "no"},    {404, ""},          {500, R"({"className":"X","data":{}})"},
        {503, "busy"},
    };
    // Declared after the cases, so it is destroyed first; its handler refers to their elements.
    // One transport serves all rows, so each answer must also leave it fit for the next call.
    HttpTestServer server;
    HttpTransport transport(shortTimeouts());
    for (const Case& c : cases) {
        server.setHandler([&](const RecordedRequest&) { return CannedResponse{c.status, c.body}; });
        const HttpResponse response = post(transport, server.baseUrl() + "e", "{}");
        EXPECT_EQ(response.statusCode, c.status);
        EXPECT_EQ(response.body.view(), c.body) << c.status;
    }
}

TEST(HttpTransport, DoesNotFollowRedirects) {
    HttpTestServer server([](const RecordedRequest&) { return CannedResponse{307, ""}; });
    HttpTransport transport(shortTimeouts());
    EXPECT_EQ(post(transport, server.baseUrl() + "e", "{}").statusCode, 307);
    // A second recorded request would mean that the POST had been sent again.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpTransport, HandsOverTheBodyWithZeroedPaddingItOwns) {
    // C3 opens a two-byte sequence in UTF-8, but 28 cannot continue one, so this text is invalid.
    // The transport must still hand over all six bytes as they came.
    HttpTestServer server([](const RecordedRequest&) { return CannedResponse{200, "\"ab\xC3\x28\""}; });
    HttpTransport transport(shortTimeouts());
    const HttpResponse response = post(transport, server.baseUrl() + "e", "{}");
    EXPECT_EQ(response.body.view(), "\"ab\xC3\x28\""); // text checks belong to the caller
    // The loop below reads past the end of the body, which is allowed only up to readable(). With
    // six bytes of body the padding starts at index 6.
    ASSERT_EQ(response.body.readable(), response.body.size() + PaddedBuffer::kPadding);
    for (std::size_t i = response.body.size(); i < response.body.readable(); ++i)
        EXPECT_EQ(response.body.data()[i], '\0');
}

TEST(HttpTransport, RefusedConnectionIsAConnectionException) {
    quint16 port;
    {
        // Finds a free port and gives it up again at the end of the block, so nothing is listening
        // there when the call is made.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    HttpTransport transport(shortTimeouts());
    try {
        post(transport, "http://127.0.0.1:" + std::to_string(port) + "/insights", "{}");
        FAIL() << "no exception";
    } catch (const ConnectionException& e) {
        EXPECT_EQ(e.kind(), ConnectionException::Kind::Refused);
        EXPECT_NE(std::string(e.what()).find("Connection refused"), std::string::npos);
    }
}

TEST(HttpTransport, HostThatDoesNotResolveIsAConnectionException) {
    // ".invalid" never resolves; where name lookup itself hangs, the connection time-out ends it.
    HttpTransport transport({3000ms, 1000ms});
    try {
        post(transport, "http://no-such-host.invalid:8081/insights", "{}");
        FAIL() << "no exception";
    } catch (const ConnectionException& e) {
        // Which of the two it is depends on how the system's name lookup behaves, so both are
        // accepted.
        EXPECT_TRUE(e.kind() == ConnectionException::Kind::HostNotFound ||
                    e.kind() == ConnectionException::Kind::ConnectTimeout)
            << e.what();
    }
}

TEST(HttpTransport, ServerThatNeverAnswersTimesOut) {
    RawTestServer server(silent());
    HttpTransport transport(shortTimeouts());
    const auto start = std::chrono::steady_clock::now();
    try {
        post(transport, server.baseUrl() + "insights", R"({"method":"m"})");
        FAIL() << "no exception";
    } catch (const TimeoutException& e) {
        // The text tells a server that sent nothing apart from one that stopped in the middle,
        // which is tested further down.
        EXPECT_NE(std::string(e.what()).find("No response from"), std::string::npos) << e.what();
    }
    // Far more than the 400 ms limit, to allow for a slow machine, yet well below kTestLimit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // The request did arrive, so it was the wait for the answer that ran out and not the
    // connection.
    ASSERT_EQ(server.requests().size(), 1u);
}

TEST(HttpTransport, ConnectionThatIsNeverAcceptedTimesOutAsAConnectionFailure) {
    // A listener with a backlog of one whose queue is already full: the kernel drops further
    // handshakes, so the connection attempt neither succeeds nor is refused.
    QTcpServer blackhole;
    blackhole.setListenBacklogSize(0);
    ASSERT_TRUE(blackhole.listen(QHostAddress::LocalHost, 0));
    // Keeps Qt from taking connections out of the queue, which would make room for new ones.
    blackhole.pauseAccepting();
    std::vector<std::unique_ptr<QTcpSocket>> fillers;
    for (int i = 0; i < 4; ++i) {
        fillers.push_back(std::make_unique<QTcpSocket>());
        fillers.back()->connectToHost(QHostAddress::LocalHost, blackhole.serverPort());
    }
    // The result is ignored: some of these sockets are meant to get stuck. Each waits 200 ms at
    // most, so this takes no more than 800 ms.
    for (auto& f : fillers)
        f->waitForConnected(200);

    // The limit for connecting is much the shorter one here, so running into it cannot be mistaken
    // for a missing answer.
    HttpTransport transport({300ms, 5000ms});
    try {
        post(transport, "http://127.0.0.1:" + std::to_string(blackhole.serverPort()) + "/insights", "{}");
        // How many connections fit into the queue is up to the system. If this one got through,
        // the case cannot be produced, and the test is skipped and not failed.
        GTEST_SKIP() << "the system accepted the connection; the backlog could not be filled";
    } catch (const ConnectionException& e) {
        EXPECT_EQ(e.kind(), ConnectionException::Kind::ConnectTimeout) << e.what();
        EXPECT_NE(std::string(e.what()).find("Could not connect to 127.0.0.1:"), std::string::npos)
            << e.what();
    } catch (const TimeoutException& e) {
        GTEST_SKIP() << "the system completed the handshake: " << e.what();
    }
}

TEST(HttpTransport, BodyCutMidwayEndsTheCallWithAConnectionFailure) {
    // The head promises 100 bytes, but only 15 follow before the connection closes. The 200 status
    // that was already received must not make this a success.
    RawTestServer server(answering("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                   "Content-Length: 100\r\n\r\n{\"sessionLog\":[",
                                   true));
    HttpTransport transport(shortTimeouts());
    try {
        post(transport, server.baseUrl() + "insights", "{}");
        FAIL() << "no exception";
    } catch (const ConnectionException& e) {
        EXPECT_EQ(e.kind(), ConnectionException::Kind::Closed) << e.what();
    }
}

TEST(HttpTransport, BodyThatStallsTimesOut) {
    // Five of 100 bytes arrive and the connection stays open, so nothing but the time-out can end
    // the wait.
    RawTestServer server(answering("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"a\":", false));
    HttpTransport transport(shortTimeouts());
    try {
        post(transport, server.baseUrl() + "insights", "{}");
        FAIL() << "no exception";
    } catch (const TimeoutException& e) {
        EXPECT_NE(std::string(e.what()).find("stalled"), std::string::npos) << e.what();
    }
}

TEST(HttpTransport, GarbageInsteadOfHttpIsAnError) {
    RawTestServer server(answering("this is not http\r\n\r\n", true));
    HttpTransport transport(shortTimeouts());
    // Only the common type is required here, so any exception derived from it passes.
    EXPECT_THROW(post(transport, server.baseUrl() + "insights", "{}"), TransportException);
}

TEST(HttpTransport, RejectsUrlsThatAreNotHttp) {
    HttpTransport transport(shortTimeouts());
    // In order: a scheme other than http, no scheme, no host, and a port above 65535. These are
    // mistakes of the caller, so the exception is not one of the connection failures.
    for (const char* url : {"ftp://127.0.0.1/x", "insights", "http:///insights", "http://127.0.0.1:99999/x"})
        EXPECT_THROW(post(transport, url, "{}"), std::invalid_argument) << url;
}

// Starts all calls before waiting for the first. A QCoro task runs as soon as it is created, so
// the requests are on their way together when the second loop begins. The address is taken by
// value because the coroutine keeps its own copy across suspensions, while the transport must
// outlive the task.
QCoro::Task<std::vector<HttpResponse>> postAll(HttpTransport& transport, std::string url, int count) {
    std::vector<QCoro::Task<HttpResponse>> tasks;
    for (int i = 0; i < count; ++i)
        tasks.push_back(
            transport.post(QUrl(QString::fromStdString(url)), "{\"n\":" + std::to_string(i) + "}", {}));
    std::vector<HttpResponse> responses;
    // Awaited in the order of sending, so responses[i] belongs to request i whichever answer
    // arrived first.
    for (auto& t : tasks)
        responses.push_back(co_await t);
    co_return responses;
}

TEST(HttpTransport, SeveralOutstandingCallsEachGetTheirOwnAnswer) {
    // The server holds every request until all of them have arrived, so they must be in flight at once.
    constexpr int kCalls = 4;
    std::mutex mutex;
    std::condition_variable allArrived;
    int arrived = 0;
    // Holds each request until the fourth has come. A transport that sent them one after another
    // would leave the first one waiting, and its 400 ms limit would then fail the test.
    HttpTestServer server([&](const RecordedRequest& r) {
        std::unique_lock lock(mutex);
        ++arrived;
        allArrived.notify_all();
        allArrived.wait_for(lock, 5s, [&] { return arrived == kCalls; });
        // Sends the request's own body back in brackets, so a mixed-up pair shows: request 2 must
        // get [{"n":2}].
        return CannedResponse{200, "[" + r.body + "]"};
    });
    HttpTransport transport(shortTimeouts());
    EXPECT_THROW(waitForTask(transport.post(QUrl(), "", {})), std::invalid_argument); // leaves it usable
    const auto responses = waitForTask(postAll(transport, server.baseUrl() + "insights", kCalls), kTestLimit);
    ASSERT_EQ(responses.size(), static_cast<size_t>(kCalls));
    EXPECT_EQ(arrived, kCalls);
    for (int i = 0; i < kCalls; ++i)
        EXPECT_EQ(responses[i].body.view(), "[{\"n\":" + std::to_string(i) + "}]");
}

TEST(HttpTransport, DroppingTheTransportEndsOutstandingCalls) {
    RawTestServer server(silent());
    // Limits of five seconds leave time to drop the transport first, so the call does not end by a
    // time-out. The pointer allows destroying it before the task.
    auto transport = std::make_unique<HttpTransport>(ClientTimeouts{5s, 5s});
    auto task = transport->post(QUrl(QString::fromStdString(server.baseUrl() + "insights")), "{}", {});
    // Let the request reach the server, then drop the transport while the call waits.
    const auto deadline = std::chrono::steady_clock::now() + kTestLimit;
    while (server.requests().empty() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ASSERT_EQ(server.requests().size(), 1u);
    transport.reset();
    // The task was started by a transport that no longer exists. It must still finish, and with an
    // exception that says the call was abandoned.
    EXPECT_THROW(waitForTask(std::move(task), kTestLimit), CallAbortedException);
}

} // namespace
} // namespace quorvane::client
