#pragma once

// The local account service's logic: accounts in SQLite, Argon2id password hashes, e-mailed codes
// written to an outbox folder, sign-in with lockout, and keys of which only a hash is stored.
// Thread-safe: the HTTP server calls it from several threads.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorvane::server_common::sqlite {
class Database;
}

namespace quorvane::account_server {

using TimePoint = std::chrono::system_clock::time_point;

// Why a sign-in was refused; the numbers are the wire indices.
enum class FailReason {
    invalidCredentials = 0,
    userCreationDenied = 1,
    internalError = 2,
    tooManyFailedAttempts = 3,
    blocked = 4
};

struct Account {
    int64_t id = 0;
    std::string userIdentifier;
    std::string userName;
    std::string email;
    TimePoint created;
    std::vector<std::string> scopeNames;
    bool blocked = false;
};

struct SignInResult {
    std::optional<Account> account; // set on success
    int64_t keyId = 0;
    std::string key;
    std::optional<FailReason> failReason; // set on refusal
};

struct ServiceOptions {
    std::filesystem::path databaseFile;
    std::filesystem::path outboxDir;

    // How long an e-mailed code stays valid, and how many wrong tries one account code survives.
    std::chrono::seconds codeLifetime{std::chrono::minutes(15)};
    int maxCodeAttempts = 5;
    // Sign-in lockout: this many failures for one address within the window refuse further tries.
    int maxFailedSignIns = 5;
    std::chrono::seconds failedSignInWindow{std::chrono::minutes(5)};
    // Password-reset codes are entered without an address, so wrong codes are limited per client address.
    int maxFailedResetCodes = 10;
    std::chrono::seconds failedResetCodeWindow{std::chrono::minutes(15)};

    // Argon2id cost. The default is libsodium's interactive level; tests lower it to stay quick.
    unsigned long long hashOpsLimit = 2;
    size_t hashMemLimit = size_t(64) * 1024 * 1024;

    std::function<TimePoint()> clock;                 // defaults to the system clock
    std::function<void(const std::string& line)> log; // console diagnostics; never given a secret
};

class AccountService {
public:
    explicit AccountService(ServiceOptions options);
    ~AccountService();
    AccountService(const AccountService&) = delete;
    AccountService& operator=(const AccountService&) = delete;

    // Normalised form of an address (trimmed, ASCII lower case) when it is well formed.
    static std::optional<std::string> normaliseEmail(std::string_view email);

    // Stores a pending account and mails its code. False for bad input or an address already taken.
    bool createAccountRequest(std::string_view userName, std::string_view email, std::string_view password);
    // Turns a pending account into an account when the code matches; single-use, expiring.
    std::optional<Account> createAccount(std::string_view email, std::string_view code);
    // Mails a reset code when the address belongs to an account.
    bool initiatePasswordReset(std::string_view email);
    // Sets a new password for the account whose reset code this is; signs out all its devices.
    bool resetPassword(std::string_view code, std::string_view password, std::string_view clientAddress);

    SignInResult authenticate(std::string_view email, std::string_view password,
                              std::string_view clientAddress);

    // The account of a key text "id:key", when the key is valid.
    std::optional<Account> accountForKey(std::string_view keyText);
    // Invalidates the key; an unknown key is already signed out.
    void signOutDevice(std::string_view keyText);
    // Adds the account of the key to the mailing list; false when the key is not valid.
    bool joinMailingList(std::string_view keyText);

    // Creates a verified account at once (demo set-up). False when the address is taken or input is bad.
    bool createAccountDirectly(std::string_view userName, std::string_view email, std::string_view password);
    void setBlocked(std::string_view email, bool blocked);
    bool isOnMailingList(std::string_view email);

    // Where the key of the pending codes' hashes is kept for a database file: beside it, created
    // readable by its owner only.
    static std::filesystem::path codeKeyFile(const std::filesystem::path& databaseFile);

    static constexpr size_t kMinPasswordLength = 8;
    static constexpr size_t kMaxPasswordLength = 1024;

private:
    TimePoint now() const;
    void log(const std::string& line) const;
    std::optional<Account> loadAccount(int64_t id);
    // Adds a user with an e-mail sign-in, inside the caller's transaction; none when the address is taken.
    std::optional<int64_t> insertAccount(std::string_view userName, const std::string& email, const std::string& hash);
    std::optional<int64_t> userIdForKey(std::string_view keyText);
    void mail(const std::string& to, const std::string& subject, const std::string& body);

    ServiceOptions m_options;
    std::unique_ptr<server_common::sqlite::Database> m_db;
    std::mutex m_mutex;
    std::string m_codeKey;
    // Sign-ins being evaluated per address; they count against the lockout until recorded.
    std::unordered_map<std::string, int64_t> m_signInsInFlight;
    std::string m_dummyHash; // verified against for unknown addresses so that timing does not tell them apart
    uint64_t m_mailSequence = 0;
};

} // namespace quorvane::account_server
