/*
 * Runs endpoint calls against local test servers and checks both the request that arrives and the
 * result or exception that comes back. A typed endpoint method collects its arguments in order,
 * call<T> posts them with the method name as JSON to the host plus the endpoint's name, and the
 * key manager's key, if there is one, goes along as a header. The reply is then decoded to T or
 * turned into an exception. The argument formatting and the choice of exception are also tested on
 * their own, and the raw server is used where the exact bytes of the response matter.
 */
#include "http_test_server.h"
#include "quorvane_client/endpoint_caller.h"
#include "quorvane_client/exception_from_response.h"
#include "quorvane_client/exceptions.h"
#include "quorvane_client/wait.h"
#include "raw_test_server.h"
#include "test_protocol.h"

#include <QTimer>
#include <chrono>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

namespace quorvane::client {
namespace {

using namespace std::chrono_literals;
using test::Point;
using test::TestFailure;
using test::TestProtocol;
using testing::CannedResponse;
using testing::HttpTestServer;
using testing::RecordedRequest;

// Longer than the time-outs the calling tests pass in (at most 5 s), so a call that runs into one
// of those still ends with its own exception and not with this limit.
constexpr auto kTestLimit = 15s;

template <typename T> T wait(QCoro::Task<T> task) {
    return waitForTask(std::move(task), kTestLimit);
}

// A key manager whose key is fixed, or that fails, or that answers only after a pause.
class TestKeyManager : public AuthenticationKeyManager {
public:
    std::optional<std::string> key;
    bool fail = false;
    std::chrono::milliseconds delay{0};
    // Counts how often a key was asked for, including the times when none was given or the request
    // failed.
    int calls = 0;

    // The count goes up before anything can suspend or throw. The fail flag and the key are read
    // only after the pause, so a test can still change them while a call is waiting here.
    QCoro::Task<std::optional<std::string>> get() override {
        ++calls;
        // Without a delay the coroutine never suspends and is finished when get() returns. With
        // one, it needs a running event loop to resume.
        if (delay.count() > 0)
            co_await QCoro::sleepFor(delay);
        // Thrown inside a coroutine, this is stored in the task and surfaces where the task is
        // awaited, not where get() is called.
        if (fail)
            throw std::runtime_error("credential store locked");
        co_return key;
    }
};

class TestClient;

class EndpointThings : public EndpointRef {
public:
    using EndpointRef::EndpointRef;
    // The name is appended to the host as it stands, which gives the path "/things"; the host
    // therefore has to end with a slash.
    std::string name() const override { return "things"; }

    // The order of insertion is the order of the keys in the JSON body, and the tests compare that
    // body as text. An absent previous is inserted too and is sent as null rather than left out.
    QCoro::Task<Point> getPoint(std::int64_t x, std::optional<Point> previous) {
        EndpointArgs args;
        args.insertOrAssign("x", x);
        args.insertOrAssign("previous", previous);
        return call<Point>("getPoint", std::move(args));
    }
    QCoro::Task<std::optional<Point>> findPoint() { return call<std::optional<Point>>("findPoint"); }
    QCoro::Task<std::string> getText() { return call<std::string>("getText"); }
    QCoro::Task<> touch() { return call<void>("touch"); }
    // Has a parameter with the same name as the key that carries the method name. The arguments on
    // either side of it make its position in the body visible.
    QCoro::Task<std::int64_t> withMethodParameter(std::string method) {
        EndpointArgs args;
        args.insertOrAssign("first", 1);
        args.insertOrAssign("method", method);
        args.insertOrAssign("last", 2);
        return call<std::int64_t>("withMethodParameter", std::move(args));
    }
};

class EndpointModuleStatus : public EndpointRef {
public:
    using EndpointRef::EndpointRef;
    std::string name() const override { return "test_module.status"; }
    QCoro::Task<bool> ping() { return call<bool>("ping"); }
};

class ModuleCaller : public ModuleEndpointCaller {
public:
    // The endpoint is handed this object as its caller and keeps its address, so the module caller
    // has to stay where it was built. The calls themselves end up at the client given here.
    explicit ModuleCaller(QuorvaneClientShared& client) : ModuleEndpointCaller(client), status(*this) {}
    EndpointModuleStatus status;
};

// A client with one endpoint of its own and one that is reached through a module. Both members are
// built from *this after the base class and refer back to it, so a client must outlive the use of
// its endpoints. The first of the two time-outs is the one for connecting.
class TestClient : public QuorvaneClientShared {
public:
    TestClient(std::string host, std::shared_ptr<AuthenticationKeyManager> keyManager,
               ClientTimeouts timeouts = {2000ms, 1000ms})
        : QuorvaneClientShared(std::move(host), TestProtocol::instance(), std::move(keyManager), timeouts),
          things(*this), module(*this) {}

    EndpointThings things;
    ModuleCaller module;
};

TEST(FormatArgs, PutsTheArgumentsInOrderThenTheMethod) {
    struct Case {
        EndpointArgs args;
        std::string method;
        std::string body;
    };
    std::vector<Case> cases;
    cases.push_back({{}, "clearAllLogs", R"({"method":"clearAllLogs"})"});
    {
        EndpointArgs args;
        args.insertOrAssign("numEntries", std::int64_t{100});
        // An empty optional is written as null; the key does not disappear from the body.
        args.insertOrAssign("filter", std::optional<Point>{});
        cases.push_back(
            {args, "getSessionLog", R"({"numEntries":100,"filter":null,"method":"getSessionLog"})"});
    }
    {
        EndpointArgs args;
        args.insertOrAssign("point", Point{3, "a\"b"});
        // A double keeps its fraction even when it is whole, so 2.0 is sent as 2.0 and not as 2.
        args.insertOrAssign("ratio", 2.0);
        cases.push_back({args, "m", R"({"point":{"x":3,"label":"a\"b"},"ratio":2.0,"method":"m"})"});
    }
    {
        EndpointArgs args;
        args.insertOrAssign("a", 1);
        // The method name replaces the value "mine" but takes over its place: the key stays
        // second, between a and z, instead of moving to the end.
        args.insertOrAssign("method", std::string("mine"));
        args.insertOrAssign("z", true);
        cases.push_back({args, "real", R"({"a":1,"method":"real","z":true})"});
    }
    for (const Case& c : cases)
        EXPECT_EQ(formatArgs(c.args, c.method), c.body);
}

TEST(GetExceptionFrom, WrappedExceptionRecordsWinOtherwiseTheStatusChooses) {
    struct Case {
        std::string body;
        int status;
        std::string text; // what() of the exception
    };
    // A record in the body wins only if it names a known exception type and its data decodes, and
    // then the status does not matter, as the 418 case shows. Point and int are no exceptions,
    // Nope is unknown and the empty data lacks its message, so these fall back to the status. The
    // fallback text includes the body for 400 and for statuses without a type of their own, but
    // not for 401, 403, 404 or 500.
    const std::vector<Case> cases = {
        {R"({"className":"TestFailure","data":{"message":"disk full"}})", 500, R"({"message":"disk full"})"},
        {R"({"className":"TestFailure","data":{"message":"x"}})", 418, R"({"message":"x"})"},
        {R"({"className":"Point","data":{"x":1}})", 500,
         "QuorvaneClientException: Internal server error, statusCode = 500"},
        {R"({"className":"int","data":5})", 500,
         "QuorvaneClientException: Internal server error, statusCode = 500"},
        {R"({"className":"Nope","data":{}})", 500,
         "QuorvaneClientException: Internal server error, statusCode = 500"},
        {R"({"className":"TestFailure","data":{}})", 500,
         "QuorvaneClientException: Internal server error, statusCode = 500"}, // record that does not decode
        {"<html>oops</html>", 500, "QuorvaneClientException: Internal server error, statusCode = 500"},
        {"", 400, "QuorvaneClientException: Bad request, statusCode = 400"},
        {"missing x", 400, "QuorvaneClientException: Bad request: missing x, statusCode = 400"},
        {R"({"className":"Point","data":{"x":1}})", 400,
         R"(QuorvaneClientException: Bad request: {"className":"Point","data":{"x":1}}, statusCode = 400)"},
        {"", 401, "QuorvaneClientException: Unauthorized, statusCode = 401"},
        {"go away", 403, "QuorvaneClientException: Forbidden, statusCode = 403"},
        {"", 404, "QuorvaneClientException: Not found, statusCode = 404"},
        {"", 204, "QuorvaneClientException: Unknown error, data:, statusCode = 204"},
        {"moved", 302, "QuorvaneClientException: Unknown error, data: moved, statusCode = 302"},
        {" busy \n", 503, "QuorvaneClientException: Unknown error, data:  busy, statusCode = 503"},
    };
    for (const Case& c : cases) {
        try {
            // Rethrowing never returns, so each case reaches the handler and needs no check for a
            // missing exception. For a decoded TestFailure, what() is its data as JSON.
            std::rethrow_exception(getExceptionFrom(c.body, TestProtocol::instance(), c.status));
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), c.text) << c.status << " " << c.body;
        }
    }
    // The text alone does not prove the type. Here the handler names the concrete class, so any
    // other exception would escape and fail the test.
    try {
        std::rethrow_exception(getExceptionFrom(R"({"className":"TestFailure","data":{"message":"m"}})",
                                                TestProtocol::instance(), 500));
    } catch (const TestFailure& e) {
        EXPECT_EQ(e.message, "m");
    }
    try {
        std::rethrow_exception(getExceptionFrom("", TestProtocol::instance(), 204));
    } catch (const QuorvaneClientException& e) {
        // message() keeps the blank at the end, while the text form in the table above trims it
        // and reads "data:, statusCode = 204".
        EXPECT_EQ(e.message(), "Unknown error, data: ");
        EXPECT_EQ(e.statusCode(), 204);
    }
}

TEST(EndpointCall, PostsArgumentsAndMethodToHostPlusEndpointWithTheKey) {
    HttpTestServer server([](const RecordedRequest&) {
        return CannedResponse{200, R"({"x":7,"label":"seven"})"};
    });
    auto keys = std::make_shared<TestKeyManager>();
    // The key holds an é as its two UTF-8 bytes C3 A9. They enter the Base64 unchanged, which
    // shows as "LDqX" in the header expected below.
    keys->key = "GUI:s3cr\xC3\xA9t";
    TestClient client(server.baseUrl(), keys);

    const Point point = wait(client.things.getPoint(6, Point{5, std::nullopt}));

    EXPECT_EQ(point, (Point{7, "seven"}));
    // This has to be an ASSERT, because the next line reads the first request and must not run on
    // an empty list.
    ASSERT_EQ(server.requests().size(), 1u);
    const RecordedRequest r = server.requests()[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/things");
    // An absent label inside a Point is left out, so previous is {"x":5}. That differs from an
    // absent argument, which is written as null.
    EXPECT_EQ(r.body, R"({"x":6,"previous":{"x":5},"method":"getPoint"})");
    EXPECT_EQ(r.header("content-type"), "application/json; charset=utf-8");
    // The length counts bytes, as size() does, and not characters.
    EXPECT_EQ(r.header("content-length"), std::to_string(r.body.size()));
    EXPECT_EQ(r.header("authorization"), "Basic R1VJOnMzY3LDqXQ=");
}

TEST(EndpointCall, SendsNoAuthorizationWithoutKeyManagerOrWithoutKey) {
    HttpTestServer server([](const RecordedRequest&) { return CannedResponse{200, "\"hi\""}; });
    TestClient noManager(server.baseUrl(), nullptr);
    EXPECT_EQ(wait(noManager.things.getText()), "hi");
    auto keys = std::make_shared<TestKeyManager>(); // gives nothing
    TestClient noKey(server.baseUrl(), keys);
    EXPECT_EQ(wait(noKey.things.getText()), "hi");
    ASSERT_EQ(server.requests().size(), 2u);
    for (const auto& r : server.requests()) {
        EXPECT_FALSE(r.hasHeader("authorization"));
        EXPECT_EQ(r.body, R"({"method":"getText"})");
    }
    // The manager is asked once for its one call even though it has no key to give. The client
    // without a manager adds nothing to this count.
    EXPECT_EQ(keys->calls, 1);
}

TEST(EndpointCall, ModuleEndpointsGoThroughTheMainClient) {
    HttpTestServer server([](const RecordedRequest&) { return CannedResponse{200, "true"}; });
    auto keys = std::make_shared<TestKeyManager>();
    keys->key = "42:k";
    TestClient client(server.baseUrl(), keys);
    // Addresses are compared because identity matters here: the module's endpoint must reach this
    // very client, whose key and host the request below then shows.
    EXPECT_EQ(&client.module.status.client(), &client);
    EXPECT_EQ(&client.module.status.caller(), &client.module);
    EXPECT_EQ(&client.things.client(), &client);

    EXPECT_TRUE(wait(client.module.status.ping()));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/test_module.status");
    EXPECT_EQ(server.requests()[0].body, R"({"method":"ping"})");
    EXPECT_EQ(server.requests()[0].header("authorization"), "Basic NDI6aw==");
}

TEST(EndpointCall, AParameterNamedMethodIsOverwrittenInPlace) {
    HttpTestServer server([](const RecordedRequest&) { return CannedResponse{200, "3"}; });
    TestClient client(server.baseUrl(), nullptr);
    EXPECT_EQ(wait(client.things.withMethodParameter("ignored")), 3);
    // The caller's "ignored" never reaches the server. The method name takes its slot between
    // first and last, so the server can still tell which method is meant.
    EXPECT_EQ(server.requests()[0].body, R"({"first":1,"method":"withMethodParameter","last":2})");
}

TEST(EndpointCall, MethodWithoutResultIgnoresTheBodyAndNullableResultsAcceptNull) {
    HttpTestServer server([](const RecordedRequest& r) {
        // Both calls go to the same path, so the handler tells them apart by the method name
        // inside the body.
        return CannedResponse{200, r.body.find("touch") != std::string::npos ? "this is not JSON" : "null"};
    });
    TestClient client(server.baseUrl(), nullptr);
    // A call without a result does not parse what came back, so text that is not JSON does no
    // harm. The null below is accepted only because the result type is optional; the next test
    // shows it rejected for a plain Point.
    EXPECT_NO_THROW(wait(client.things.touch()));
    EXPECT_EQ(wait(client.things.findPoint()), std::nullopt);
}

TEST(EndpointCall, SuccessWithBadJsonGivesTheSerializerError) {
    HttpTestServer server;
    // One client makes all the calls of this test while only the handler changes, so the last call
    // also proves that failed decoding leaves nothing behind.
    TestClient client(server.baseUrl(), nullptr);
    // Text that is cut off is not JSON at all and gives a FormatError. The two replies after it
    // are valid JSON of the wrong type, a string for a number and null for a Point, and give a
    // TypeError.
    server.setHandler([](const RecordedRequest&) { return CannedResponse{200, "{\"x\":"}; });
    EXPECT_THROW(wait(client.things.getPoint(1, std::nullopt)), serialization::FormatError);
    server.setHandler([](const RecordedRequest&) { return CannedResponse{200, R"({"x":"seven"})"}; });
    EXPECT_THROW(wait(client.things.getPoint(1, std::nullopt)), serialization::TypeError);
    server.setHandler([](const RecordedRequest&) { return CannedResponse{200, "null"}; });
    EXPECT_THROW(wait(client.things.getPoint(1, std::nullopt)), serialization::TypeError);
    // The client stays usable.
    server.setHandler([](const RecordedRequest&) { return CannedResponse{200, R"({"x":1})"}; });
    EXPECT_EQ(wait(client.things.getPoint(1, std::nullopt)).x, 1);
}

TEST(EndpointCall, FailureStatusesBecomeTheirExceptions) {
    HttpTestServer server;
    TestClient client(server.baseUrl(), nullptr);
    // Makes one call against a fixed failure and returns its kind. If the call succeeds, the inner
    // lambda gives a null exception pointer, which is classified as Other, so a missing exception
    // cannot pass for ServerStatus.
    auto failWith = [&](int status, std::string body) {
        // Captured by copy, because the handler stays installed in the server after this lambda
        // has returned and its parameters are gone.
        server.setHandler([=](const RecordedRequest&) { return CannedResponse{status, body}; });
        return classifyFailure([&] {
            try {
                wait(client.things.getText());
            } catch (...) {
                return std::current_exception();
            }
            return std::exception_ptr();
        }());
    };
    EXPECT_EQ(failWith(401, ""), FailureKind::ServerStatus);
    // HTTP counts 204 as a success, but here it is a failure like any other status that reports
    // one.
    EXPECT_EQ(failWith(204, ""), FailureKind::ServerStatus);

    server.setHandler([](const RecordedRequest&) { return CannedResponse{403, ""}; });
    try {
        wait(client.things.getText());
        // FAIL() leaves the test at once, so a call that wrongly succeeds does not go on to the
        // next part.
        FAIL();
    } catch (const QuorvaneClientForbidden& e) {
        EXPECT_STREQ(e.what(), "QuorvaneClientException: Forbidden, statusCode = 403");
    }
    server.setHandler([](const RecordedRequest&) {
        return CannedResponse{500, R"({"className":"TestFailure","data":{"message":"disk full"}})"};
    });
    try {
        wait(client.things.getText());
        FAIL();
    } catch (const TestFailure& e) {
        EXPECT_EQ(e.message, "disk full");
    }
}

TEST(EndpointCall, AFailingKeyManagerSendsNothing) {
    HttpTestServer server;
    auto keys = std::make_shared<TestKeyManager>();
    keys->fail = true;
    TestClient client(server.baseUrl(), keys);
    try {
        wait(client.things.getText());
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "credential store locked");
    }
    // The key is fetched before anything is sent, so its failure reaches the caller unchanged and
    // the server never sees a request.
    EXPECT_TRUE(server.requests().empty());
}

TEST(EndpointCall, HostThatIsNotAUrlFailsClearly) {
    // Building the client with a bad host succeeds, as this line stands outside the expectation.
    // The address is judged when a call is made.
    TestClient client("not a url/", nullptr);
    EXPECT_THROW(wait(client.things.getText()), std::invalid_argument);
    TestClient noSlash("http://127.0.0.1:8081", nullptr); // joined into "...:8081things"
    EXPECT_THROW(wait(noSlash.things.getText()), std::invalid_argument);
}

TEST(EndpointCall, AnInvalidHostIsQuotedAsWritten) {
    // The first host is an IPv6 address without its brackets, the second has a port above 65535.
    for (const std::string host : {"http://::1:8081/", "http://127.0.0.1:99999/"}) {
        TestClient client(host, nullptr);
        try {
            wait(client.things.getText());
            // Unlike FAIL(), this records the failure and lets the loop go on to the next host.
            ADD_FAILURE() << host;
        } catch (const std::invalid_argument& e) {
            // The message quotes the joined address, host plus endpoint name, exactly as it was
            // put together and not in a normalised form.
            EXPECT_EQ(std::string(e.what()), "Invalid server URL: \"" + host + "things\"");
        }
    }
}

TEST(EndpointCall, RedirectsAndErrorPagesAreToldShortly) {
    // The title and the heading hold the same words. With the tags removed and the line breaks
    // folded into blanks, the expected text therefore says "502 Bad Gateway" twice before the
    // server's name.
    const std::string nginx502 =
        "<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n<center><h1>502 Bad "
        "Gateway</h1></center>\r\n<hr><center>nginx/1.22.1</center>\r\n</body>\r\n</html>\r\n";
    // The loop adds 2000 times 10 characters, so the page holds about 20,000 characters of text,
    // far more than the excerpt may keep.
    std::string longPage = "<html><body><p>";
    for (int i = 0; i < 2000; ++i)
        longPage += "too large ";
    longPage += "</p></body></html>";
    const auto page = [](const std::string& status, const std::string& type, const std::string& body) {
        return "HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    struct Case {
        const char* name;
        // Also decides how the message names the service: "insights" becomes the insights service,
        // and "quorvane_auth.email" becomes the account service, with different advice on which
        // address to change.
        std::string endpoint;
        std::string response;
        // The exception's message; "PORT" stands for the server's port, and a final "*" for a cut
        // excerpt of the page, at most a few hundred characters.
        std::string expected;
    };
    // A relative Location is resolved against the address of the request, so "/v2/insights" is
    // reported with the test server's own host and port. Only the HTML pages are reduced to an
    // excerpt; the JSON reply with 503 keeps the usual text for its status.
    const std::vector<Case> cases = {
        {"moved elsewhere", "insights",
         "HTTP/1.1 301 Moved Permanently\r\nLocation: https://host:18443/insights\r\nContent-Type: text/html\r\n"
         "Content-Length: 5\r\n\r\n<a/>x",
         "The insights service answered 301 Moved Permanently: it is now at https://host:18443/insights. Change the "
         "project's insights server address (scheme, host or port)."},
        {"a relative address", "insights",
         "HTTP/1.1 308 Permanent Redirect\r\nLocation: /v2/insights\r\nContent-Length: 0\r\n\r\n",
         "The insights service answered 308 Permanent Redirect: it is now at http://127.0.0.1:PORT/v2/insights. "
         "Change the project's insights server address (scheme, host or port)."},
        {"the account service", "quorvane_auth.email",
         "HTTP/1.1 302 Found\r\nLocation: https://accounts.example/quorvane_auth.email\r\nContent-Length: 0\r\n\r\n",
         "The account service answered 302 Found: it is now at https://accounts.example/quorvane_auth.email. Change "
         "the account service address (scheme, host or port)."},
        {"a gateway's page", "insights", page("502 Bad Gateway", "text/html", nginx502),
         "The insights service answered 502 Bad Gateway: 502 Bad Gateway 502 Bad Gateway nginx/1.22.1"},
        {"a long page", "insights", page("413 Request Entity Too Large", "text/html", longPage),
         "The insights service answered 413 Request Entity Too Large: too large too large*"},
        {"the service's own text stays", "insights", page("503 Service Unavailable", "application/json", "busy"),
         "Unknown error, data: busy"},
    };
    for (const Case& c : cases) {
        testing::RawTestServer server({true, c.response, false});
        // The delegate is used directly, since the endpoint name comes from the table and no
        // endpoint class is needed for it.
        QuorvaneClientRequestDelegateImpl delegate(TestProtocol::instance(), ClientTimeouts{2000ms, 2000ms});
        const QUrl url(QString::fromStdString(server.baseUrl() + c.endpoint));
        std::string expected = c.expected;
        // The port is known only once the server runs, so the placeholder is filled in here. The 4
        // is the length of "PORT", and no case contains it more than once.
        if (const auto at = expected.find("PORT"); at != std::string::npos)
            expected.replace(at, 4, std::to_string(url.port()));
        try {
            wait(delegate.serverRequest(url, "{}", std::nullopt));
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const QuorvaneClientException& e) {
            // With the star removed, the rest is the required start of the message. At most 300
            // more bytes may follow it, and the "..." at the end shows that the page was cut.
            if (expected.back() == '*') {
                expected.pop_back();
                EXPECT_EQ(e.message().substr(0, expected.size()), expected) << c.name;
                EXPECT_LE(e.message().size(), expected.size() + 300) << c.name;
                EXPECT_EQ(e.message().substr(e.message().size() - 3), "...") << c.name;
            } else {
                EXPECT_EQ(e.message(), expected) << c.name;
            }
        }
    }
}

TEST(EndpointCall, DroppingTheClientEndsOutstandingCalls) {
    // Two calls are caught at different stages: the first waits for an answer, the second is still
    // waiting for its key. Time-outs of 5 s are far longer than the 20 ms until the clients go, so
    // they cannot be what ends the calls.
    testing::RawTestServer silent({false, "", false});
    auto client = std::make_unique<TestClient>(silent.baseUrl(), nullptr, ClientTimeouts{5s, 5s});
    auto waiting = client->things.getText();

    auto keys = std::make_shared<TestKeyManager>();
    keys->key = "k";
    // Longer than the 20 ms after which the client is destroyed, so at that moment no request has
    // been sent for this call. The test keeps its own pointer to the manager, which therefore
    // outlives the client while get() is suspended.
    keys->delay = 50ms;
    auto slowKeyClient = std::make_unique<TestClient>(silent.baseUrl(), keys, ClientTimeouts{5s, 5s});
    auto beforeSending = slowKeyClient->things.getText();

    // The timer fires only when the first wait below runs the event loop. By then both tasks have
    // started, and the locals captured by reference are still alive.
    QTimer::singleShot(20ms, [&] {
        client.reset();
        slowKeyClient.reset();
    });
    EXPECT_THROW(wait(std::move(waiting)), CallAbortedException);
    EXPECT_THROW(wait(std::move(beforeSending)), CallAbortedException);
}

TEST(EndpointCall, BrokenHttpIsReportedAtTheHttpLevelBeforeTheBody) {
    struct Case {
        const char* name;
        std::string response;
        std::string expected; // the start of the exception's text
    };
    // The same kind of invalid UTF-8 is judged differently by status: with 500 the status still
    // picks the exception, with 200 the body is needed as the result and the response counts as
    // malformed.
    const std::vector<Case> cases = {
        {"an empty body", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
         "MalformedResponseException: The server answered the call things.getText with an empty body"},
        {"chunked framing that is not hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n\"abc\"\r\n",
         "Transport"},
        {"a 500 whose body is not UTF-8", "HTTP/1.1 500 Oops\r\nContent-Length: 4\r\n\r\n\xC3\x28\xFF\xFE",
         "QuorvaneClientException: Internal server error, statusCode = 500"},
        {"a 200 whose body is not UTF-8", "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n\"\xC3\x28\xFF\xFE\"",
         "MalformedResponseException: The response from "},
    };
    for (const Case& c : cases) {
        testing::RawTestServer server({true, c.response, true});
        TestClient client(server.baseUrl(), nullptr);
        std::string text = "no exception";
        // Handlers are tried in order, so std::exception has to come last. Each one puts the type
        // in front of the text, except for QuorvaneClientException, whose what() already starts
        // with its name.
        try {
            wait(client.things.getText());
        } catch (const MalformedResponseException& e) {
            text = std::string("MalformedResponseException: ") + e.what();
        } catch (const ConnectionException& e) {
            text = std::string("ConnectionException: ") + e.what();
        } catch (const TransportException& e) {
            text = std::string("TransportException: ") + e.what();
        } catch (const QuorvaneClientException& e) {
            text = e.what();
        } catch (const std::exception& e) {
            text = std::string("other: ") + e.what();
        }
        // "Transport" is a marker and not the start of a text: the broken framing may be reported
        // as malformed or as a lost connection, and both are accepted. Elsewhere rfind with
        // position 0 checks that the text begins as expected.
        if (std::string_view(c.expected) == "Transport")
            EXPECT_TRUE(text.rfind("MalformedResponseException: ", 0) == 0 ||
                        text.rfind("ConnectionException: ", 0) == 0)
                << c.name << ": " << text;
        else
            EXPECT_EQ(text.rfind(c.expected, 0), 0u) << c.name << ": " << text;
    }
}

TEST(EndpointCall, UpdatingTheStreamingKeyCompletesAtOnce) {
    // No call is made in this test, so nothing has to listen at this address.
    TestClient client("http://127.0.0.1:1/", nullptr);
    auto task = client.updateStreamingConnectionAuthenticationKey("1:k");
    // Checked without running the event loop, so the task must have finished by the time the
    // function returned.
    EXPECT_TRUE(task.isReady());
    EXPECT_EQ(client.connectionTimeout(), 2000ms);
    // Passing ClientTimeouts{} bypasses the short default of TestClient and shows the library's
    // own connection time-out of 20 s.
    TestClient defaults("http://127.0.0.1:1/", nullptr, ClientTimeouts{});
    EXPECT_EQ(defaults.connectionTimeout(), 20s);
}

} // namespace
} // namespace quorvane::client
