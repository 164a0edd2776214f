// The server over loopback, called with the project's own insights client.

#include "insights_dev_server/demo_project.h"
#include "insights_dev_server/dev_server.h"
#include "quorvane_client/exceptions.h"
#include "quorvane_client/wait.h"
#include "service_client/client.h"

#include "raw_socket.h"

#include <QTemporaryDir>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <httplib.h>

namespace quorvane::dev_server {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::RawSocket;
using Clock = std::chrono::steady_clock;

// Far above the two and three seconds asserted below, so it matters only for a call that hangs.
constexpr auto kLimit = 20s;

// Lets a plain test body block on a coroutine. The task is taken by value and moved on, since a
// QCoro task cannot be copied.
template <typename T> T await(QCoro::Task<T> task) {
    return client::waitForTask(std::move(task), kLimit);
}
// Task<> is a task of void; overload resolution prefers this plain function to the template.
inline void await(QCoro::Task<> task) {
    client::waitForTask(std::move(task), kLimit);
}

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        demo = createDemoProject(fs::path(tmp.path().toStdString()));
        startServer();
    }

    // Also called by tests to replace the running server. The idle timeout is three times the
    // given deadline: 1000 ms for headers and body gives 3 s for idle connections.
    void startServer(std::optional<std::chrono::milliseconds> deadlines = std::nullopt) {
        DevServerOptions options;
        if (deadlines) {
            options.headerDeadline = *deadlines;
            options.bodyDeadline = *deadlines;
            options.idleTimeout = 3 * *deadlines;
        }
        options.projectDir = demo.directory;
        // Port 0 lets the system pick a free port, so a replacement cannot collide with the server
        // still running. The real port is known only once the server has started.
        options.port = 0;
        // Lies beside the project, not in it, and keeps its name across calls, so a restarted
        // server finds the earlier data.
        options.database = fs::path(tmp.path().toStdString()) / "insights.sqlite";
        options.environment = shared::Environment{};
        // On a second call the new server is constructed first and the old one destroyed by the
        // assignment. A test that needs the old one to let go of the database earlier must reset
        // it beforehand.
        server = std::make_unique<DevServer>(options);
        server->start();
        secret = *server->project().config.serviceSecret;
        // The client is bound to the server's address, so it has to be rebuilt with each start.
        client = makeClient(secret);
    }

    std::unique_ptr<service_client::Client> makeClient(std::optional<std::string> key) {
        return std::make_unique<service_client::Client>(
            server->baseUrl(), std::make_shared<service_client::ServiceKeyManager>("GUI", std::move(key)));
    }

    // A raw request, for what the client never sends.
    httplib::Result raw(const std::string& body, std::optional<std::string> authorization = std::nullopt,
                        const std::string& path = "/insights") {
        httplib::Client http("127.0.0.1", server->port());
        http.set_read_timeout(10, 0);
        httplib::Headers headers;
        // By default the correct key is sent, so that a test of a bad body gets past the
        // authorization check and reaches the parser.
        headers.emplace("authorization", authorization.value_or(serviceAuthorizationHeader(secret)));
        return http.Post(path.c_str(), headers, body, "application/json");
    }

    void addSessions(int count) {
        // Even numbers are greeting.hello, odd ones orders.placeOrder, and multiples of three are
        // slow. Of ten sessions 0, 3, 6 and 9 are slow, and the odd ones among them belong to
        // orders. They go straight into the store, without a request.
        for (int i = 0; i < count; ++i) {
            sc::SessionLogInfo info;
            info.sessionLogEntry.serverId = "default";
            info.sessionLogEntry.endpoint = i % 2 ? "orders" : "greeting";
            info.sessionLogEntry.method = i % 2 ? "placeOrder" : "hello";
            info.sessionLogEntry.slow = i % 3 == 0;
            info.sessionLogEntry.duration = i % 3 == 0 ? 2.0 : 0.01;
            server->store().addSession(info);
        }
    }

    // Members are destroyed in reverse order: the client goes before the server it talks to, and
    // the server before the directory that holds its database.
    QTemporaryDir tmp;
    DemoProject demo;
    std::unique_ptr<DevServer> server;
    std::string secret;
    std::unique_ptr<service_client::Client> client;
};

TEST_F(EndToEnd, SessionLogWithFiltersAndClear) {
    addSessions(10);
    auto all = await(client->insights.getSessionLog(100, std::nullopt));
    ASSERT_EQ(all.sessionLog.size(), 10u);
    // The log comes newest first: ids grow as sessions are added, so the first entry has the
    // higher one.
    EXPECT_GT(*all.sessionLog[0].sessionLogEntry.id, *all.sessionLog[9].sessionLogEntry.id);

    sc::SessionLogFilter filter;
    filter.endpoint = "orders";
    filter.slow = true;
    const auto slowOrders = await(client->insights.getSessionLog(100, filter));
    for (const auto& info : slowOrders.sessionLog) {
        EXPECT_EQ(info.sessionLogEntry.endpoint, "orders");
        EXPECT_EQ(info.sessionLogEntry.slow, true);
    }
    // The loop above passes on an empty result, so the count is what shows that the filter lets
    // matches through.
    EXPECT_EQ(slowOrders.sessionLog.size(), 2u); // sessions 3 and 9
    EXPECT_EQ(await(client->insights.getSessionLog(3, std::nullopt)).sessionLog.size(), 3u);

    await(client->insights.clearAllLogs());
    EXPECT_TRUE(await(client->insights.getSessionLog(100, std::nullopt)).sessionLog.empty());
}

TEST_F(EndToEnd, RuntimeSettingsRoundTripAndSurviveARestart) {
    auto settings = await(client->insights.getRuntimeSettings());
    // Nothing has been stored yet, so the server answers with the defaults of its run mode.
    EXPECT_EQ(settings, defaultRuntimeSettings("development"));
    settings.logSettings.logLevel = sc::LogLevel::warning;
    settings.logSettingsOverrides.push_back({std::nullopt, "chat", "chatStream", settings.logSettings});
    await(client->insights.setRuntimeSettings(settings));
    addSessions(3);

    server.reset(); // stops and closes the database
    startServer();
    auto stored = await(client->insights.getRuntimeSettings());
    // Settings read back from the database carry the id 1, so the expected value is given it
    // before the comparison.
    settings.id = 1;
    EXPECT_EQ(stored, settings);
    EXPECT_EQ(await(client->insights.getSessionLog(100, std::nullopt)).sessionLog.size(), 3u);
}

TEST_F(EndToEnd, HealthDataWithinTheInterval) {
    const auto t0 = sc::DateTime::utc(2024, 3, 5, 10, 0);
    // Metrics lie at minutes 0 to 4. Asking for minute 1 to minute 4 returns 1, 2 and 3: the start
    // belongs to the interval, the end does not.
    const auto minute = serialization::Duration::fromSeconds(60);
    std::vector<sc::ServerHealthMetric> metrics;
    for (int i = 0; i < 5; ++i)
        metrics.push_back({std::nullopt, "quorvane_cpu", "default",
                           t0 + serialization::Duration{i * minute.microseconds}, true, 0.1 * i, 1});
    server->store().addHealth(metrics, {{std::nullopt, "default", t0, 3, 0, 1, 1}});
    const auto result = await(
        client->insights.getHealthData(t0 + minute, t0 + serialization::Duration{4 * minute.microseconds}));
    ASSERT_EQ(result.metrics.size(), 3u);
    EXPECT_EQ(result.metrics.front().timestamp, t0 + minute);
    // The connection info lies at minute 0, before this interval; the next query starts exactly
    // there and finds it.
    EXPECT_TRUE(result.connectionInfos.empty());
    EXPECT_EQ(await(client->insights.getHealthData(t0, t0 + minute)).connectionInfos.size(), 1u);
}

TEST_F(EndToEnd, FetchFileServesProjectFilesOnly) {
    EXPECT_NE(await(client->insights.fetchFile("lib/src/generated/protocol.yaml")).find("greeting:"),
              std::string::npos);
    fs::create_directories(fs::path(tmp.path().toStdString()) / "outside");
    std::ofstream(fs::path(tmp.path().toStdString()) / "outside/secret.txt") << "secret";
    // A path through this link looks as if it stayed inside the project, so the server has to
    // resolve links before it decides.
    fs::create_directory_symlink(fs::path(tmp.path().toStdString()) / "outside",
                                 demo.directory / "lib/escape");

    // These leave the project, by parent steps, an absolute path or the link. Backslashes are
    // refused as well, although Linux treats them as ordinary characters in a name.
    for (const char* path : {"../outside/secret.txt", "/etc/passwd", "lib/escape/secret.txt",
                             "lib/../../outside/secret.txt", "..\\outside\\secret.txt"}) {
        EXPECT_THROW(await(client->insights.fetchFile(path)), sc::AccessDeniedException) << path;
    }
    // Percent signs are not decoded: "%2e%2e" is a literal folder name that does not exist, hence
    // not found rather than denied. A directory such as "lib" does not count as a file either.
    for (const char* path :
         {"lib/missing.dart", "%2e%2e/outside/secret.txt", "..%2Foutside%2Fsecret.txt", "lib"})
        EXPECT_THROW(await(client->insights.fetchFile(path)), sc::FileNotFoundException) << path;
}

TEST_F(EndToEnd, WrongOrMissingKeysAreUnauthorized) {
    for (const std::optional<std::string>& key :
         {std::optional<std::string>("wrong"), std::optional<std::string>(),
          std::optional<std::string>("")}) {
        auto other = makeClient(key);
        EXPECT_THROW(await(other->insights.getRuntimeSettings()), client::QuorvaneClientUnauthorized);
    }
    // A bare HTTP client, because raw() adds an authorization header when none is given.
    httplib::Client http("127.0.0.1", server->port());
    const auto noHeader = http.Post("/insights", R"({"method":"getRuntimeSettings"})", "application/json");
    ASSERT_TRUE(noHeader);
    EXPECT_EQ(noHeader->status, 401);
    // The secret is right and only the scheme is wrong, which must still be refused.
    const auto bearer = raw(R"({"method":"clearAllLogs"})", "Bearer " + secret);
    EXPECT_EQ(bearer->status, 401);
}

TEST_F(EndToEnd, ARequestWithTwoMethodsRunsNeither) {
    addSessions(3);
    // JSON parsers commonly keep one of two equal keys without a word, so the method that runs
    // could differ from the one another reader of the request sees. Three sessions left afterwards
    // prove that the clearing did not run.
    const auto r = raw(R"({"method":"clearAllLogs","method":"getRuntimeSettings"})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
    EXPECT_EQ(await(client->insights.getSessionLog(100, std::nullopt)).sessionLog.size(), 3u) << "the log was cleared";
}

TEST_F(EndToEnd, MalformedRequestsAreBadRequestsAndTheServerKeepsServing) {
    const struct {
        const char* body;
        const char* message;
    } cases[] = {
        {"", "not valid JSON"},
        {"{\"method\":", "not valid JSON"},
        {"[1,2]", "JSON object"},
        {"{}", "no \"method\""},
        {"{\"method\":7}", "must be text"},
        {"{\"method\":\"dropTables\"}", "Unknown method"},
        {"{\"method\":\"getSessionLog\"}", "Missing argument \"numEntries\""},
        {"{\"method\":\"getSessionLog\",\"numEntries\":1.5}", "numEntries"},
        {"{\"method\":\"getSessionLog\",\"numEntries\":-1}", "must not be negative"},
        {"{\"method\":\"getSessionLog\",\"numEntries\":5,\"filter\":[]}", "filter"},
        {"{\"method\":\"getSessionLog\",\"numEntries\":5,\"filter\":{\"slow\":\"yes\"}}", "filter"},
        {"{\"method\":\"getHealthData\",\"start\":\"yesterday\",\"end\":\"2024-01-01T00:00:00Z\"}", "start"},
        {"{\"method\":\"setRuntimeSettings\",\"runtimeSettings\":{\"logSettings\":{}}}", "runtimeSettings"},
        {"{\"method\":\"fetchFile\",\"path\":null}", "path"},
        {"{\"method\":\"clearAllLogs\",\"method\":\"getRuntimeSettings\"}",
         "The request body has the key \"method\" more than once."},
        {"{\"method\":\"getSessionLog\",\"numEntries\":5,\"filter\":{\"slow\":true,\"slow\":false}}",
         "The request body has the key \"slow\" more than once in \"filter\"."},
    };
    // The message is checked along with the status, since a body refused for another reason would
    // also give 400.
    for (const auto& c : cases) {
        const auto r = raw(c.body);
        ASSERT_TRUE(r) << c.body;
        EXPECT_EQ(r->status, 400) << c.body;
        EXPECT_NE(r->body.find(c.message), std::string::npos) << c.body << " -> " << r->body;
    }
    // The client sees the message as a bad request.
    EXPECT_EQ(raw("x", std::nullopt, "/other")->status, 404);
    // 614,400 blanks are not valid JSON either; 413 instead of 400 shows that the size is judged
    // before the parser sees the body.
    EXPECT_EQ(raw(std::string(600 * 1024, ' '))->status, 413);
    // Getting the defaults also proves that the rejected setRuntimeSettings call stored nothing.
    EXPECT_EQ(await(client->insights.getRuntimeSettings()), defaultRuntimeSettings("development"));
}

TEST_F(EndToEnd, FiftyConcurrentRequests) {
    addSessions(20);
    std::vector<QCoro::Task<sc::SessionLogResult>> tasks;
    std::vector<std::unique_ptr<service_client::Client>> clients;
    // Several clients so that requests really run side by side (each client keeps a few connections).
    for (int i = 0; i < 5; ++i)
        clients.push_back(makeClient(secret));
    // The coroutine reaches the clients through this lambda's captures, so the lambda is a named
    // local that outlives the task. Captures of a temporary would dangle after the first
    // suspension.
    auto all = [&]() -> QCoro::Task<int> {
        std::vector<QCoro::Task<sc::SessionLogResult>> calls;
        // A QCoro task starts running when it is created, so the calls are under way, ten per
        // client, before the first one is awaited.
        for (int i = 0; i < 50; ++i)
            calls.push_back(clients[static_cast<size_t>(i % 5)]->insights.getSessionLog(10, std::nullopt));
        int ok = 0;
        for (auto& call : calls)
            ok += (co_await std::move(call)).sessionLog.size() == 10u;
        co_return ok;
    };
    EXPECT_EQ(await(all()), 50);
}

// What a normal caller sees while peers misbehave: the call must succeed well within the client's
// own limits.
void expectANormalCallIsAnsweredQuickly(DevServer& server, const std::string& secret) {
    // A client of its own with limits of 2 s: with the fixture's client a stalled server might
    // show up only much later.
    service_client::Client quick(server.baseUrl(),
                                 std::make_shared<service_client::ServiceKeyManager>("GUI", secret),
                                 client::ClientTimeouts{2000ms, 2000ms});
    const auto started = Clock::now();
    EXPECT_NO_THROW(await(quick.insights.getRuntimeSettings()));
    EXPECT_LT(Clock::now() - started, 2s);
}

TEST_F(EndToEnd, SlowAndIdlePeersDoNotStallNormalCallers) {
    // The short deadlines let the test see peers being cut off without a long wait: 1 s for
    // headers, 3 s for idle connections.
    startServer(1000ms);
    // Fifty peers dribbling headers they never finish, and three hundred idle keep-alive connections
    // that have made a request and sit there.
    std::vector<std::unique_ptr<RawSocket>> slow;
    for (int i = 0; i < 50; ++i) {
        slow.push_back(std::make_unique<RawSocket>(server->port()));
        // The blank line that ends the headers is left out, so the server cannot treat the request
        // as complete.
        ASSERT_TRUE(slow.back()->send("POST /insights HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    }
    std::vector<std::unique_ptr<RawSocket>> idle;
    for (int i = 0; i < 300; ++i) {
        idle.push_back(std::make_unique<RawSocket>(server->port()));
        ASSERT_TRUE(idle.back()->send("POST /elsewhere HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n"));
        // Reading the answer proves that the server has taken this connection and finished its
        // request, so it is truly idle when the normal call comes.
        ASSERT_EQ(idle.back()->read(5s, "\r\n\r\n").rfind("HTTP/1.1 404", 0), 0u) << "connection " << i;
    }
    // 350 peers hold connections at this point. A server that tied a worker from a fixed pool to
    // each of them would have none left for this call.
    expectANormalCallIsAnsweredQuickly(*server, secret);

    // The dribbling peers are cut off at the header deadline.
    for (auto& peer : slow)
        EXPECT_EQ(peer->read(3s, "\r\n\r\n").rfind("HTTP/1.1 408", 0), 0u);
    expectANormalCallIsAnsweredQuickly(*server, secret);
}

TEST_F(EndToEnd, ARequestDribbledByteByByteIsCutAtItsDeadline) {
    startServer(1000ms);
    RawSocket peer(server->port());
    const std::string request = "POST /insights HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: ";
    ASSERT_TRUE(peer.send(request));
    const auto started = Clock::now();
    std::string answer;
    // Each byte is progress, so a timeout that starts afresh with every read would never fire; the
    // deadline has to cover the header block as a whole. The loop could go on for about 5 s, well
    // past the 1 s deadline.
    for (int i = 0; i < 50 && answer.empty(); ++i) { // one byte per 100 ms, never a whole header block
        // Sending fails once the server has closed the connection, but its answer may already have
        // arrived, hence the read after the loop.
        if (!peer.send("a"))
            break;
        answer = peer.read(100ms, "\r\n\r\n");
    }
    if (answer.empty())
        answer = peer.read(1s, "\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 408", 0), 0u) << answer;
    EXPECT_LT(Clock::now() - started, 3s);
}

TEST_F(EndToEnd, ABodyDeclaredTooLargeIsRefusedBeforeItIsRead) {
    // A gigabyte is declared; a few bytes of it are sent, and the answer must not wait for the rest.
    RawSocket peer(server->port());
    // Key and content type are in order, so the declared length is the only reason left for a
    // refusal. Ten bytes of the body follow the headers.
    ASSERT_TRUE(peer.send("POST /insights HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                          "authorization: " + serviceAuthorizationHeader(secret) +
                          "\r\nContent-Length: 1000000000\r\n\r\n{\"method\":"));
    const auto started = Clock::now();
    const std::string answer = peer.read(5s, "\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer;
    EXPECT_LT(Clock::now() - started, 2s);
    expectANormalCallIsAnsweredQuickly(*server, secret);
}

TEST_F(EndToEnd, AHugeNumberOfEntriesIsBoundedByTheServer) {
    addSessions(InsightsStore::kMaxSessionLogEntries + 5);
    // The number is far beyond 32 bits and must arrive unharmed. Unlike a negative count, which is
    // a bad request, one that is too large is cut to the store's maximum; five sessions more than
    // that are present, so the cut is visible.
    const auto result = await(client->insights.getSessionLog(348888888888888983, std::nullopt));
    EXPECT_EQ(result.sessionLog.size(), static_cast<std::size_t>(InsightsStore::kMaxSessionLogEntries));
}

TEST_F(EndToEnd, FetchFileRefusesTheSecretsAndTheServicesOwnFiles) {
    fs::create_directories(demo.directory / ".quorvane_insights");
    // The file has to exist: otherwise a plain "not found" would be the natural answer and the
    // refusal would not be tested.
    std::ofstream(demo.directory / ".quorvane_insights" / "development.sqlite") << "data";
    // The second path is another spelling of the first, so the rule must apply to the file a path
    // leads to and not to its text.
    for (const std::string path : {"config/passwords.yaml", "./config//passwords.yaml",
                                   ".quorvane_insights/development.sqlite"}) {
        try {
            await(client->insights.fetchFile(path));
            ADD_FAILURE() << path << " was served";
        } catch (const sc::AccessDeniedException& e) {
            // Paths that leave the project raise the same exception type, so the message is what
            // tells this refusal from that one.
            EXPECT_NE(e.message.find("not served"), std::string::npos) << path << ": " << e.message;
        }
    }
}

} // namespace
} // namespace quorvane::dev_server
