/*
 * Tests AccountService directly: account creation by mailed code, sign-in and its keys, lockout,
 * password reset, the mailing list, and what is kept on disk. The fixture gives the service a
 * clock, a log and an outbox that the tests control. A test typically makes a request, reads the
 * code from the message written to the outbox, and passes it back to the service. Time passes only
 * when a test moves m_now, so expiry and lockout are checked without waiting. Some tests destroy
 * the service and build it again on the same directory to see what survives.
 */
#include "account_dev_server/account_service.h"

#include <QDir>
#include <QTemporaryDir>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace quorvane::account_server {
namespace {

using namespace std::chrono_literals;

// Reads the whole file unchanged. A file that cannot be opened gives an empty string, not an
// error, so a check that some text is absent would pass on it.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class AccountServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_root = m_dir.path().toStdString();
        m_service = std::make_unique<AccountService>(options());
    }

    // Called again whenever a test rebuilds the service, so the new one opens the same database
    // and outbox. The clock and log callbacks go through this fixture, which means that changing
    // m_now takes effect at the service's next look at the time.
    ServiceOptions options() {
        ServiceOptions o;
        o.databaseFile = m_root / "accounts.db";
        o.outboxDir = m_root / "outbox";
        o.hashOpsLimit = 1;
        o.hashMemLimit = 8192;
        o.clock = [this] { return m_now; };
        o.log = [this](const std::string& line) { m_log.push_back(line); };
        return o;
    }

    // Directory order is unspecified, so the paths are sorted; latestCode relies on that order.
    // The directory must already exist, because the iterator throws otherwise, and
    // BadAccountRequestsAreRefused calls this when no message has been written.
    std::vector<std::filesystem::path> outbox() const {
        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::directory_iterator(m_root / "outbox"))
            if (e.path().extension() == ".txt")
                files.push_back(e.path());
        std::sort(files.begin(), files.end());
        return files;
    }

    // The code in the newest message to `email`.
    std::string latestCode(const std::string& email) const {
        std::string code;
        // Goes through the messages in name order and lets each match replace the one before, so
        // the last match wins. The result is empty if there is no message to the address.
        for (const auto& f : outbox()) {
            const std::string text = readFile(f);
            const auto at = text.find("code is: ");
            // The line break after the address keeps a longer address with the same beginning from
            // matching. The comparison is exact, so callers pass the address in its trimmed,
            // lower-case form.
            if (text.rfind("To: " + email + "\n", 0) != 0 || at == std::string::npos)
                continue;
            // Without this the digits of an earlier message would stay in front of the newer ones.
            code.clear();
            // "code is: " is 9 characters long, so the digits start at at + 9 and end at the first
            // character that is not a digit. The cast is needed because isdigit is undefined for
            // negative char values.
            for (size_t i = at + 9; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
                code.push_back(text[i]);
        }
        return code;
    }

    // Goes through the whole mailed-code procedure, and returns nothing if either step is refused.
    // The user name is "Ada" whatever the address.
    std::optional<Account> registerAccount(const std::string& email, const std::string& password) {
        if (!m_service->createAccountRequest("Ada", email, password))
            return std::nullopt;
        return m_service->createAccount(email, latestCode(email));
    }

    QTemporaryDir m_dir;
    std::filesystem::path m_root;
    // A fixed start, 24 * 365 * 54 = 473040 hours after the clock's epoch, so that times such as
    // an account's creation can be compared exactly.
    TimePoint m_now = TimePoint(std::chrono::hours(24 * 365 * 54));
    std::vector<std::string> m_log;
    // Declared last and so destroyed first, while the clock and log its callbacks use, and the
    // directory holding its database, still exist.
    std::unique_ptr<AccountService> m_service;
};

TEST_F(AccountServiceTest, AccountCreationMailsASingleUseCode) {
    ASSERT_TRUE(m_service->createAccountRequest("  Ada  ", "Ada@Example.com", "password1"));
    const auto files = outbox();
    ASSERT_EQ(files.size(), 1u);
    const std::string code = latestCode("ada@example.com");
    ASSERT_EQ(code.size(), 8u);
    // The console names the file but never shows the code.
    ASSERT_EQ(m_log.size(), 1u);
    EXPECT_NE(m_log[0].find(files[0].filename().string()), std::string::npos);
    EXPECT_EQ(m_log[0].find(code), std::string::npos);

    // The wrong code is chosen to differ from the real one, whatever that is. One wrong try must
    // not use up the code, since the next call succeeds with it.
    EXPECT_FALSE(m_service->createAccount("ada@example.com", code == "00000000" ? "00000001" : "00000000"));
    const auto account = m_service->createAccount("ADA@example.com ", code);
    ASSERT_TRUE(account);
    EXPECT_EQ(account->email, "ada@example.com");
    EXPECT_EQ(account->userIdentifier, "ada@example.com");
    EXPECT_EQ(account->userName, "Ada");
    EXPECT_FALSE(account->blocked);
    EXPECT_EQ(account->created, m_now);

    EXPECT_FALSE(m_service->createAccount("ada@example.com", code)) << "a code works once";
    EXPECT_FALSE(m_service->createAccountRequest("Ada", "ada@example.com", "password1")) << "address taken";
}

TEST_F(AccountServiceTest, AccountCodeExpires) {
    ASSERT_TRUE(m_service->createAccountRequest("Ada", "ada@example.com", "password1"));
    const std::string code = latestCode("ada@example.com");
    // The clock stands at exactly 15 minutes after the request, so the limit itself already counts
    // as expired.
    m_now += 15min;
    EXPECT_FALSE(m_service->createAccount("ada@example.com", code));
}

TEST_F(AccountServiceTest, AccountCodeDiesAfterTooManyWrongTries) {
    ASSERT_TRUE(m_service->createAccountRequest("Ada", "ada@example.com", "password1"));
    const std::string code = latestCode("ada@example.com");
    const std::string wrong = code == "11111111" ? "22222222" : "11111111";
    // Five wrong tries use up the code, so the sixth call fails although its code is right.
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(m_service->createAccount("ada@example.com", wrong));
    EXPECT_FALSE(m_service->createAccount("ada@example.com", code));
}

TEST_F(AccountServiceTest, NewRequestReplacesTheEarlierCode) {
    ASSERT_TRUE(m_service->createAccountRequest("Ada", "ada@example.com", "password1"));
    const std::string first = latestCode("ada@example.com");
    m_now += 1s;
    ASSERT_TRUE(m_service->createAccountRequest("Ada", "ada@example.com", "password2"));
    const std::string second = latestCode("ada@example.com");
    // Two random codes can be equal, if rarely. The first would then be valid and would use up the
    // second request, so the check is skipped in that case.
    if (first != second) {
        EXPECT_FALSE(m_service->createAccount("ada@example.com", first));
    }
    ASSERT_TRUE(m_service->createAccount("ada@example.com", second));
    // The account gets the password of the request that was confirmed, not that of the replaced
    // one.
    EXPECT_TRUE(m_service->authenticate("ada@example.com", "password2", "127.0.0.1").account);
}

TEST_F(AccountServiceTest, BadAccountRequestsAreRefused) {
    struct Case {
        const char* name;
        std::string userName, email, password;
    };
    // Each row breaks one rule and keeps the other fields acceptable, so a refusal points to that
    // rule. "passwor" has 7 characters.
    const std::vector<Case> cases = {
        {"empty name", "", "a@example.com", "password1"},
        {"blank name", "   ", "a@example.com", "password1"},
        {"no at sign", "Ada", "example.com", "password1"},
        {"two at signs", "Ada", "a@b@example.com", "password1"},
        {"space inside", "Ada", "a b@example.com", "password1"},
        {"empty local part", "Ada", "@example.com", "password1"},
        {"short password", "Ada", "a@example.com", "passwor"},
        {"huge password", "Ada", "a@example.com", std::string(2000, 'x')},
        {"huge name", std::string(300, 'n'), "a@example.com", "password1"},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(m_service->createAccountRequest(c.userName, c.email, c.password)) << c.name;
    // A refused request must not send mail either.
    EXPECT_TRUE(outbox().empty());
}

TEST_F(AccountServiceTest, PasswordsAndKeysAreNotStoredInTheClear) {
    ASSERT_TRUE(registerAccount("ada@example.com", "correct horse battery"));
    const auto signIn = m_service->authenticate("ada@example.com", "correct horse battery", "127.0.0.1");
    ASSERT_TRUE(signIn.account);
    m_service.reset(); // closes the database
    const std::string db = readFile(m_root / "accounts.db");
    EXPECT_EQ(db.find("correct horse battery"), std::string::npos);
    EXPECT_EQ(db.find(signIn.key), std::string::npos);
    // Finding the hash also shows that the database was really read; an empty string would have
    // passed the two checks above.
    EXPECT_NE(db.find("$argon2id$"), std::string::npos);
}

TEST_F(AccountServiceTest, SignInIssuesAKeyThatNamesTheAccount) {
    const auto account = registerAccount("ada@example.com", "password1");
    ASSERT_TRUE(account);
    const auto result = m_service->authenticate(" ADA@example.com", "password1", "127.0.0.1");
    ASSERT_TRUE(result.account);
    EXPECT_FALSE(result.failReason);
    EXPECT_GT(result.keyId, 0);
    EXPECT_GE(result.key.size(), 40u);
    // Callers present a key as its id, a colon and the secret, the same text that the HTTP tests
    // put in the Basic header.
    const std::string keyText = std::to_string(result.keyId) + ":" + result.key;
    const auto owner = m_service->accountForKey(keyText);
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->id, account->id);

    // A second sign-in gets its own id and secret instead of sharing the first one's.
    const auto second = m_service->authenticate("ada@example.com", "password1", "127.0.0.1");
    EXPECT_NE(second.keyId, result.keyId);
    EXPECT_NE(second.key, result.key);
}

TEST_F(AccountServiceTest, MalformedOrForeignKeysNameNobody) {
    ASSERT_TRUE(registerAccount("ada@example.com", "password1"));
    const auto result = m_service->authenticate("ada@example.com", "password1", "127.0.0.1");
    const std::string id = std::to_string(result.keyId);
    // Covers missing parts, ids that are not positive numbers, a secret one character too long or
    // too short, and the right secret under another id. The id of twenty nines does not fit in 64
    // bits, so parsing must refuse it instead of wrapping to some other number.
    for (const std::string& key :
         {std::string(), std::string(":"), id, id + ":", ":" + result.key, "abc:" + result.key,
          "0:" + result.key, "-1:" + result.key, "99999999999999999999:" + result.key,
          id + ":" + result.key + "x", id + ":" + result.key.substr(1),
          std::to_string(result.keyId + 1) + ":" + result.key})
        EXPECT_FALSE(m_service->accountForKey(key)) << key;
}

TEST_F(AccountServiceTest, WrongCredentialsAndLockout) {
    ASSERT_TRUE(registerAccount("ada@example.com", "password1"));
    // An unknown address gets the same reason as a wrong password, so the answer does not tell
    // whether an account exists.
    EXPECT_EQ(m_service->authenticate("nobody@example.com", "password1", "127.0.0.1").failReason,
              FailReason::invalidCredentials);
    // All five failures are still reported as wrong credentials; the lock shows only from the
    // sixth attempt on.
    for (int i = 0; i < 5; ++i) {
        const auto r = m_service->authenticate("ada@example.com", "wrong-password", "127.0.0.1");
        EXPECT_FALSE(r.account);
        EXPECT_EQ(r.failReason, FailReason::invalidCredentials) << i;
    }
    // Locked: even the right password is refused while the failures are recent.
    const auto locked = m_service->authenticate("ada@example.com", "password1", "127.0.0.1");
    EXPECT_FALSE(locked.account);
    EXPECT_EQ(locked.failReason, FailReason::tooManyFailedAttempts);
    // Other addresses are not affected.
    ASSERT_TRUE(registerAccount("bob@example.com", "password2"));
    EXPECT_TRUE(m_service->authenticate("bob@example.com", "password2", "127.0.0.1").account);

    // The failures happened at one moment of the test clock, so this step puts them all outside
    // the 5 minute window together.
    m_now += 5min + 1s;
    EXPECT_TRUE(m_service->authenticate("ada@example.com", "password1", "127.0.0.1").account);
}

TEST_F(AccountServiceTest, BlockedAccountsCannotSignInOrUseTheirKeys) {
    ASSERT_TRUE(registerAccount("ada@example.com", "password1"));
    const auto before = m_service->authenticate("ada@example.com", "password1", "127.0.0.1");
    m_service->setBlocked("ada@example.com", true);
    const auto r = m_service->authenticate("ada@example.com", "password1", "127.0.0.1");
    EXPECT_FALSE(r.account);
    EXPECT_EQ(r.failReason, FailReason::blocked);
    EXPECT_EQ(m_service->authenticate("ada@example.com", "wrong-password", "127.0.0.1").failReason,
              FailReason::invalidCredentials)
        << "a wrong password does not reveal the block";
    // The key was issued before the block, so the block has to be checked when a key is used and
    // not only at sign-in.
    EXPECT_FALSE(m_service->accountForKey(std::to_string(before.keyId) + ":" + before.key));
}

TEST_F(AccountServiceTest, PasswordResetWithASingleUseExpiringCode) {
    ASSERT_TRUE(registerAccount("ada@example.com", "password1"));
    const auto signedIn = m_service->authenticate("ada@example.com", "password1", "127.0.0.1");
    const std::string oldKey = std::to_string(signedIn.keyId) + ":" + signedIn.key;

    EXPECT_FALSE(m_service->initiatePasswordReset("nobody@example.com"));
    ASSERT_TRUE(m_service->initiatePasswordReset("Ada@Example.com"));
    const std::string code = latestCode("ada@example.com");
    ASSERT_EQ(code.size(), 8u);
    // A new password that is too short is refused without using up the code, as the next call
    // shows.
    EXPECT_FALSE(m_service->resetPassword(code, "short", "127.0.0.1"));
    ASSERT_TRUE(m_service->resetPassword(code, "new-password", "127.0.0.1"));
    EXPECT_FALSE(m_service->resetPassword(code, "other-password", "127.0.0.1")) << "a code works once";

    EXPECT_FALSE(m_service->authenticate("ada@example.com", "password1", "127.0.0.1").account);
    EXPECT_TRUE(m_service->authenticate("ada@example.com", "new-password", "127.0.0.1").account);
    EXPECT_FALSE(m_service->accountForKey(oldKey)) << "earlier devices are signed out";

    ASSERT_TRUE(m_service->initiatePasswordReset("ada@example.com"));
    const std::string late = latestCode("ada@example.com");
    // Reset codes expire like account codes, at exactly 15 minutes.
    m_now += 15min;
    EXPECT_FALSE(m_service->resetPassword(late, "newer-password", "127.0.0.1"));
}

TEST_F(AccountServiceTest, GuessingResetCodesIsLimitedPerClientAddress) {
    ASSERT_TRUE(registerAccount("ada@example.com", "password1"));
    ASSERT_TRUE(m_service->initiatePasswordReset("ada@example.com"));
    const std::string code = latestCode("ada@example.com");
    const std::string wrong = code == "11111111" ? "22222222" : "11111111";
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(m_service->resetPassword(wrong, "new-password", "10.1.1.1"));
    EXPECT_FALSE(m_service->resetPassword(code, "new-password", "10.1.1.1"));
    EXPECT_TRUE(m_service->resetPassword(code, "new-password", "127.0.0.1"));
}

TEST_F(AccountServiceTest, SignOutAndMailingList) {
    ASSERT_TRUE(registerAccount("ada@example.com", "password1"));
    const auto r = m_service->authenticate("ada@example.com", "password1", "127.0.0.1");
    const std::string key = std::to_string(r.keyId) + ":" + r.key;

    EXPECT_FALSE(m_service->joinMailingList("1:nope"));
    EXPECT_FALSE(m_service->isOnMailingList("ada@example.com"));
    EXPECT_TRUE(m_service->joinMailingList(key));
    EXPECT_TRUE(m_service->joinMailingList(key)) << "joining twice is harmless";
    EXPECT_TRUE(m_service->isOnMailingList("ada@example.com"));

    // Text that is not a key is ignored and leaves the real key working. Signing out the same key
    // twice, as below, is no error either.
    m_service->signOutDevice("garbage");
    EXPECT_TRUE(m_service->accountForKey(key));
    m_service->signOutDevice(key);
    EXPECT_FALSE(m_service->accountForKey(key));
    m_service->signOutDevice(key);
}

TEST_F(AccountServiceTest, AccountsSurviveARestart) {
    ASSERT_TRUE(registerAccount("ada@example.com", "password1"));
    // The old service is destroyed first, so that it has closed the database before the new one
    // opens it.
    m_service.reset();
    m_service = std::make_unique<AccountService>(options());
    EXPECT_TRUE(m_service->authenticate("ada@example.com", "password1", "127.0.0.1").account);
    EXPECT_FALSE(m_service->createAccountDirectly("Ada", "ada@example.com", "password1"));
    EXPECT_TRUE(m_service->createAccountDirectly("Demo", "demo@example.com", "password9"));
    EXPECT_TRUE(m_service->authenticate("demo@example.com", "password9", "127.0.0.1").account);
}

TEST(AccountServiceEmail, Normalisation) {
    struct Case {
        std::string in;
        std::optional<std::string> out;
    };
    // A domain without a dot is accepted, as "a@b" shows, while a local part of 65 characters, an
    // overlong domain and a control character are not. The escape \x01 ends at the at sign, which
    // is not a hex digit.
    const std::vector<Case> cases = {
        {" Ada@Example.COM ", "ada@example.com"},
        {"a@b", "a@b"},
        {"", std::nullopt},
        {"ada", std::nullopt},
        {"ada@", std::nullopt},
        {std::string(65, 'a') + "@example.com", std::nullopt},
        {"a@" + std::string(260, 'b'), std::nullopt},
        {"a\x01@example.com", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AccountService::normaliseEmail(c.in), c.out) << c.in;
}

} // namespace
} // namespace quorvane::account_server

namespace quorvane::account_server {
namespace {

// The clock stands still, so no failure grows old during the burst. Checking the limit first and
// counting the failure only after the slow hash would let many threads through at once.
TEST_F(AccountServiceTest, ABurstOfConcurrentWrongPasswordsGetsNoMoreEvaluationsThanTheLimit) {
    ASSERT_TRUE(m_service->createAccountDirectly("Ada", "ada@example.com", "password1"));
    constexpr int kAttempts = 40;
    std::vector<std::optional<FailReason>> reasons(kAttempts);
    std::vector<std::thread> threads;
    for (int i = 0; i < kAttempts; ++i)
        threads.emplace_back([&, i] {
            reasons[i] = m_service->authenticate("ada@example.com", "wrong-" + std::to_string(i), "10.0.0.1")
                             .failReason;
        });
    for (auto& t : threads)
        t.join();
    const auto evaluated = std::count(reasons.begin(), reasons.end(), FailReason::invalidCredentials);
    const auto refused = std::count(reasons.begin(), reasons.end(), FailReason::tooManyFailedAttempts);
    EXPECT_LE(evaluated, 5);
    // Guards against a service that meets the upper limit by refusing everyone.
    EXPECT_GE(evaluated, 1);
    EXPECT_EQ(evaluated + refused, kAttempts);
    // The account is locked now, for the right password too.
    EXPECT_EQ(m_service->authenticate("ada@example.com", "password1", "10.0.0.1").failReason,
              FailReason::tooManyFailedAttempts);
}

TEST_F(AccountServiceTest, ConcurrentSignInsOfDifferentAccountsDoNotLockEachOtherOut) {
    // Six sign-ins come from one client address, one more than the five failures that lock an
    // account, so attempts counted across accounts or per address with that limit could refuse one
    // of them.
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(m_service->createAccountDirectly("U", "u" + std::to_string(i) + "@example.com", "password1"));
    std::vector<std::thread> threads;
    std::vector<bool> signedIn(6);
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&, i] {
            signedIn[i] =
                m_service->authenticate("u" + std::to_string(i) + "@example.com", "password1", "10.0.0.1").account.has_value();
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(std::count(signedIn.begin(), signedIn.end(), true), 6);
}

TEST_F(AccountServiceTest, TheDatabaseAndTheCodeKeyBesideItAreReadableByTheOwnerOnly) {
    const auto database = m_root / "accounts.db";
    const auto key = AccountService::codeKeyFile(database);
    EXPECT_EQ(key, m_root / "accounts.db.code-key");
    for (const auto& file : {database, key}) {
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0) << file;
        // The mask drops the file type bits and leaves the permissions; 0600 is read and write for
        // the owner and nothing for others.
        EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
    }
    EXPECT_EQ(std::filesystem::file_size(key), 32u);
}

TEST_F(AccountServiceTest, PendingCodesCannotBeCheckedWithoutTheKeyKeptOutsideTheDatabase) {
    // The database alone (as a copy would be) no longer confirms a code once its key is gone; with
    // the key the same code still works.
    ASSERT_TRUE(m_service->createAccountRequest("Ada", "ada@example.com", "password1"));
    // Bob's code is left unused while the key is away, so the last check does not depend on what
    // the failed try did to Ada's request.
    ASSERT_TRUE(m_service->createAccountRequest("Bob", "bob@example.com", "password1"));
    const std::string adaCode = latestCode("ada@example.com");
    const std::string bobCode = latestCode("bob@example.com");
    m_service.reset();

    const auto key = AccountService::codeKeyFile(m_root / "accounts.db");
    const std::string keyBytes = readFile(key);
    // An empty key would be found at position 0, so this also fails if the key could not be read.
    EXPECT_EQ(readFile(m_root / "accounts.db").find(keyBytes), std::string::npos);
    std::filesystem::rename(key, m_root / "elsewhere");
    m_service = std::make_unique<AccountService>(options());
    EXPECT_FALSE(m_service->createAccount("ada@example.com", adaCode)) << "checked without the key";

    m_service.reset();
    // The rename replaces a file already at that path, so the old key comes back even if the
    // service made a new one in the meantime.
    std::filesystem::rename(m_root / "elsewhere", key);
    m_service = std::make_unique<AccountService>(options());
    EXPECT_TRUE(m_service->createAccount("bob@example.com", bobCode));
}

} // namespace
} // namespace quorvane::account_server
