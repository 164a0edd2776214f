#pragma once

// Supplies the key that authorizes endpoint calls, and turns it into the "authorization" header.

#include <optional>
#include <qcoro/qcorotask.h>
#include <serialization/value_kinds.h>
#include <string>
#include <string_view>

namespace quorvane::client {

// "Basic" + " " + standard Base64 of the key's UTF-8 bytes.
using serialization::wrapAsBasicAuthHeaderValue;

class AuthenticationKeyManager {
public:
    virtual ~AuthenticationKeyManager() = default;

    // The current key text, or nothing when there is none.
    virtual QCoro::Task<std::optional<std::string>> get() = 0;

    // The header value for the current key: `toHeaderValue` of `get`.
    QCoro::Task<std::optional<std::string>> getHeaderValue();

    // Nothing for nothing, otherwise `wrapAsBasicAuthHeaderValue` of the key.
    virtual std::optional<std::string> toHeaderValue(const std::optional<std::string>& key) const;
};

} // namespace quorvane::client
