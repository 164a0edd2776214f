#pragma once

// Password hashing, random secrets and constant-time comparison on libsodium.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::account_server::crypto {

struct HashCost {
    unsigned long long opsLimit;
    size_t memLimit;
};

// Makes sure libsodium is initialised; throws when it cannot be.
void ensureInitialised();

// Argon2id hash in libsodium's self-describing text form.
std::string hashPassword(std::string_view password, HashCost cost);
bool verifyPassword(std::string_view hash, std::string_view password);

// A uniformly random decimal code of `digits` digits (leading zeros kept).
std::string randomDigits(int digits);
// `bytes` random bytes as unpadded base64url text.
std::string randomToken(size_t bytes);
// BLAKE2b-256 of the text, hex encoded; for high-entropy secrets and short-lived codes.
std::string fastHash(std::string_view text);
// Keyed BLAKE2b-256 of the text, hex encoded; for low-entropy codes, so that a copy of the table
// without the key cannot be searched for them. `key` holds kCodeKeyBytes bytes.
inline constexpr size_t kCodeKeyBytes = 32;
std::string keyedHash(std::string_view key, std::string_view text);
// The code key kept in `file`: read when it exists (it must hold exactly kCodeKeyBytes bytes), else
// made at random and written to a new file readable by its owner only. Throws std::runtime_error.
std::string loadOrCreateCodeKey(const std::string& file);
// Standard Base64 (with padding) decoded, or none when the text is not valid Base64.
std::optional<std::string> decodeBase64(std::string_view text);
// Equal length and equal bytes, compared in time that does not depend on where they differ.
bool constantTimeEquals(std::string_view a, std::string_view b);

} // namespace quorvane::account_server::crypto
