// The HTTP transport under Windows: real calls over Winsock to a server on 127.0.0.1 (run under Wine by
// scripts/windows-app-test.sh), through whatever library the transport is built on.
#include "quorvane_client/exceptions.h"
#include "quorvane_client/http_transport.h"
#include "quorvane_client/wait.h"
#include "raw_test_server.h"

#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>
#include <zlib.h>

namespace quorvane::client {
namespace {

using namespace std::chrono_literals;
using quorvane::testing::RawTestServer;

constexpr auto kTestLimit = 30s; // a call that takes longer than this has hung

std::string gzipped(const std::string& data) {
    z_stream stream{};
    // 31 adds 16 to the 15-bit window size, which selects the gzip format.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // Room for the worst case, so that one deflate call can finish; the string is cut to the real
    // size afterwards.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Turns the asynchronous call into a blocking one. Exceptions from the transport pass through to
// the caller, which the connection failure test relies on.
HttpResponse post(HttpTransport& transport, const std::string& url) {
    return waitForTask(transport.post(QUrl(QString::fromStdString(url)), R"({"method":"health"})", "Basic R1VJOnM="),
                       kTestLimit);
}

TEST(WindowsHttpTransport, AnswersFromALoopbackServerArriveWhole) {
    const std::string json = R"({"status":"ok","text":")" + std::string(3000, 'a') + R"("})";
    const std::string gzip = gzipped(json);
    struct Case {
        const char* name;
        std::string response;
        int status;
    };
    // In the chunked gzip case the client has two layers to undo, first the chunk framing and then
    // the compression. The compressed data is sent as one chunk, its size in hexadecimal, followed
    // by the zero chunk that ends the body.
    const std::vector<Case> cases = {
        {"declared length", "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(json.size()) + "\r\n\r\n" + json, 200},
        {"chunked gzip", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" +
                             QByteArray::number(static_cast<int>(gzip.size()), 16).toStdString() + "\r\n" + gzip +
                             "\r\n0\r\n\r\n",
         200},
        {"an error status, ended by closing", "HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\n" + json, 404},
    };
    for (const Case& c : cases) {
        RawTestServer server({true, c.response, true});
        HttpTransport transport({5000ms, 5000ms});
        const HttpResponse response = post(transport, server.baseUrl() + "insights");
        // The 404 case must come back as an ordinary response with its body; an exception from
        // post() would fail the test.
        EXPECT_EQ(response.statusCode, c.status) << c.name;
        EXPECT_EQ(response.body.view(), json) << c.name;
        // Fatal because the next line indexes the list. Exactly one request also shows that the
        // transport did not send the POST twice.
        ASSERT_EQ(server.requests().size(), 1u) << c.name;
        const std::string& request = server.requests()[0];
        // A match at position 0 means that the request starts with this line.
        EXPECT_EQ(request.rfind("POST /insights HTTP/1.1\r\n", 0), 0u) << c.name << ": " << request;
        EXPECT_NE(request.find("\r\n\r\n{\"method\":\"health\"}"), std::string::npos) << c.name;
        // The credentials given to post() must reach the server unchanged.
        EXPECT_NE(request.find("Basic R1VJOnM="), std::string::npos) << c.name;
    }
}

TEST(WindowsHttpTransport, RefusedAndCutConnectionsAreConnectionFailures) {
    quint16 closedPort = 0;
    {
        // Lives in its own block so that its destructor stops the listening before the test
        // connects; the port is then known but closed.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        // Has to be read while the probe is listening, since the system picks the port at that
        // point.
        closedPort = probe.serverPort();
    }
    // Sends 7 of the 100 declared bytes, so the connection ends in the middle of the body.
    RawTestServer cut({true, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"a\":1}", true});
    struct Case {
        const char* name;
        std::string url;
        ConnectionException::Kind kind;
    };
    const std::vector<Case> cases = {
        {"nothing listening", "http://127.0.0.1:" + std::to_string(closedPort) + "/insights",
         ConnectionException::Kind::Refused},
        {"closed before the declared length", cut.baseUrl() + "insights", ConnectionException::Kind::Closed},
    };
    for (const Case& c : cases) {
        HttpTransport transport({5000ms, 5000ms});
        try {
            post(transport, c.url);
            // Reached only when post() returns normally. It does not end the test, so the
            // remaining case still runs.
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const ConnectionException& e) {
            // Both cases throw the same exception type, so the kind is what tells a refused
            // connection from one that was cut.
            EXPECT_EQ(e.kind(), c.kind) << c.name << ": " << e.what();
        }
    }
}

} // namespace
} // namespace quorvane::client
