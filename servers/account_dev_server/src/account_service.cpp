/*
 * Keeps accounts, password hashes, sign-in keys and pending codes in one SQLite database and
 * writes outgoing messages as files. An account comes from createAccountRequest followed by
 * createAccount with the mailed code, or from createAccountDirectly; both paths end in
 * insertAccount. A password reset likewise runs from initiatePasswordReset to resetPassword, while
 * authenticate hands out a key that the key-based methods look up again through userIdForKey. The
 * database connection, the mail counter and the table of sign-ins in progress are shared under
 * m_mutex, which is let go while a password is hashed or verified because that is slow by design.
 * Codes and keys reach the database only as hashes.
 */
#include "account_dev_server/account_service.h"

#include "crypto.h"
#include "server_common/sqlite.h"
#include "utf8/utf8.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <unistd.h>
#include <stdexcept>
#include <system_error>

namespace quorvane::account_server {

namespace sqlite = server_common::sqlite;

namespace {

// Eight digits give 100,000,000 possible codes, few enough to try one by one, which is why
// attempts are limited and the stored hash is keyed.
constexpr int kCodeDigits = 8;
constexpr size_t kKeyBytes = 32;
// Counted in code points, not bytes, so a name in a multi-byte script may take up more than 255
// bytes.
constexpr size_t kMaxUserNameLength = 255;

// Runs at each start, so each statement must tolerate objects that already exist; editing a column
// here does not alter a table in an existing database file. create_requests is keyed by email and
// password_resets by user_id, which limits each address or account to one pending code and lets
// INSERT OR REPLACE supersede the old one. AUTOINCREMENT keeps SQLite from reusing the id of a
// deleted auth_keys row, so an old "id:key" text cannot point at a newer key.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS users(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_identifier TEXT NOT NULL UNIQUE,
  user_name TEXT NOT NULL,
  email TEXT NOT NULL UNIQUE,
  created_ms INTEGER NOT NULL,
  blocked INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS email_auth(
  user_id INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  email TEXT NOT NULL UNIQUE,
  hash TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS create_requests(
  email TEXT PRIMARY KEY,
  user_name TEXT NOT NULL,
  hash TEXT NOT NULL,
  code_hash TEXT NOT NULL,
  expires_ms INTEGER NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS password_resets(
  user_id INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  code_hash TEXT NOT NULL,
  expires_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS auth_keys(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  key_hash TEXT NOT NULL,
  created_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS failed_sign_ins(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  email TEXT NOT NULL,
  time_ms INTEGER NOT NULL,
  ip_address TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS failed_sign_ins_by_email ON failed_sign_ins(email, time_ms);
CREATE TABLE IF NOT EXISTS failed_reset_codes(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  ip_address TEXT NOT NULL,
  time_ms INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS failed_reset_codes_by_address ON failed_reset_codes(ip_address, time_ms);
CREATE TABLE IF NOT EXISTS mailing_list(
  user_id INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  joined_ms INTEGER NOT NULL);
)sql";

// The _ms columns hold whole milliseconds since the clock's epoch; the cast drops any finer
// fraction.
int64_t toMillis(TimePoint t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

TimePoint fromMillis(int64_t ms) {
    return TimePoint(std::chrono::milliseconds(ms));
}

int64_t millis(std::chrono::seconds d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// A fixed ASCII set, unaffected by the locale and well defined for negative char values, which
// std::isspace is not. UTF-8 bytes above 0x7F therefore never count as space.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Returns a view into the caller's text, so it must not outlive that text; input of nothing but
// spaces gives an empty view.
std::string_view trim(std::string_view s) {
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// Characters (code points) of well-formed UTF-8 text.
size_t characterCount(std::string_view s) {
    return utf8::codePointCount(s);
}

// The two limits use different units: the minimum counts code points, so that a short password in
// a multi-byte script does not pass on its byte length, while the maximum counts bytes and so
// bounds the input to the hash.
bool acceptablePassword(std::string_view password) {
    const size_t n = characterCount(password);
    return n >= AccountService::kMinPasswordLength && password.size() <= AccountService::kMaxPasswordLength;
}

// "id:key" with a positive decimal id and a non-empty key.
struct KeyParts {
    int64_t id;
    std::string_view key;
};

// Splits "12:abc" into id 12 and key "abc". The colon may stand at index 18 at most, so the id has
// no more than 18 digits and the largest, 999999999999999999, still fits int64_t without an
// overflow check in the loop. An empty id, an empty key, a sign, or an id of zero gives none. The
// key part is a view into the given text and may itself contain colons.
std::optional<KeyParts> splitKey(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon > 18 || colon + 1 >= text.size())
        return std::nullopt;
    int64_t id = 0;
    for (char c : text.substr(0, colon)) {
        if (c < '0' || c > '9')
            return std::nullopt;
        id = id * 10 + (c - '0');
    }
    if (id <= 0)
        return std::nullopt;
    return KeyParts{id, text.substr(colon + 1)};
}

} // namespace

AccountService::AccountService(ServiceOptions options) : m_options(std::move(options)) {
    crypto::ensureInitialised();
    // Times in this class come from this clock, so a caller that supplies its own controls expiry
    // and lockout windows as well as the stored timestamps.
    if (!m_options.clock)
        m_options.clock = [] { return std::chrono::system_clock::now(); };
    std::error_code ec;
    std::filesystem::create_directories(m_options.outboxDir, ec);
    if (ec)
        throw std::runtime_error("cannot create the outbox folder " + m_options.outboxDir.string() + ": " +
                                 ec.message());
    // Messages hold codes: only the owner may read them.
    std::filesystem::permissions(m_options.outboxDir, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ec);
    // An in-memory database has no file to create or protect and no place beside it for a code
    // key, so both cases are told apart here.
    const bool inMemory = m_options.databaseFile.empty() || m_options.databaseFile == ":memory:";
    if (!inMemory) {
        // The database holds password hashes and pending codes: only the owner may read it (SQLite
        // gives its journal files the same permissions).
        const int fd = ::open(m_options.databaseFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            throw std::runtime_error("cannot create the database " + m_options.databaseFile.string() + ": " +
                                     std::strerror(errno));
        ::close(fd);
    }
    m_db = std::make_unique<sqlite::Database>(m_options.databaseFile);
    // SQLite leaves foreign keys off by default and the setting belongs to the connection; without
    // it the ON DELETE CASCADE clauses in the schema have no effect.
    m_db->exec("PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;");
    // Pending codes are stored as keyed hashes; the key lives beside the database, never in it.
    if (inMemory) {
        // 32 random bytes become 43 base64url characters, cut back to 32 because keyedHash accepts
        // a key of exactly kCodeKeyBytes bytes. The key lasts as long as this object, as do the
        // pending codes it protects.
        m_codeKey = crypto::randomToken(crypto::kCodeKeyBytes).substr(0, crypto::kCodeKeyBytes);
    } else {
        m_codeKey = crypto::loadOrCreateCodeKey(codeKeyFile(m_options.databaseFile).string());
    }
    m_db->exec(kSchema);
    // The hash of a random secret nobody keeps. authenticate verifies against it when an address
    // is unknown, so it must be made with the same cost limits as real hashes for both cases to
    // take similar time.
    m_dummyHash =
        crypto::hashPassword(crypto::randomToken(16), {m_options.hashOpsLimit, m_options.hashMemLimit});
}

AccountService::~AccountService() = default;

// Appends to the whole file name instead of replacing the extension: "accounts.db" becomes
// "accounts.db.code-key" in the same folder. Moving the database without this file makes its
// pending codes impossible to match.
std::filesystem::path AccountService::codeKeyFile(const std::filesystem::path& databaseFile) {
    std::filesystem::path file = databaseFile;
    file += ".code-key";
    return file;
}

TimePoint AccountService::now() const {
    return m_options.clock();
}

void AccountService::log(const std::string& line) const {
    if (m_options.log)
        m_options.log(line);
}

std::optional<std::string> AccountService::normaliseEmail(std::string_view email) {
    const std::string_view t = trim(email);
    if (t.size() < 3 || t.size() >= 255)
        return std::nullopt;
    const auto at = t.find('@');
    if (at == std::string_view::npos || at == 0 || at > 64 || at + 1 >= t.size() ||
        t.find('@', at + 1) != std::string_view::npos)
        return std::nullopt;
    std::string out;
    out.reserve(t.size());
    for (char c : t) {
        const auto u = static_cast<unsigned char>(c);
        // Rejects control characters, inner spaces and DEL. This also keeps line breaks out of the
        // "To:" header that mail writes. Bytes from 0x80 up pass unchanged, and only ASCII letters
        // are lowered.
        if (u < 0x21 || u == 0x7F)
            return std::nullopt;
        out.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
    }
    return out;
}

// Callers hold m_mutex, which guards m_mailSequence. The counter separates messages written in the
// same millisecond: the third message of a run might be "1700000000000-3.txt", written first as
// ".1700000000000-3.txt.tmp". Throws when the text cannot be written.
void AccountService::mail(const std::string& to, const std::string& subject, const std::string& body) {
    const std::string name =
        std::to_string(toMillis(now())) + "-" + std::to_string(++m_mailSequence) + ".txt";
    const auto path = m_options.outboxDir / name;
    const auto temp = m_options.outboxDir / ("." + name + ".tmp");
    {
        // The inner scope closes the stream before the rename. Permissions are narrowed before the
        // code is written, and the flush makes a write error show up while it can still be
        // reported.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            throw std::runtime_error("cannot write to the outbox " + m_options.outboxDir.string());
        std::error_code ec;
        std::filesystem::permissions(temp,
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::replace, ec);
        out << "To: " << to << "\nSubject: " << subject << "\n\n" << body;
        out.flush();
        if (!out)
            throw std::runtime_error("cannot write to the outbox " + m_options.outboxDir.string());
    }
    // Both names are in the same folder, so the rename is a single step and a reader waiting for
    // .txt files sees a complete message or none.
    std::filesystem::rename(temp, path);
    log("Mail to " + to + " written to " + path.string());
}

// The caller must hold m_mutex. None means that no user has this id; a blocked account is still
// returned, with its flag set.
std::optional<Account> AccountService::loadAccount(int64_t id) {
    auto st = m_db->prepare(
        "SELECT id, user_identifier, user_name, email, created_ms, blocked FROM users WHERE id = ?");
    st.bind(1, id);
    if (!st.step())
        return std::nullopt;
    Account a;
    a.id = st.int64(0);
    a.userIdentifier = st.text(1);
    a.userName = st.text(2);
    a.email = st.text(3);
    a.created = fromMillis(st.int64(4));
    a.blocked = st.int64(5) != 0;
    return a;
}

// Stores a pending request and mails its code; no row in users exists until createAccount gets
// that code. The password is hashed now, so the request never holds it in plain form. False covers
// both unacceptable input and an address already in use.
bool AccountService::createAccountRequest(std::string_view userName, std::string_view email,
                                          std::string_view password) {
    const std::string_view name = trim(userName);
    const auto address = normaliseEmail(email);
    if (name.empty() || characterCount(name) > kMaxUserNameLength || !address ||
        !acceptablePassword(password))
        return false;
    {
        // Saves the cost of hashing for an address that is already taken. The lock ends with this
        // block, so the answer may be outdated by the time the code is entered; insertAccount
        // checks again.
        std::lock_guard lock(m_mutex);
        auto taken = m_db->prepare("SELECT 1 FROM users WHERE email = ?");
        taken.bind(1, *address);
        if (taken.step())
            return false;
    }
    const std::string hash = crypto::hashPassword(password, {m_options.hashOpsLimit, m_options.hashMemLimit});
    const std::string code = crypto::randomDigits(kCodeDigits);
    const auto expires = now() + m_options.codeLifetime;

    std::lock_guard lock(m_mutex);
    // A repeated request for the same address replaces name, password hash, code and expiry and
    // sets attempts back to 0, so only the latest mailed code works.
    auto st =
        m_db->prepare("INSERT OR REPLACE INTO create_requests(email, user_name, hash, code_hash, expires_ms, "
                      "attempts) VALUES(?, ?, ?, ?, ?, 0)");
    st.bind(1, *address)
        .bind(2, name)
        .bind(3, hash)
        .bind(4, crypto::keyedHash(m_codeKey, code))
        .bind(5, toMillis(expires));
    st.run();
    mail(*address, "Your Quorvane verification code",
         "Your verification code is: " + code +
             "\n\nEnter it in Quorvane Insights to create your account. It " + "expires in " +
             std::to_string(m_options.codeLifetime.count() / 60) + " minutes.\n");
    return true;
}

// Turns a pending request into an account if the code matches. Reading the request, counting a
// wrong code and creating the account happen under one lock and one transaction, so two calls with
// the same code cannot both succeed. None does not tell the caller which check failed.
std::optional<Account> AccountService::createAccount(std::string_view email, std::string_view code) {
    const auto address = normaliseEmail(email);
    if (!address)
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    sqlite::Database::Transaction tx(*m_db);
    auto st = m_db->prepare("SELECT user_name, hash, code_hash, expires_ms, attempts FROM create_requests "
                            "WHERE email = ?");
    st.bind(1, *address);
    if (!st.step())
        return std::nullopt;
    const std::string userName = st.text(0);
    const std::string hash = st.text(1);
    const std::string codeHash = st.text(2);
    const int64_t expires = st.int64(3);
    const int64_t attempts = st.int64(4);

    // Used for an expired request, for one with too many wrong codes, and for one whose code was
    // right, since a code works once.
    auto drop = [&] {
        auto del = m_db->prepare("DELETE FROM create_requests WHERE email = ?");
        del.bind(1, *address);
        del.run();
    };
    // A request is already expired at the exact millisecond stored in expires_ms. The commit is
    // needed although the call fails, because the deletion has to last.
    if (toMillis(now()) >= expires) {
        drop();
        tx.commit();
        return std::nullopt;
    }
    if (!crypto::constantTimeEquals(crypto::keyedHash(m_codeKey, code), codeHash)) {
        // attempts holds the earlier wrong codes, so the current one is added before comparing.
        // With a limit of 5 and 4 stored, 4 + 1 reaches the limit and the request is deleted; with
        // 3 stored the count becomes 4 and one more try remains.
        if (attempts + 1 >= m_options.maxCodeAttempts) {
            drop();
        } else {
            auto inc = m_db->prepare("UPDATE create_requests SET attempts = attempts + 1 WHERE email = ?");
            inc.bind(1, *address);
            inc.run();
        }
        tx.commit();
        return std::nullopt;
    }
    drop();
    // Gives none when the address was taken after the request was made. The commit below still
    // applies, so the request is used up in that case too.
    const std::optional<int64_t> id = insertAccount(userName, *address, hash);
    tx.commit();
    if (!id)
        return std::nullopt;
    log("Account created for " + *address);
    return loadAccount(*id);
}

// Creates an account with no code and no message, for callers that already vouch for the address.
// Returns false when the address exists, which main relies on to go on and test the password
// instead.
bool AccountService::createAccountDirectly(std::string_view userName, std::string_view email,
                                           std::string_view password) {
    const std::string_view name = trim(userName);
    const auto address = normaliseEmail(email);
    if (name.empty() || !address || !acceptablePassword(password))
        return false;
    // Hashed before the lock is taken, so other calls are not held up meanwhile.
    const std::string hash = crypto::hashPassword(password, {m_options.hashOpsLimit, m_options.hashMemLimit});
    std::lock_guard lock(m_mutex);
    sqlite::Database::Transaction tx(*m_db);
    if (!insertAccount(name, *address, hash))
        return false;
    tx.commit();
    return true;
}

// Both callers hold m_mutex and an open transaction, and commit afterwards. That keeps the users
// row and its email_auth row together: an account without the second could not sign in. The lookup
// turns a duplicate address into none before the UNIQUE constraint would make the insert fail.
std::optional<int64_t> AccountService::insertAccount(std::string_view userName, const std::string& email,
                                                     const std::string& hash) {
    auto taken = m_db->prepare("SELECT 1 FROM users WHERE email = ?");
    taken.bind(1, email);
    if (taken.step())
        return std::nullopt;
    auto insert =
        m_db->prepare("INSERT INTO users(user_identifier, user_name, email, created_ms) VALUES(?, ?, ?, ?)");
    insert.bind(1, email).bind(2, userName).bind(3, email).bind(4, toMillis(now()));
    insert.run();
    // Must be read straight after the insert, because the next insert on this connection changes
    // it.
    const int64_t id = m_db->lastInsertRowId();
    auto auth = m_db->prepare("INSERT INTO email_auth(user_id, email, hash) VALUES(?, ?, ?)");
    auth.bind(1, id).bind(2, email).bind(3, hash);
    auth.run();
    return id;
}

// Stores only the keyed hash of the code and mails the code itself. False means a malformed or
// unknown address. The current password and existing keys stay valid until resetPassword succeeds.
bool AccountService::initiatePasswordReset(std::string_view email) {
    const auto address = normaliseEmail(email);
    if (!address)
        return false;
    std::lock_guard lock(m_mutex);
    auto find = m_db->prepare("SELECT id FROM users WHERE email = ?");
    find.bind(1, *address);
    if (!find.step())
        return false;
    const int64_t userId = find.int64(0);
    const std::string code = crypto::randomDigits(kCodeDigits);
    // A new code replaces any earlier one of the same account.
    auto st = m_db->prepare(
        "INSERT OR REPLACE INTO password_resets(user_id, code_hash, expires_ms) VALUES(?, ?, ?)");
    st.bind(1, userId).bind(2, crypto::keyedHash(m_codeKey, code)).bind(3, toMillis(now() + m_options.codeLifetime));
    st.run();
    mail(*address, "Reset your Quorvane password",
         "Your password reset code is: " + code +
             "\n\nEnter it in Quorvane Insights with your new password. It " + "expires in " +
             std::to_string(m_options.codeLifetime.count() / 60) + " minutes.\n");
    return true;
}

// Works in two locked steps with the slow hashing between them: first find the account the code
// belongs to, then consume the code and change the password. Input is checked before either step,
// so an unacceptable password neither uses up the code nor counts as a wrong one.
bool AccountService::resetPassword(std::string_view code, std::string_view password,
                                   std::string_view clientAddress) {
    if (code.empty() || code.size() > 64 || !acceptablePassword(password))
        return false;
    // One timestamp serves both steps, so a code that was valid when the call began is not refused
    // merely because hashing took time.
    const int64_t nowMs = toMillis(now());
    std::optional<int64_t> userId;
    {
        std::lock_guard lock(m_mutex);
        // Wrong codes are counted per client address, since a code that matches nothing names no
        // account to count against. COUNT(*) always yields one row, so the result of step needs no
        // check.
        auto failures =
            m_db->prepare("SELECT COUNT(*) FROM failed_reset_codes WHERE ip_address = ? AND time_ms > ?");
        failures.bind(1, clientAddress).bind(2, nowMs - millis(m_options.failedResetCodeWindow));
        failures.step();
        if (failures.int64(0) >= m_options.maxFailedResetCodes) {
            log("Password reset refused: too many wrong codes from " + std::string(clientAddress));
            return false;
        }
        // Clears expired codes of all accounts, which leaves only live ones for the loop below to
        // compare.
        auto expired = m_db->prepare("DELETE FROM password_resets WHERE expires_ms <= ?");
        expired.bind(1, nowMs);
        expired.run();
        // The code alone names the reset: compare it with every pending one, each in constant time.
        const std::string hash = crypto::keyedHash(m_codeKey, code);
        auto pending = m_db->prepare("SELECT user_id, code_hash FROM password_resets");
        while (pending.step()) {
            // The comparison stands first in the condition and the loop does not stop at a match,
            // so the work done does not show which row matched. The first match is kept.
            if (crypto::constantTimeEquals(hash, pending.text(1)) && !userId)
                userId = pending.int64(0);
        }
        if (!userId) {
            auto record = m_db->prepare("INSERT INTO failed_reset_codes(ip_address, time_ms) VALUES(?, ?)");
            record.bind(1, clientAddress).bind(2, nowMs);
            record.run();
            return false;
        }
    }
    const std::string newHash =
        crypto::hashPassword(password, {m_options.hashOpsLimit, m_options.hashMemLimit});
    std::lock_guard lock(m_mutex);
    sqlite::Database::Transaction tx(*m_db);
    // The code is single-use: only the caller that removes it may change the password.
    auto consume = m_db->prepare("DELETE FROM password_resets WHERE user_id = ? AND expires_ms > ?");
    consume.bind(1, *userId).bind(2, nowMs);
    consume.run();
    // Zero rows means another call removed the reset while this one was hashing; it then leaves
    // without touching the password.
    if (m_db->changes() != 1)
        return false;
    auto update = m_db->prepare("UPDATE email_auth SET hash = ? WHERE user_id = ?");
    update.bind(1, newHash).bind(2, *userId);
    update.run();
    // Whoever knew the old password is signed out everywhere.
    auto keys = m_db->prepare("DELETE FROM auth_keys WHERE user_id = ?");
    keys.bind(1, *userId);
    keys.run();
    tx.commit();
    return true;
}

// Checks the lockout, verifies the password without the lock, then records the outcome and issues
// a key. Unknown addresses and wrong passwords give the same reason and cost one hash verification
// each. failReason tells why no account was returned.
SignInResult AccountService::authenticate(std::string_view email, std::string_view password,
                                          std::string_view clientAddress) {
    SignInResult result;
    const auto address = normaliseEmail(email);
    if (!address || password.size() > kMaxPasswordLength) {
        result.failReason = FailReason::invalidCredentials;
        return result;
    }
    const int64_t nowMs = toMillis(now());
    std::optional<int64_t> userId;
    std::string hash;
    // The lockout check and the failure record are one step per address: an attempt being evaluated
    // counts as a failure until it is known not to be one, so that no burst of concurrent attempts
    // gets more evaluations than the limit.
    struct Reservation {
        AccountService& service;
        const std::string& address;
        bool held = false;
        // Covers exits by exception between taking the slot and settling it, such as a failure
        // during verification. Without it the slot would stay counted and bring the address closer
        // to a lasting lockout.
        ~Reservation() {
            if (!held)
                return;
            std::lock_guard lock(service.m_mutex);
            release();
        }
        void release() { // with m_mutex held
            if (!held)
                return;
            held = false;
            auto it = service.m_signInsInFlight.find(address);
            // Removes the entry at zero so the map holds only addresses with a sign-in in
            // progress.
            if (it != service.m_signInsInFlight.end() && --it->second <= 0)
                service.m_signInsInFlight.erase(it);
        }
    } reservation{*this, *address};
    {
        std::lock_guard lock(m_mutex);
        auto failures = m_db->prepare("SELECT COUNT(*) FROM failed_sign_ins WHERE email = ? AND time_ms > ?");
        failures.bind(1, *address).bind(2, nowMs - millis(m_options.failedSignInWindow));
        failures.step();
        const auto inFlight = m_signInsInFlight.find(*address);
        const int64_t pending = inFlight == m_signInsInFlight.end() ? 0 : inFlight->second;
        // With a limit of 5, three recorded failures and two attempts still being verified, 3 + 2
        // reaches the limit and a further attempt is refused before any hashing. A refused attempt
        // is not recorded as a failure itself.
        if (failures.int64(0) + pending >= m_options.maxFailedSignIns) {
            result.failReason = FailReason::tooManyFailedAttempts;
            return result;
        }
        ++m_signInsInFlight[*address];
        // Set only after the counter went up, so the destructor never gives back a slot that was
        // not taken.
        reservation.held = true;
        auto find = m_db->prepare("SELECT user_id, hash FROM email_auth WHERE email = ?");
        find.bind(1, *address);
        if (find.step()) {
            userId = find.int64(0);
            hash = find.text(1);
        }
    }
    // verifyPassword comes before has_value on purpose: the other order would skip the slow hash
    // for unknown addresses and reveal them by a faster answer.
    const bool verified = crypto::verifyPassword(userId ? hash : m_dummyHash, password) && userId.has_value();

    std::lock_guard lock(m_mutex);
    // The slot is given back under the same lock that records a failure, so no other attempt can
    // see a moment in which this one counts as neither. It also clears held, which stops the
    // destructor from locking m_mutex again.
    reservation.release();
    if (!verified) {
        auto record =
            m_db->prepare("INSERT INTO failed_sign_ins(email, time_ms, ip_address) VALUES(?, ?, ?)");
        record.bind(1, *address).bind(2, nowMs).bind(3, clientAddress);
        record.run();
        result.failReason = FailReason::invalidCredentials;
        return result;
    }
    auto account = loadAccount(*userId);
    if (!account) {
        result.failReason = FailReason::invalidCredentials;
        return result;
    }
    // Reached only with the right password, so the blocked state is not shown to someone who
    // merely knows the address.
    if (account->blocked) {
        result.failReason = FailReason::blocked;
        return result;
    }
    // The plain key leaves only through the result. The table keeps a fast hash, which suffices
    // because 32 random bytes cannot be guessed the way a password can.
    const std::string key = crypto::randomToken(kKeyBytes);
    sqlite::Database::Transaction tx(*m_db);
    auto insert = m_db->prepare("INSERT INTO auth_keys(user_id, key_hash, created_ms) VALUES(?, ?, ?)");
    insert.bind(1, *userId).bind(2, crypto::fastHash(key)).bind(3, nowMs);
    insert.run();
    result.keyId = m_db->lastInsertRowId();
    // A successful sign-in wipes the failures of this address, whichever client caused them, so
    // the lockout counts only those since the last success.
    auto clear = m_db->prepare("DELETE FROM failed_sign_ins WHERE email = ?");
    clear.bind(1, *address);
    clear.run();
    tx.commit();
    result.key = key;
    result.account = std::move(account);
    return result;
}

// The caller must hold m_mutex. The id finds the row and the hash comparison proves possession of
// the key, so knowing an id alone is worth nothing. Malformed text, an unknown id and a wrong key
// all give none.
std::optional<int64_t> AccountService::userIdForKey(std::string_view keyText) {
    const auto parts = splitKey(keyText);
    if (!parts)
        return std::nullopt;
    auto st = m_db->prepare("SELECT user_id, key_hash FROM auth_keys WHERE id = ?");
    st.bind(1, parts->id);
    if (!st.step())
        return std::nullopt;
    if (!crypto::constantTimeEquals(crypto::fastHash(parts->key), st.text(1)))
        return std::nullopt;
    return st.int64(0);
}

// Blocking does not delete keys: they are refused here while the flag is set and work again once
// it is cleared.
std::optional<Account> AccountService::accountForKey(std::string_view keyText) {
    std::lock_guard lock(m_mutex);
    const auto userId = userIdForKey(keyText);
    if (!userId)
        return std::nullopt;
    auto account = loadAccount(*userId);
    if (account && account->blocked)
        return std::nullopt;
    return account;
}

// Removes just the key given, so other devices of the account stay signed in. An invalid key is
// ignored, which makes a repeated sign-out harmless.
void AccountService::signOutDevice(std::string_view keyText) {
    std::lock_guard lock(m_mutex);
    if (!userIdForKey(keyText))
        return;
    auto del = m_db->prepare("DELETE FROM auth_keys WHERE id = ?");
    // The optional can be dereferenced unchecked because userIdForKey has just split the same text
    // successfully.
    del.bind(1, splitKey(keyText)->id);
    del.run();
}

bool AccountService::joinMailingList(std::string_view keyText) {
    std::lock_guard lock(m_mutex);
    const auto userId = userIdForKey(keyText);
    if (!userId)
        return false;
    // Joining twice succeeds both times and keeps the first joined_ms, because user_id is the
    // primary key and the second insert is ignored.
    auto st = m_db->prepare("INSERT OR IGNORE INTO mailing_list(user_id, joined_ms) VALUES(?, ?)");
    st.bind(1, *userId).bind(2, toMillis(now()));
    st.run();
    return true;
}

// A malformed or unknown address changes nothing and is not reported.
void AccountService::setBlocked(std::string_view email, bool blocked) {
    const auto address = normaliseEmail(email);
    if (!address)
        return;
    std::lock_guard lock(m_mutex);
    auto st = m_db->prepare("UPDATE users SET blocked = ? WHERE email = ?");
    st.bind(1, int64_t(blocked ? 1 : 0)).bind(2, *address);
    st.run();
}

// False stands for not joined, for an unknown address and for a malformed one alike.
bool AccountService::isOnMailingList(std::string_view email) {
    const auto address = normaliseEmail(email);
    if (!address)
        return false;
    std::lock_guard lock(m_mutex);
    auto st = m_db->prepare("SELECT 1 FROM mailing_list JOIN users ON users.id = mailing_list.user_id "
                            "WHERE users.email = ?");
    st.bind(1, *address);
    return st.step();
}

} // namespace quorvane::account_server
