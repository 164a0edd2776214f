/*
 * Runs sign-in, restart, sign-out, account creation and password reset from the controller and
 * session manager down to the HTTP requests, then looks at what each step left in the credential
 * store, the preferences and the service. SessionTest talks to the local account service;
 * ScriptedSessionTest swaps in a server with canned answers, to try malformed replies and to read
 * the requests as sent. A user restored from the preferences appears after initialize(), which
 * then asks the service to confirm it. Since signIn() returns before everything is stored, tests
 * wait for a notification before they read the preferences.
 */
#include "http_test_server.h"
#include "gui_client/protocol.h"
#include "session_fixture.h"

#include <QRegularExpression>

namespace quorvane::gui_client {
namespace {

using test_support::run;
using test_support::SessionFixture;
using test_support::waitUntil;

class SessionTest : public SessionFixture {
protected:
    // Signs Ada in through the controller and waits until the session has stored everything.
    std::optional<auth_client::UserInfo> signInAda() {
        auto user = run(m_controller->signIn("ada@example.com", "password1"));
        if (user) {
            EXPECT_TRUE(waitUntil([this] { return m_notifications > 0; }));
        }
        return user;
    }

    // Stores a signed-in user as an earlier run would have left it.
    void storeUser(const auth_client::UserInfo& user, qint64 version = 2) {
        // A failed ASSERT here leaves only this helper, and the calling test goes on. Version 2 is
        // the one sign-in itself writes, so the default gives a record that initialize() accepts.
        ASSERT_TRUE(run(m_prefs->setInt(QString::fromLatin1(kVersionKey), version)));
        ASSERT_TRUE(run(
            m_prefs->setString(QString::fromLatin1(kUserKey),
                               QString::fromStdString(serialization::SerializationManager::encode(user)))));
    }

    auth_client::UserInfo ada() const {
        auth_client::UserInfo user;
        user.id = 1;
        user.userIdentifier = "ada@example.com";
        user.userName = "Ada";
        user.email = "ada@example.com";
        return user;
    }
};

TEST_F(SessionTest, SignInKeepsTheKeyInTheCredentialStoreAndTheUserInThePreferences) {
    const auto user = run(m_controller->signIn("ada@example.com", "password1"));
    ASSERT_TRUE(user);
    EXPECT_EQ(user->email, "ada@example.com");
    // The session holds the user as soon as signIn returns.
    ASSERT_TRUE(m_session->isSignedIn());
    EXPECT_EQ(m_session->currentUser(), user);
    // Without this wait the checks of the preferences below could run before the user has been
    // written.
    ASSERT_TRUE(waitUntil([this] { return m_notifications > 0; }));

    const auto keyText = run(m_credentials->read(QString::fromLatin1(kKeyEntry)));
    ASSERT_TRUE(keyText);
    // The key text is a numeric id, a colon and the secret, as in "42:K".
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]+:.+$")).match(*keyText).hasMatch())
        << keyText->toStdString();
    EXPECT_TRUE(m_service->accountForKey(keyText->toStdString())) << "the stored key is the issued one";
    EXPECT_EQ(run(m_prefs->getInt(QString::fromLatin1(kVersionKey))), 2);
    const auto storedUser = run(m_prefs->getString(QString::fromLatin1(kUserKey)));
    ASSERT_TRUE(storedUser);
    EXPECT_EQ(Protocol::instance().decode<auth_client::UserInfo>(storedUser->toStdString()), *user);
    EXPECT_EQ(run(m_prefs->getString(QString::fromLatin1(kKeyEntry))), std::nullopt);

    // Later calls carry the key.
    EXPECT_EQ(run(m_client->modules.auth.status.getUserInfo()), user);
    run(m_client->mailingList.join());
    EXPECT_TRUE(m_service->isOnMailingList("ada@example.com"));
}

TEST_F(SessionTest, SessionSurvivesARestart) {
    ASSERT_TRUE(signInAda());
    connect(m_server->baseUrl());
    // Building the session manager restores nothing by itself; the stored user shows up through
    // initialize().
    EXPECT_FALSE(m_session->isSignedIn());
    EXPECT_TRUE(run(m_session->initialize()));
    ASSERT_TRUE(m_session->isSignedIn());
    EXPECT_EQ(m_session->currentUser()->email, "ada@example.com");
    EXPECT_GE(m_notifications, 1);
}

TEST_F(SessionTest, KeyLeftInThePreferencesIsUsedAndMoved) {
    // Only a key is planted, no user, so the signed-in user below has to come from the service.
    // SetUp built the key store before this write, which means the key must be read on demand and
    // not at construction.
    const std::string key = issueKey();
    ASSERT_TRUE(run(m_prefs->setString(QString::fromLatin1(kKeyEntry), QString::fromStdString(key))));
    EXPECT_TRUE(run(m_session->initialize()));
    ASSERT_TRUE(m_session->isSignedIn()) << "the first call used the key from the preferences";
    EXPECT_EQ(run(m_credentials->read(QString::fromLatin1(kKeyEntry))), QString::fromStdString(key));
    EXPECT_EQ(run(m_prefs->getString(QString::fromLatin1(kKeyEntry))), std::nullopt);
}

TEST_F(SessionTest, RejectedKeySignsOutButKeepsTheKey) {
    storeUser(ada());
    // The service knows no such key, although the text has the usual shape of id, colon and
    // secret.
    run(m_credentials->write(QString::fromLatin1(kKeyEntry), QStringLiteral("99:not-a-valid-key")));
    // True although the user ends up signed out: the service did answer, and its answer was that
    // nobody is signed in. An unreachable service gives false instead.
    EXPECT_TRUE(run(m_session->initialize()));
    EXPECT_FALSE(m_session->isSignedIn());
    EXPECT_EQ(run(m_prefs->getString(QString::fromLatin1(kUserKey))), std::nullopt);
    // Only the user record is cleared; the version number stays at 2.
    EXPECT_EQ(run(m_prefs->getInt(QString::fromLatin1(kVersionKey))), 2);
    EXPECT_EQ(run(m_credentials->read(QString::fromLatin1(kKeyEntry))), QStringLiteral("99:not-a-valid-key"));
    EXPECT_GE(m_notifications, 2) << "restored, then refreshed";
}

TEST_F(SessionTest, UnreachableServiceKeepsTheRestoredUser) {
    storeUser(ada());
    connect(deadUrl());
    // False reports that the refresh failed. A connection failure says nothing about the key, so
    // the restored user must not be dropped for it.
    EXPECT_FALSE(run(m_session->initialize()));
    ASSERT_TRUE(m_session->isSignedIn());
    EXPECT_EQ(m_session->currentUser(), ada());
    EXPECT_TRUE(run(m_prefs->getString(QString::fromLatin1(kUserKey))));
}

TEST_F(SessionTest, StoredUserOfAnotherVersionOrUnreadableIsIgnored) {
    // With a service that answers, the refresh could sign the user out and hide a wrongly accepted
    // record; with a dead address the result depends on the restore alone.
    connect(deadUrl());
    // The record itself is readable here, so its version is the sole reason to ignore it. The
    // second half turns this round: the right version with JSON that is cut off.
    storeUser(ada(), 1);
    run(m_session->initialize());
    EXPECT_FALSE(m_session->isSignedIn());

    ASSERT_TRUE(run(m_prefs->setInt(QString::fromLatin1(kVersionKey), 2)));
    ASSERT_TRUE(run(m_prefs->setString(QString::fromLatin1(kUserKey), QStringLiteral("{\"id\":"))));
    run(m_session->initialize());
    EXPECT_FALSE(m_session->isSignedIn());
}

TEST_F(SessionTest, SignOutForgetsUserAndKeyEverywhere) {
    ASSERT_TRUE(signInAda());
    // Read before signing out, since the entry is gone afterwards and the text is needed to ask
    // the service about it.
    const auto keyText = run(m_credentials->read(QString::fromLatin1(kKeyEntry)));
    ASSERT_TRUE(keyText);
    const int before = m_notifications;
    EXPECT_TRUE(run(m_session->signOutDevice()));
    EXPECT_FALSE(m_session->isSignedIn());
    EXPECT_GT(m_notifications, before);
    EXPECT_EQ(run(m_credentials->read(QString::fromLatin1(kKeyEntry))), std::nullopt);
    EXPECT_EQ(run(m_prefs->getString(QString::fromLatin1(kUserKey))), std::nullopt);
    EXPECT_FALSE(m_service->accountForKey(keyText->toStdString())) << "the service forgot the key";
    // Asks the key store object too, because a cached key would outlive the deleted entry and go
    // out with later calls.
    EXPECT_EQ(run(m_keyStore->get()), std::nullopt);
}

TEST_F(SessionTest, FailedSignOutStaysSignedIn) {
    ASSERT_TRUE(signInAda());
    // The next run finds the service unreachable: the restored user stays signed in.
    connect(deadUrl());
    EXPECT_FALSE(run(m_session->initialize()));
    ASSERT_TRUE(m_session->isSignedIn());
    // Taken after initialize(), whose restore also notifies; from here on a failed sign-out must
    // notify nobody.
    const int before = m_notifications;
    EXPECT_FALSE(run(m_session->signOutDevice()));
    EXPECT_TRUE(m_session->isSignedIn());
    EXPECT_EQ(m_notifications, before);
    // The key has to survive as well, or the user would look signed in while later calls went out
    // without it.
    EXPECT_TRUE(run(m_credentials->read(QString::fromLatin1(kKeyEntry))));
}

TEST_F(SessionTest, RefusalsAndFailuresBecomeNoneOrFalse) {
    EXPECT_FALSE(run(m_controller->signIn("ada@example.com", "wrong-password")));
    EXPECT_FALSE(run(m_controller->signIn("nobody@example.com", "password1")));
    EXPECT_FALSE(m_session->isSignedIn());

    connect(deadUrl());
    // No request can reach a service from here on, so the codes and passwords are arbitrary. Each
    // controller call must turn the connection error into an empty or false result and not let it
    // escape.
    EXPECT_FALSE(run(m_controller->signIn("ada@example.com", "password1")))
        << "a connection error is a refusal";
    EXPECT_FALSE(run(m_controller->createAccountRequest("Bob", "bob@example.com", "password2")));
    EXPECT_FALSE(run(m_controller->validateAccount("bob@example.com", "12345678")));
    EXPECT_FALSE(run(m_controller->initiatePasswordReset("ada@example.com")));
    EXPECT_FALSE(run(m_controller->resetPassword("12345678", "password2")));
    EXPECT_FALSE(m_session->isSignedIn());
}

TEST_F(SessionTest, RepeatedFailuresLockTheAccount) {
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(run(m_controller->signIn("ada@example.com", "wrong-password")));
    // The password is right this time, so the refusal comes from the five failures before it.
    EXPECT_FALSE(run(m_controller->signIn("ada@example.com", "password1")));
    // The controller reduces a refusal to an empty result, so the reason is visible only by
    // calling the auth module directly.
    const auto response = run(m_client->modules.auth.email.authenticate("ada@example.com", "password1"));
    EXPECT_FALSE(response.success);
    EXPECT_EQ(response.failReason, auth_client::AuthenticationFailReason::tooManyFailedAttempts);
}

TEST_F(SessionTest, AccountCreationWithAMailedCode) {
    EXPECT_TRUE(run(m_controller->createAccountRequest("Bob", "bob@example.com", "password2")));
    const std::string code = latestCode("bob@example.com");
    ASSERT_EQ(code.size(), 8u);
    // Picks a code that is sure to be wrong: "00000000", or "00000001" if that happens to be the
    // mailed one. The next call shows that one wrong try does not use up the real code.
    EXPECT_FALSE(
        run(m_controller->validateAccount("bob@example.com", code == "00000000" ? "00000001" : "00000000")));
    const auto bob = run(m_controller->validateAccount("bob@example.com", code));
    ASSERT_TRUE(bob);
    EXPECT_EQ(bob->userName, "Bob");
    EXPECT_FALSE(run(m_controller->validateAccount("bob@example.com", code))) << "a code works once";
    EXPECT_FALSE(m_session->isSignedIn()) << "creating an account does not sign in";
    EXPECT_TRUE(run(m_controller->signIn("bob@example.com", "password2")));
    // Lets the session finish storing before TearDown takes it apart.
    EXPECT_TRUE(waitUntil([this] { return m_notifications > 0; }));
}

TEST_F(SessionTest, PasswordResetWithAMailedCode) {
    EXPECT_TRUE(run(m_controller->initiatePasswordReset("ada@example.com")));
    const std::string code = latestCode("ada@example.com");
    EXPECT_TRUE(run(m_controller->resetPassword(code, "a-new-password")));
    // The refused second attempt must not change the password either, which is why
    // "a-new-password" still signs in below.
    EXPECT_FALSE(run(m_controller->resetPassword(code, "another-password"))) << "a code works once";
    EXPECT_FALSE(run(m_controller->signIn("ada@example.com", "password1")));
    EXPECT_TRUE(run(m_controller->signIn("ada@example.com", "a-new-password")));
    EXPECT_TRUE(waitUntil([this] { return m_notifications > 0; }));
}

TEST_F(SessionTest, SessionManagerNeedsTheAccountKeyStore) {
    Client withoutStore(m_server->baseUrl(), nullptr);
    // A client may exist without a key store, but a session manager may not. The extra parentheses
    // keep the macro from splitting the braced arguments at their comma.
    EXPECT_THROW((SessionManager{withoutStore.modules.auth, storage()}), std::invalid_argument);
    EXPECT_EQ(run(SessionManager::instance()), m_session.get()) << "a failed construction registers nothing";
}

// Against a scripted server that records what reaches it.
class ScriptedSessionTest : public SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        m_scripted = std::make_unique<quorvane::testing::HttpTestServer>();
        // The base SetUp has already connected to the local account service; this second connect()
        // moves all the objects over to the scripted server.
        connect(m_scripted->baseUrl());
    }
    void TearDown() override {
        // The clients go before the server they talk to. The base TearDown resets the same
        // pointers again, which does nothing once they are null.
        m_controller.reset();
        m_session.reset();
        m_client.reset();
        m_scripted.reset();
        SessionFixture::TearDown();
    }
    std::unique_ptr<quorvane::testing::HttpTestServer> m_scripted;
};

TEST_F(ScriptedSessionTest, SignOutWhenSignedOutCallsNothing) {
    EXPECT_TRUE(run(m_session->signOutDevice()));
    // With nobody signed in there is nothing to revoke, so sign-out succeeds without a request.
    EXPECT_TRUE(m_scripted->requests().empty());
}

TEST_F(ScriptedSessionTest, SuccessWithoutAKeyIsARefusal) {
    const std::string user =
        R"({"userIdentifier":"ada@example.com","created":"2024-01-01T00:00:00.000Z","scopeNames":[],"blocked":false})";
    // In turn: no key, no keyId, no userInfo, success false with all the rest present, an unknown
    // failReason, and a body that is not JSON. A sign-in counts only when success is true and all
    // three parts are there.
    for (const std::string& body :
         {R"({"success":true,"keyId":1,"userInfo":)" + user + "}",
          R"({"success":true,"key":"K","userInfo":)" + user + "}",
          std::string(R"({"success":true,"keyId":1,"key":"K"})"),
          std::string(R"({"success":false,"keyId":1,"key":"K","userInfo":)") + user + "}",
          std::string(R"({"success":false,"failReason":5})"), std::string("not json")}) {
        // The body is captured by copy because the handler stays installed after the loop's
        // strings are gone.
        m_scripted->setHandler([body](const quorvane::testing::RecordedRequest&) {
            return quorvane::testing::CannedResponse{200, body};
        });
        EXPECT_FALSE(run(m_controller->signIn("ada@example.com", "password1"))) << body;
        EXPECT_FALSE(m_session->isSignedIn()) << body;
    }
    const auto requests = m_scripted->requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].path, "/quorvane_auth.email");
    EXPECT_EQ(requests[0].body,
              R"({"email":"ada@example.com","password":"password1","method":"authenticate"})");
    // Only the first request is checked, which was sent before any reply had arrived.
    EXPECT_FALSE(requests[0].hasHeader("authorization")) << "no key yet";
}

TEST_F(ScriptedSessionTest, OperationsSendTheirEndpointMethodAndArgumentsInOrder) {
    // A bare true is a complete reply for the three operations that return a bool; validateAccount
    // expects a user or null, so the handler is changed before it.
    m_scripted->setHandler([](const quorvane::testing::RecordedRequest&) {
        return quorvane::testing::CannedResponse{200, "true"};
    });
    run(m_controller->createAccountRequest("Bob", "bob@example.com", "password2"));
    run(m_controller->initiatePasswordReset("bob@example.com"));
    run(m_controller->resetPassword("12345678", "password3"));
    m_scripted->setHandler([](const quorvane::testing::RecordedRequest&) {
        return quorvane::testing::CannedResponse{200, "null"};
    });
    EXPECT_FALSE(run(m_controller->validateAccount("bob@example.com", "12345678")));
    run(m_client->mailingList.join());
    // run() waits for each call to finish, so the recorded order is the order of the calls above.
    const auto r = m_scripted->requests();
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0].path, "/quorvane_auth.email");
    EXPECT_EQ(
        r[0].body,
        R"({"userName":"Bob","email":"bob@example.com","password":"password2","method":"createAccountRequest"})");
    EXPECT_EQ(r[1].body, R"({"email":"bob@example.com","method":"initiatePasswordReset"})");
    EXPECT_EQ(r[2].body,
              R"({"verificationCode":"12345678","password":"password3","method":"resetPassword"})");
    // The controller's validateAccount goes out under the method name "createAccount", and
    // "method" follows the arguments in each body.
    EXPECT_EQ(r[3].body,
              R"({"email":"bob@example.com","verificationCode":"12345678","method":"createAccount"})");
    EXPECT_EQ(r[4].path, "/mailingList");
    EXPECT_EQ(r[4].body, R"({"method":"join"})");
}

TEST(AccountProtocol, FailReasonOutOfRangeFailsWithTheExactMessage) {
    try {
        Protocol::instance().decode<auth_client::AuthenticationResponse>(
            R"({"success":false,"failReason":5})");
        FAIL() << "decoded";
    } catch (const serialization::ArgumentError& e) {
        EXPECT_STREQ(e.what(), "Value \"5\" cannot be converted to \"AuthenticationFailReason\"");
    }
    // 4 is the last valid reason, so the pair 4 and 5 marks the exact upper limit.
    const auto ok = Protocol::instance().decode<auth_client::AuthenticationResponse>(
        R"({"success":false,"failReason":4})");
    EXPECT_EQ(ok.failReason, auth_client::AuthenticationFailReason::blocked);
    EXPECT_EQ(serialization::toString(auth_client::AuthenticationFailReason::tooManyFailedAttempts),
              "AuthenticationFailReason.tooManyFailedAttempts");
}

TEST(AccountProtocol, ModuleClassNamesDecodeThroughTheAccountClient) {
    // The data has no id, userName or email, so this also shows that a user record decodes without
    // them.
    const auto value = Protocol::instance().decodeWithType(
        R"({"className":"quorvane_auth.UserInfo","data":{"userIdentifier":"a","created":"2024-01-01T00:00:00.000Z","scopeNames":[],"blocked":true}})");
    const auto* user = value.get<auth_client::UserInfo>();
    ASSERT_TRUE(user);
    EXPECT_TRUE(user->blocked);
    EXPECT_EQ(Protocol::instance().decode<std::int64_t>("5"), 5) << "base rules after the module's";
}

} // namespace
} // namespace quorvane::gui_client
