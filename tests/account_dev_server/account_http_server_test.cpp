/*
 * Checks the HTTP side of the account service at two levels. The earlier tests hand a call
 * straight to handleCall through the fixture and inspect the Reply, with no socket involved. The
 * later ones bind an AccountHttpServer to a loopback port and talk to it through an httplib client
 * or a raw socket. Both levels work on the fixture's AccountService, which lives in a temporary
 * directory and starts with one account, Ada. Where a server is run, bind comes before start,
 * because the port it returns is what the client connects to.
 */
#include "account_dev_server/account_http_server.h"
#include "raw_socket.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <httplib.h>
#include <thread>

namespace quorvane::account_server {
namespace {

// gtest builds a new fixture for each test, so the keys, failed attempts and mailing list entries
// of one test are not seen by the next.
class AccountHttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ServiceOptions o;
        o.databaseFile = m_dir.filePath(QStringLiteral("accounts.db")).toStdString();
        o.outboxDir = m_dir.filePath(QStringLiteral("outbox")).toStdString();
        // Low hashing costs keep the many password checks in these tests quick.
        o.hashOpsLimit = 1;
        o.hashMemLimit = 8192;
        m_service = std::make_unique<AccountService>(o);
        ASSERT_TRUE(m_service->createAccountDirectly("Ada", "ada@example.com", "password1"));
    }

    // Runs one call without a server. Leaving out the authorization stands for a request that has
    // no such header, and the client address is fixed, so calls made this way share one address.
    Reply call(std::string_view endpoint, std::string_view body, std::string_view authorization = {}) {
        return handleCall(*m_service, endpoint, body, authorization, "127.0.0.1");
    }

    // "Basic " + Base64 of "<id>:<key>" for a fresh sign-in of Ada.
    std::string signInHeader() {
        // Each call signs in again, so a test that follows one key through several steps must keep
        // the returned header instead of asking for a new one.
        const auto r = m_service->authenticate("ada@example.com", "password1", "127.0.0.1");
        const std::string text = std::to_string(r.keyId) + ":" + r.key;
        return "Basic " + QByteArray::fromStdString(text).toBase64().toStdString();
    }

    // Declared before the service so that it is destroyed after it: members go in reverse order,
    // and the database is closed before its directory is removed.
    QTemporaryDir m_dir;
    std::unique_ptr<AccountService> m_service;
};

TEST_F(AccountHttpTest, MalformedCallsGet400WithAReason) {
    struct Case {
        const char* body;
        const char* reason;
    };
    // The reason texts are compared exactly, so a change of wording in the handler must be made
    // here too. The last two rows expect the duplicate key to be reported, not a failed sign-in or
    // an unknown method, and the path "nested[0]" shows that objects inside arrays are checked as
    // well.
    const std::vector<Case> cases = {
        {"", "the body is not JSON"},
        {"{", "the body is not JSON"},
        {"\"text\"", "the body must be a JSON object"},
        {"[]", "the body must be a JSON object"},
        {"{}", "missing argument \"method\""},
        {R"({"method":5})", "argument \"method\" must be text"},
        {R"({"method":"authenticate","email":"ada@example.com"})", "missing argument \"password\""},
        {R"({"method":"authenticate","email":"ada@example.com","password":null})",
         "argument \"password\" must be text"},
        {R"({"method":"createAccountRequest","userName":["x"],"email":"a@b.c","password":"password1"})",
         "argument \"userName\" must be text"},
        {R"({"method":"nope"})", "unknown method \"nope\" of endpoint \"quorvane_auth.email\""},
        {R"({"method":"authenticate","email":"ada@example.com","password":"a","password":"b"})",
         "the body has the key \"password\" more than once"},
        {R"({"method":"x","nested":[{"k":1,"k":2}]})", "the body has the key \"k\" more than once in \"nested[0]\""},
    };
    for (const auto& c : cases) {
        const Reply r = call("quorvane_auth.email", c.body);
        EXPECT_EQ(r.status, 400) << c.body;
        EXPECT_EQ(r.body, c.reason) << c.body;
    }
    // A known method sent to the wrong endpoint is a bad call and gets 400, while an endpoint that
    // does not exist gets 404.
    EXPECT_EQ(call("quorvane_auth.status", R"({"method":"authenticate"})").status, 400);
    EXPECT_EQ(call("elsewhere", R"({"method":"join"})").status, 404);
}

TEST_F(AccountHttpTest, AuthenticateAnswersInTheWireForm) {
    // The method comes last in this body, so the handler may not rely on the order of the keys.
    const Reply ok = call("quorvane_auth.email",
                          R"({"email":"ada@example.com","password":"password1","method":"authenticate"})");
    ASSERT_EQ(ok.status, 200);
    // rfind with position 0 matches only at the start, which makes it a prefix test. The key and
    // the creation time vary, so the reply is checked in pieces around them.
    EXPECT_EQ(ok.body.rfind(R"({"success":true,"key":")", 0), 0u) << ok.body;
    EXPECT_NE(ok.body.find(R"("keyId":)"), std::string::npos);
    EXPECT_NE(
        ok.body.find(
            R"("userInfo":{"id":1,"userIdentifier":"ada@example.com","userName":"Ada","email":"ada@example.com","created":")"),
        std::string::npos)
        << ok.body;
    EXPECT_NE(ok.body.find(R"("scopeNames":[],"blocked":false})"), std::string::npos) << ok.body;

    const Reply refused =
        call("quorvane_auth.email",
             R"({"email":"ada@example.com","password":"wrong-one","method":"authenticate"})");
    // A refused sign-in is still a well-formed answer: the status stays 200 and the refusal is
    // told by success and failReason.
    EXPECT_EQ(refused.status, 200);
    EXPECT_EQ(refused.body, R"({"success":false,"failReason":0})");
}

TEST_F(AccountHttpTest, StatusAndMailingListGoByTheKey) {
    // No header, text that is not Base64 and a scheme other than Basic are treated alike:
    // getUserInfo answers null instead of an error. Joining the mailing list needs an account, so
    // there the same lack of a key gives 401.
    EXPECT_EQ(call("quorvane_auth.status", R"({"method":"getUserInfo"})").body, "null");
    EXPECT_EQ(call("quorvane_auth.status", R"({"method":"getUserInfo"})", "Basic !!!").body, "null");
    EXPECT_EQ(call("quorvane_auth.status", R"({"method":"getUserInfo"})", "Bearer abc").body, "null");
    EXPECT_EQ(call("mailingList", R"({"method":"join"})").status, 401);

    const std::string header = signInHeader();
    const Reply user = call("quorvane_auth.status", R"({"method":"getUserInfo"})", header);
    EXPECT_EQ(user.status, 200);
    EXPECT_EQ(user.body.rfind(R"({"id":1,"userIdentifier":"ada@example.com")", 0), 0u) << user.body;

    EXPECT_EQ(call("mailingList", R"({"method":"join"})", header).status, 200);
    EXPECT_TRUE(m_service->isOnMailingList("ada@example.com"));

    // The same header named Ada a moment ago, so the null that follows comes from the sign-out and
    // not from a badly built header.
    EXPECT_EQ(call("quorvane_auth.status", R"({"method":"signOutDevice"})", header).status, 200);
    EXPECT_EQ(call("quorvane_auth.status", R"({"method":"getUserInfo"})", header).body, "null");
    // Signing out an unknown key succeeds: there is nothing left to sign out.
    EXPECT_EQ(call("quorvane_auth.status", R"({"method":"signOutDevice"})", header).status, 200);
}

TEST_F(AccountHttpTest, ServesOnLoopback) {
    AccountHttpServer server(*m_service);
    // Port 0 lets the system pick a free port, so tests can run side by side without colliding.
    const int port = server.bind("127.0.0.1", 0);
    ASSERT_GT(port, 0);
    server.start();
    EXPECT_EQ(server.baseUrl(), "http://127.0.0.1:" + std::to_string(port) + "/");

    httplib::Client client("127.0.0.1", port);
    auto ok = client.Post(
        "/quorvane_auth.email",
        R"({"userName":"Bob","email":"bob@example.com","password":"password2","method":"createAccountRequest"})",
        "application/json");
    // The result converts to false when no response came back, so this must hold before it is
    // dereferenced.
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(ok->body, "true");
    EXPECT_EQ(ok->get_header_value("Content-Type"), "application/json; charset=utf-8");

    // One byte over the limit is enough for 413. The body is only spaces, so a server that read it
    // as a call would answer 400 instead.
    auto huge = client.Post("/quorvane_auth.email", std::string(AccountHttpServer::kMaxBodyBytes + 1, ' '),
                            "application/json");
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->status, 413);

    auto wrongVerb = client.Get("/quorvane_auth.email");
    ASSERT_TRUE(wrongVerb);
    EXPECT_NE(wrongVerb->status, 200);
    server.stop();
}

// A stop that comes before the serving threads are up still stops them (the test would hang
// otherwise), and the port answers no more.
TEST_F(AccountHttpTest, StopsEvenWhenStoppedRightAfterStarting) {
    // How far the serving threads have got when stop is called differs from run to run, so several
    // attempts give the race more chances to show.
    for (int attempt = 0; attempt < 5; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        AccountHttpServer server(*m_service);
        const int port = server.bind("127.0.0.1", 0);
        ASSERT_GT(port, 0);
        server.start();
        server.stop();
        httplib::Client client("127.0.0.1", port);
        client.set_connection_timeout(2, 0);
        client.set_read_timeout(2, 0);
        EXPECT_FALSE(client.Post("/quorvane_auth.status", R"({"method":"getUserInfo"})", "application/json"))
            << "a stopped server answered";
    }
}

} // namespace
} // namespace quorvane::account_server

namespace quorvane::account_server {
namespace {

TEST_F(AccountHttpTest, ReleasesItsPortWhenDestroyedWithoutServing) {
    int port = 0;
    {
        AccountHttpServer server(*m_service);
        port = server.bind("127.0.0.1", 0);
    }
    // A refused connection and a read timeout both give a false result, so the elapsed time tells
    // them apart. If the port were still listening, the system could accept the connection and the
    // client would wait out its 2 second read timeout, well past the 1 second allowed below.
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(2, 0);
    client.set_read_timeout(2, 0);
    const auto started = std::chrono::steady_clock::now();
    auto result = client.Post("/quorvane_auth.status", R"({"method":"getUserInfo"})", "application/json");
    EXPECT_FALSE(result);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1)) << "refused at once";
}

} // namespace
} // namespace quorvane::account_server

namespace quorvane::account_server {
namespace {

TEST_F(AccountHttpTest, ABodyDeclaredTooLargeIsRefusedBeforeItIsRead) {
    auto limits = AccountHttpServer::defaultLimits();
    limits.headerDeadline = std::chrono::seconds(1);
    limits.bodyDeadline = std::chrono::seconds(1);
    AccountHttpServer server(*m_service, {}, limits);
    const int port = server.bind("127.0.0.1", 0);
    server.start();

    testing::RawSocket peer(port);
    // Declares 1000000000 bytes but sends only 10, so a server that waited for the whole body
    // could not answer 413. The status shows that the declared length decided it.
    ASSERT_TRUE(peer.send("POST /quorvane_auth.email HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                          "Content-Type: application/json\r\nContent-Length: 1000000000\r\n\r\n{\"method\":"));
    const auto started = std::chrono::steady_clock::now();
    const std::string answer = peer.read(std::chrono::seconds(5), "\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));

    // A peer that stops halfway through its body is let go at the body deadline, and normal callers
    // are served meanwhile.
    testing::RawSocket stalled(port);
    ASSERT_TRUE(stalled.send("POST /quorvane_auth.email HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                             "Content-Length: 100\r\n\r\n{\"method\":"));
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(2, 0);
    auto ok = client.Post("/quorvane_auth.email", R"({"method":"initiatePasswordReset","email":"ada@example.com"})",
                          "application/json");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    // 90 of the 100 declared bytes never arrive. The body deadline is 1 second, so waiting up to 3
    // leaves room for the 408.
    EXPECT_EQ(stalled.read(std::chrono::seconds(3), "\r\n\r\n").rfind("HTTP/1.1 408", 0), 0u);
    server.stop();
}

TEST_F(AccountHttpTest, ConcurrentWrongPasswordsOverHttpAreLockedOutAfterTheLimit) {
    AccountHttpServer server(*m_service);
    const int port = server.bind("127.0.0.1", 0);
    server.start();
    constexpr int kAttempts = 40;
    // Sized before the threads start, so each thread writes its own element and the vector never
    // reallocates under them.
    std::vector<std::string> bodies(kAttempts);
    std::vector<std::thread> threads;
    for (int i = 0; i < kAttempts; ++i)
        threads.emplace_back([&, i] {
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(10, 0);
            auto r = client.Post("/quorvane_auth.email",
                                 R"({"method":"authenticate","email":"ada@example.com","password":"wrong-)" +
                                     std::to_string(i) + "\"}",
                                 "application/json");
            bodies[i] = r ? r->body : "no answer";
        });
    for (auto& t : threads)
        t.join();
    int invalid = 0;
    int locked = 0;
    for (const auto& body : bodies) {
        // A reply with neither reason, such as "no answer", adds to neither count and so makes the
        // sum below fall short of 40. With five passwords evaluated, the other 35 must be reported
        // as locked.
        invalid += body.find("\"failReason\":0") != std::string::npos;
        locked += body.find("\"failReason\":3") != std::string::npos;
    }
    EXPECT_LE(invalid, 5);
    EXPECT_EQ(invalid + locked, kAttempts);
    server.stop();
}

} // namespace
} // namespace quorvane::account_server
