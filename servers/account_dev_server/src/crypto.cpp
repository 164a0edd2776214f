/*
 * Wraps libsodium for the account service: slow hashes for passwords, fast ones for keys and
 * codes, random secrets, and comparison in constant time. ensureInitialised has to succeed before
 * the other functions are used. Hashes and tokens are returned as text, ready for a TEXT column,
 * whereas the code key is raw bytes kept in its own file. The functions share no state of their
 * own.
 */
#include "crypto.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

#include <sodium.h>
#include <stdexcept>
#include <vector>

namespace quorvane::account_server::crypto {

// sodium_init returns 1 when the library is already set up, so only a negative value is a failure
// and repeated calls are fine.
void ensureInitialised() {
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not be initialised");
}

// The text carries its own random salt and cost limits, so hashing one password twice gives
// different results. Check a password with verifyPassword, never by comparing hashes, and expect
// old hashes to verify after the limits change.
std::string hashPassword(std::string_view password, HashCost cost) {
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), cost.opsLimit, cost.memLimit) != 0)
        throw std::runtime_error("password hashing ran out of memory");
    return out;
}

bool verifyPassword(std::string_view hash, std::string_view password) {
    // libsodium wants a NUL-terminated hash no longer than its buffer.
    if (hash.size() >= crypto_pwhash_STRBYTES)
        return false;
    // Zero filled, so the copied hash is terminated whatever its length.
    char buffer[crypto_pwhash_STRBYTES] = {};
    hash.copy(buffer, hash.size());
    return crypto_pwhash_str_verify(buffer, password.data(), password.size()) == 0;
}

std::string randomDigits(int digits) {
    std::string code;
    code.reserve(size_t(digits));
    // randombytes_uniform gives each digit the same chance. A random byte modulo 10 would not: 256
    // values leave 6 over, so 0 to 5 would come up 26 times for every 25 of the others.
    for (int i = 0; i < digits; ++i)
        code.push_back(char('0' + randombytes_uniform(10)));
    return code;
}

std::string randomToken(size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    randombytes_buf(raw.data(), raw.size());
    std::string text(sodium_base64_encoded_len(bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(text.data(), text.size(), raw.data(), raw.size(),
                      sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    sodium_memzero(raw.data(), raw.size());
    // The encoded length includes the terminator: 32 bytes need 44 characters, of which 43 are
    // text. Cutting at the NUL keeps it out of the token.
    text.resize(text.find('\0'));
    return text;
}

std::string fastHash(std::string_view text) {
    unsigned char digest[32];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(text.data()),
                       text.size(), nullptr, 0);
    // 32 digest bytes make 64 hex characters plus the terminator.
    char hex[sizeof digest * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

std::string keyedHash(std::string_view key, std::string_view text) {
    if (key.size() != kCodeKeyBytes)
        throw std::logic_error("the code key has the wrong size");
    unsigned char digest[32];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                       reinterpret_cast<const unsigned char*>(key.data()), key.size());
    char hex[sizeof digest * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

// Returns the same key across restarts, which codes stored earlier depend on. The second round
// exists for a race: if the file is missing at the first open but another process creates it
// before this one does, EEXIST leads back to reading that file.
std::string loadOrCreateCodeKey(const std::string& file) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int existing = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (existing >= 0) {
            // One byte longer than a key, so a file that is too long is noticed: a 40-byte file
            // reads as 33 bytes and is rejected, as a short one is.
            std::string key(kCodeKeyBytes + 1, '\0');
            const ssize_t n = ::read(existing, key.data(), key.size());
            ::close(existing);
            if (n != static_cast<ssize_t>(kCodeKeyBytes))
                throw std::runtime_error("the code key file " + file + " is damaged (expected " +
                                         std::to_string(kCodeKeyBytes) + " bytes)");
            key.resize(kCodeKeyBytes);
            return key;
        }
        if (errno != ENOENT)
            throw std::runtime_error("cannot read the code key file " + file + ": " + std::strerror(errno));
        // Created exclusively, so that two services starting together agree on one key.
        const int created = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (created < 0) {
            if (errno == EEXIST)
                continue;
            throw std::runtime_error("cannot create the code key file " + file + ": " + std::strerror(errno));
        }
        std::string key(kCodeKeyBytes, '\0');
        randombytes_buf(key.data(), key.size());
        // fsync pushes the key to disk before any code is hashed with it.
        const bool written = ::write(created, key.data(), key.size()) == static_cast<ssize_t>(key.size()) &&
                             ::fsync(created) == 0;
        ::close(created);
        // Removing the incomplete file lets the next start create a new one instead of stopping at
        // a damaged key.
        if (!written) {
            ::unlink(file.c_str());
            throw std::runtime_error("cannot write the code key file " + file);
        }
        return key;
    }
    throw std::runtime_error("cannot read the code key file " + file);
}

std::optional<std::string> decodeBase64(std::string_view text) {
    // Room for the decoded bytes with some to spare: "aGk=" reserves 6 and decodes to the 2 bytes
    // "hi", after which length trims the rest.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, libsodium stops at the first character it cannot use instead of
    // failing, so trailing text has to be caught by comparing end with the end of the input.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                          nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    out.resize(length);
    return out;
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
    // sodium_memcmp takes a single length for both sides. Returning early reveals only a
    // difference in length, which is no secret for hex digests of fixed size.
    if (a.size() != b.size())
        return false;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace quorvane::account_server::crypto
