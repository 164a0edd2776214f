/*
 * Runs the insights endpoint of a real Client against servers on the local machine and checks both
 * sides of the exchange. A call goes through wait, which drives the coroutine to its end; the
 * server records the request and gives a canned answer, and the decoded result is encoded again
 * for comparison. Further tests feed error statuses, damaged bodies, silence and a closed port,
 * and expect a distinct exception type for each kind of failure. The last one keeps three calls
 * open on a single client. In these tests the server is created before its client, because the
 * client needs the server's address.
 */
#include "http_test_server.h"
#include "raw_test_server.h"
#include "service_client/client.h"
#include "service_client/service_key_manager.h"

#include <QTcpServer>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <quorvane_client/exceptions.h>
#include <quorvane_client/wait.h>

namespace quorvane::service_client {
namespace {

using namespace std::chrono_literals;
using client::ClientTimeouts;
using serialization::DateTime;
using testing::CannedResponse;
using testing::HttpTestServer;
using testing::RecordedRequest;

// Longer than the client timeouts below and the 5 s pause in the last test's handler, so those run
// out first and this limit matters just for a call that hangs.
constexpr auto kTestLimit = 15s;

// Takes ownership of the task and turns it into an ordinary call. An exception from the coroutine
// comes out of here, which is what lets the tests put wait inside EXPECT_THROW.
template <typename T> T wait(QCoro::Task<T> task) {
    return client::waitForTask(std::move(task), kTestLimit);
}

// The name part is fixed to GUI, so the expected headers below all encode a text that begins with
// GUI and a colon.
std::shared_ptr<ServiceKeyManager> keyFor(std::optional<std::string> secret) {
    return std::make_shared<ServiceKeyManager>("GUI", std::move(secret));
}

// Kept short because the test with a silent server has to sit out a timeout before it can pass.
ClientTimeouts shortTimeouts() {
    return {2000ms, 500ms};
}

// Has to describe the same settings as kLogSettingsJson below. Fields left alone here keep their
// default, which that text shows as false; a change to one needs the matching change in the other.
LogSettings someLogSettings() {
    LogSettings s;
    s.logLevel = LogLevel::warning;
    s.logAllSessions = false;
    s.logSlowSessions = true;
    s.logFailedSessions = true;
    s.slowSessionDuration = 1.0;
    s.slowQueryDuration = 0.25;
    return s;
}

// Serves as part of an expected request and as part of a server answer, so it must be exactly what
// the encoder writes: keys in its order, warning as 2, and 1.0 with its fraction.
constexpr const char* kLogSettingsJson =
    R"({"logLevel":2,"logAllSessions":false,"logAllQueries":false,"logSlowSessions":true,)"
    R"("logStreamingSessionsContinuously":false,"logSlowQueries":false,"logFailedSessions":true,)"
    R"("logFailedQueries":false,"slowSessionDuration":1.0,"slowQueryDuration":0.25})";

TEST(ServiceKeyManager, KeyIsNameColonSecretWithNullForAMissingSecret) {
    EXPECT_EQ(wait(keyFor("s")->get()), std::optional<std::string>("GUI:s"));
    EXPECT_EQ(wait(keyFor("s")->getHeaderValue()), std::optional<std::string>("Basic R1VJOnM="));
    // A missing secret puts the word null after the colon, so a header is still sent. The empty
    // secret further down is a different case and leaves nothing after the colon.
    EXPECT_EQ(wait(keyFor(std::nullopt)->get()), std::optional<std::string>("GUI:null"));
    EXPECT_EQ(wait(keyFor(std::nullopt)->getHeaderValue()), std::optional<std::string>("Basic R1VJOm51bGw="));
    EXPECT_EQ(wait(keyFor("")->get()), std::optional<std::string>("GUI:"));
}

// Each operation: how it is called, the exact body it must send, and an answer to give it.
struct Operation {
    // Used just to label failures; pairing with the expected answers goes by position.
    std::string name;
    std::function<std::string(EndpointInsights&)> call; // gives the decoded answer re-encoded
    // Compared as bytes, so the order of the keys counts: the arguments come first and method
    // comes last.
    std::string expectedBody;
    std::string answer;
};

// The order of the entries is fixed by expectedAnswers in the test below, which is matched by
// index. Lambdas that need the filter or the settings capture them by value, because these locals
// are gone by the time the calls run.
std::vector<Operation> operations() {
    // Two fields are set, yet the expected body also holds error and open as false: plain booleans
    // are sent even when untouched, while unset optional fields are left out. A missing filter as
    // an argument is different again and is sent as null.
    SessionLogFilter filter;
    filter.endpoint = "insights";
    filter.slow = true;
    RuntimeSettings settings;
    settings.logSettings = someLogSettings();
    LogSettingsOverride override;
    override.endpoint = "insights";
    override.method = "getSessionLog";
    override.logSettings = someLogSettings();
    settings.logSettingsOverrides.push_back(override);
    settings.logServiceCalls = true;
    // Expected as the sent body of setRuntimeSettings and given as the answer to
    // getRuntimeSettings, so one text checks encoding and decoding. It has no id because none was
    // set.
    const std::string settingsJson =
        std::string(R"({"logSettings":)") + kLogSettingsJson +
        R"(,"logSettingsOverrides":[{"endpoint":"insights","method":"getSessionLog",)" + R"("logSettings":)" +
        kLogSettingsJson + R"(}],"logServiceCalls":true,"logMalformedCalls":false})";
    // The answers are chosen to prove what is read. The one for setRuntimeSettings is not JSON and
    // the one for clearAllLogs is empty, so decoding either would fail; the one for fetchFile is a
    // JSON string whose escapes must turn into real line breaks.
    return {
        {"getSessionLog without filter",
         [](EndpointInsights& e) { return serialization::encode(wait(e.getSessionLog(100, std::nullopt))); },
         R"({"numEntries":100,"filter":null,"method":"getSessionLog"})", R"({"sessionLog":[]})"},
        {"getSessionLog with filter",
         [filter](EndpointInsights& e) { return serialization::encode(wait(e.getSessionLog(100, filter))); },
         R"({"numEntries":100,"filter":{"endpoint":"insights","slow":true,"error":false,"open":false},)"
         R"("method":"getSessionLog"})",
         R"({"sessionLog":[]})"},
        {"getRuntimeSettings",
         [](EndpointInsights& e) { return serialization::encode(wait(e.getRuntimeSettings())); },
         R"({"method":"getRuntimeSettings"})", settingsJson},
        {"setRuntimeSettings",
         [settings](EndpointInsights& e) {
             // The call has no result, so the fixed word done stands for having returned without
             // an exception.
             wait(e.setRuntimeSettings(settings));
             return std::string("done");
         },
         R"({"runtimeSettings":)" + settingsJson + R"(,"method":"setRuntimeSettings"})",
         "whatever the server says is not read"},
        {"clearAllLogs",
         [](EndpointInsights& e) {
             wait(e.clearAllLogs());
             return std::string("done");
         },
         R"({"method":"clearAllLogs"})", ""},
        {"getHealthData",
         [](EndpointInsights& e) {
             // The end time differs from the start in its last argument to show the milliseconds:
             // 8, 0, 0, 10 is sent as 08:00:00.010, and the start, given down to the hour, as
             // 07:00:00.000.
             return serialization::encode(
                 wait(e.getHealthData(DateTime::utc(2024, 3, 5, 7), DateTime::utc(2024, 3, 5, 8, 0, 0, 10))));
         },
         R"({"start":"2024-03-05T07:00:00.000Z","end":"2024-03-05T08:00:00.010Z","method":"getHealthData"})",
         R"({"metrics":[{"name":"CPU","serverId":"0","timestamp":"2024-03-05T07:01:00.000Z","isHealthy":true,)"
         R"("value":0.5,"granularity":1}],"connectionInfos":[]})"},
        {"fetchFile",
         [](EndpointInsights& e) { return wait(e.fetchFile("lib/src/generated/protocol.yaml")); },
         R"({"path":"lib/src/generated/protocol.yaml","method":"fetchFile"})",
         R"("insights:\n  - getSessionLog:\n")"},
    };
}

TEST(EndpointInsights, EachOperationSendsItsExactBodyWithTheServiceKey) {
    // One entry for each operation, in the same order. An empty entry means that the operation's
    // own answer is expected back unchanged.
    const std::vector<std::string> expectedAnswers = {
        R"({"sessionLog":[]})",
        R"({"sessionLog":[]})",
        "", // filled from the operation's answer below: it round-trips unchanged
        "done",
        "done",
        R"({"metrics":[{"name":"CPU","serverId":"0","timestamp":"2024-03-05T07:01:00.000Z","isHealthy":true,)"
        R"("value":0.5,"granularity":1}],"connectionInfos":[]})",
        "insights:\n  - getSessionLog:\n",
    };
    const auto ops = operations();
    // Fatal on purpose, because the loop uses one index for both lists and would read past the
    // shorter one.
    ASSERT_EQ(ops.size(), expectedAnswers.size());
    for (size_t i = 0; i < ops.size(); ++i) {
        const Operation& op = ops[i];
        // A new server for each operation keeps its list of requests down to that one call. The
        // handler refers to op, which outlives the server within the loop body.
        HttpTestServer server([&](const RecordedRequest&) { return CannedResponse{200, op.answer}; });
        Client client(server.baseUrl(), keyFor("s3cret"), shortTimeouts());

        const std::string answer = op.call(client.insights);

        // For getRuntimeSettings the entry is empty, so the comparison falls back to op.answer and
        // thereby checks that decoding and encoding lose nothing.
        EXPECT_EQ(answer, expectedAnswers[i].empty() ? op.answer : expectedAnswers[i]) << op.name;
        const auto requests = server.requests();
        // Fatal because the next line takes the first request. A count of exactly one also shows
        // that the client did not send the call twice.
        ASSERT_EQ(requests.size(), 1u) << op.name;
        const RecordedRequest& r = requests[0];
        EXPECT_EQ(r.method, "POST") << op.name;
        // The path names just the endpoint. Which operation is meant is told by the method key in
        // the body.
        EXPECT_EQ(r.path, "/insights") << op.name;
        EXPECT_EQ(r.body, op.expectedBody) << op.name;
        EXPECT_EQ(r.header("content-type"), "application/json; charset=utf-8") << op.name;
        // The length must match the body in bytes: {"method":"clearAllLogs"} gives 25.
        EXPECT_EQ(r.header("content-length"), std::to_string(op.expectedBody.size())) << op.name;
        EXPECT_EQ(r.header("authorization"), "Basic R1VJOnMzY3JldA==") << op.name; // GUI:s3cret
    }
}

TEST(EndpointInsights, LocalDateTimesAreSentAsUtc) {
    HttpTestServer server([](const RecordedRequest&) {
        return CannedResponse{200, R"({"metrics":[],"connectionInfos":[]})"};
    });
    Client client(server.baseUrl(), keyFor(std::nullopt), shortTimeouts());
    // Changes how the instant is expressed but not the instant itself, so whatever zone the
    // machine uses, the body has to read 03:04:05 in UTC.
    const DateTime start = DateTime::utc(2024, 1, 2, 3, 4, 5).toLocal();
    wait(client.insights.getHealthData(start, start));
    EXPECT_EQ(
        server.requests()[0].body,
        R"({"start":"2024-01-02T03:04:05.000Z","end":"2024-01-02T03:04:05.000Z","method":"getHealthData"})");
    EXPECT_EQ(server.requests()[0].header("authorization"), "Basic R1VJOm51bGw="); // GUI:null
}

// What a failed getSessionLog throws, as its text form, for each kind of answer.
std::string failureOf(Client& client) {
    try {
        wait(client.insights.getSessionLog(100, std::nullopt));
    } catch (const std::exception& e) {
        return e.what();
    }
    // Reached if the call succeeds; the text matches none of the expected ones, so a case that
    // should have failed is reported.
    return "no failure";
}

TEST(EndpointInsights, FailureStatusesBecomeClientExceptionsOrTheServersRecord) {
    struct Case {
        int status;
        std::string body;
        std::string text;
    };
    // The texts pin which bodies are used. A 400 appends its body after a colon, a 404 ignores it,
    // and an unlisted status shows it as data, with a space just when there is one: compare 204
    // with 502. A 500 is thrown as the server's own record if the wrapper names an exception
    // class; LogSettingsOverride decodes but is no exception, so it ends in the general text, as
    // does a body that is not JSON.
    const std::vector<Case> cases = {
        {204, "", "QuorvaneClientException: Unknown error, data:, statusCode = 204"},
        {400, "", "QuorvaneClientException: Bad request, statusCode = 400"},
        {400, "numEntries must be positive",
         "QuorvaneClientException: Bad request: numEntries must be positive, statusCode = 400"},
        {401, "", "QuorvaneClientException: Unauthorized, statusCode = 401"},
        {403, "", "QuorvaneClientException: Forbidden, statusCode = 403"},
        {404, "no such endpoint", "QuorvaneClientException: Not found, statusCode = 404"},
        {500,
         R"({"className":"QuorvaneSqlException","data":{"message":"relation missing","sql":"SELECT 1"}})",
         R"({"message":"relation missing","sql":"SELECT 1"})"},
        {500,
         R"({"className":"LogSettingsOverride","data":{"logSettings":)" + std::string(kLogSettingsJson) +
             "}}",
         "QuorvaneClientException: Internal server error, statusCode = 500"},
        {500, "Internal Server Error", "QuorvaneClientException: Internal server error, statusCode = 500"},
        {502, "bad gateway", "QuorvaneClientException: Unknown error, data: bad gateway, statusCode = 502"},
    };
    // One server and one client serve all the cases, so the test also shows that a failed call
    // leaves the client usable for the next.
    HttpTestServer server;
    Client client(server.baseUrl(), keyFor("s"), shortTimeouts());
    for (const Case& c : cases) {
        // The handler refers to the loop's case, which works because the call finishes within the
        // same pass and the handler is replaced before it is used again.
        server.setHandler([&](const RecordedRequest&) { return CannedResponse{c.status, c.body}; });
        EXPECT_EQ(failureOf(client), c.text) << c.status << " " << c.body;
    }
    server.setHandler([](const RecordedRequest&) {
        return CannedResponse{500,
                              R"({"className":"QuorvaneSqlException","data":{"message":"m","sql":"s"}})"};
    });
    // The text comparison above cannot show the type, so the type is checked separately. Callers
    // can catch the concrete exception and not just a common base.
    EXPECT_THROW(wait(client.insights.getSessionLog(100, std::nullopt)), QuorvaneSqlException);
    server.setHandler([](const RecordedRequest&) { return CannedResponse{401, ""}; });
    EXPECT_THROW(wait(client.insights.getRuntimeSettings()), client::QuorvaneClientUnauthorized);
}

TEST(EndpointInsights, BrokenAnswersEndTheCallWithTypedErrors) {
    {
        // The byte E9 followed by a quote is not valid UTF-8, so the answer fails before its JSON
        // is considered. The hex escape ends where it should because a backslash follows it.
        HttpTestServer server([](const RecordedRequest&) { return CannedResponse{200, "\"caf\xE9\""}; });
        Client client(server.baseUrl(), keyFor("s"), shortTimeouts());
        EXPECT_THROW(wait(client.insights.fetchFile("x")), client::MalformedResponseException);
    }
    {
        HttpTestServer server([](const RecordedRequest&) {
            // Well-formed JSON with a number where a list belongs: the transport accepts it and
            // the record decoder raises the error.
            return CannedResponse{200, R"({"sessionLog":42})"};
        });
        Client client(server.baseUrl(), keyFor("s"), shortTimeouts());
        EXPECT_THROW(wait(client.insights.getSessionLog(100, std::nullopt)), serialization::TypeError);
    }
    {
        // The header promises 5000 bytes but the body breaks off in the middle of a record. The
        // call has to end as a closed connection and not as a JSON error about the fragment.
        testing::RawTestServer server(
            {true,
             "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 5000\r\n"
             "\r\n{\"sessionLog\":[{\"serverId\":",
             true});
        Client client(server.baseUrl(), keyFor("s"), shortTimeouts());
        try {
            wait(client.insights.getSessionLog(100, std::nullopt));
            FAIL() << "no exception";
        } catch (const client::ConnectionException& e) {
            EXPECT_EQ(e.kind(), client::ConnectionException::Kind::Closed);
        }
    }
    {
        testing::RawTestServer server({false, "", false});
        Client client(server.baseUrl(), keyFor("s"), shortTimeouts());
        EXPECT_THROW(wait(client.insights.getRuntimeSettings()), client::TimeoutException);
    }
}

TEST(EndpointInsights, UnreachableServerIsAConnectionFailure) {
    quint16 port;
    {
        // Port 0 lets the system pick a free port. The inner scope then closes the socket, so the
        // number is known but nothing listens on it and the connection is refused.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    Client client("http://127.0.0.1:" + std::to_string(port) + "/", keyFor("s"), shortTimeouts());
    try {
        wait(client.insights.clearAllLogs());
        FAIL() << "no exception";
    } catch (const client::ConnectionException& e) {
        EXPECT_EQ(e.kind(), client::ConnectionException::Kind::Refused);
        // Must stay inside the catch block, because std::current_exception gives a null pointer
        // once the handler has been left.
        EXPECT_EQ(client::classifyFailure(std::current_exception()), client::FailureKind::Connection);
    }
}

// The three tasks are created before the first co_await, and a QCoro task starts running when it
// is created, so the calls overlap. Awaiting each call right where it is made would send them one
// after another and the server would never see three at once. The client is held by reference and
// has to outlive the coroutine.
QCoro::Task<std::vector<std::string>> allAtOnce(Client& client) {
    auto log = client.insights.getSessionLog(100, std::nullopt);
    auto settings = client.insights.getRuntimeSettings();
    auto file = client.insights.fetchFile("lib/src/generated/protocol.yaml");
    std::vector<std::string> out;
    // Results are collected in a fixed order, whichever answer arrives first, so the caller can
    // compare the whole list.
    out.push_back(serialization::encode(co_await log));
    out.push_back(serialization::encode((co_await settings).logSettings));
    out.push_back(co_await file);
    co_return out;
}

TEST(EndpointInsights, SeveralCallsOutstandingAtOnceOnOneClient) {
    // The server answers none of them until all three have arrived.
    std::mutex mutex;
    std::condition_variable cv;
    int arrived = 0;
    // The handler runs for several requests at the same time and shares the three variables above.
    // They are declared before the server, so they are destroyed after it.
    HttpTestServer server([&](const RecordedRequest& r) {
        std::unique_lock lock(mutex);
        ++arrived;
        cv.notify_all();
        // Waiting releases the mutex, without which the second and third request could not raise
        // the count. The 5 s cap lets the handler go on if the client sends its calls in turn, so
        // the test fails instead of hanging.
        cv.wait_for(lock, 5s, [&] { return arrived == 3; });
        // All three requests have the same path, so the body decides the answer. A mixed-up reply
        // would then fail to decode or show up in the comparison at the end.
        if (r.body.find("getSessionLog") != std::string::npos)
            return CannedResponse{200, R"({"sessionLog":[]})"};
        if (r.body.find("getRuntimeSettings") != std::string::npos)
            return CannedResponse{
                200, std::string(R"({"logSettings":)") + kLogSettingsJson +
                         R"(,"logSettingsOverrides":[],"logServiceCalls":false,"logMalformedCalls":false})"};
        return CannedResponse{200, R"("endpoints")"};
    });
    Client client(server.baseUrl(), keyFor("s"), shortTimeouts());
    const auto answers = wait(allAtOnce(client));
    EXPECT_EQ(arrived, 3);
    EXPECT_EQ(answers, (std::vector<std::string>{R"({"sessionLog":[]})", kLogSettingsJson, "endpoints"}));
}

} // namespace
} // namespace quorvane::service_client
