/*
 * Defines plain records for a user and for the answer to a sign-in attempt, each able to describe
 * itself to generic serializing code. A record gives a className and a fields() tuple that pairs a
 * text key with a member pointer, so such code can walk it without naming its members. The fail
 * reason describes itself through describeEnum instead, and AuthenticationResponse nests both it
 * and UserInfo.
 */
#pragma once

// The account records this application exchanges with the account service.

#include "serialization/record.h"
#include "serialization/value_kinds.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace quorvane::auth_client {

using serialization::field;

struct UserInfo {
    std::optional<std::int64_t> id;
    std::string userIdentifier;
    std::optional<std::string> userName;
    std::optional<std::string> fullName;
    std::optional<std::string> email;
    serialization::DateTime created;
    std::optional<std::string> imageUrl;
    std::vector<std::string> scopeNames;
    bool blocked = false;

    static constexpr std::string_view className = "UserInfo";
    static constexpr auto fields() {
        // The key texts are independent of the C++ names: renaming a member leaves its key alone.
        // A member added above but not listed here still counts in operator== yet is missing from
        // the description.
        return std::tuple{field("id", &UserInfo::id),
                          field("userIdentifier", &UserInfo::userIdentifier),
                          field("userName", &UserInfo::userName),
                          field("fullName", &UserInfo::fullName),
                          field("email", &UserInfo::email),
                          field("created", &UserInfo::created),
                          field("imageUrl", &UserInfo::imageUrl),
                          field("scopeNames", &UserInfo::scopeNames),
                          field("blocked", &UserInfo::blocked)};
    }
    bool operator==(const UserInfo&) const = default;
};

// The order carries meaning: values run from 0 to 4 and are described by index, so inserting a
// reason before blocked would shift it from 4 to 5.
enum class AuthenticationFailReason {
    invalidCredentials,
    userCreationDenied,
    internalError,
    tooManyFailedAttempts,
    blocked
};

constexpr auto describeEnum(AuthenticationFailReason) {
    return serialization::enumInfo("AuthenticationFailReason", serialization::EnumForm::byIndex,
                                   "invalidCredentials", "userCreationDenied", "internalError",
                                   "tooManyFailedAttempts", "blocked");
}

struct AuthenticationResponse {
    bool success = false;
    std::optional<std::string> key;
    std::optional<std::int64_t> keyId;
    std::optional<UserInfo> userInfo;
    std::optional<AuthenticationFailReason> failReason;

    static constexpr std::string_view className = "AuthenticationResponse";
    static constexpr auto fields() {
        return std::tuple{field("success", &AuthenticationResponse::success),
                          field("key", &AuthenticationResponse::key),
                          field("keyId", &AuthenticationResponse::keyId),
                          field("userInfo", &AuthenticationResponse::userInfo),
                          field("failReason", &AuthenticationResponse::failReason)};
    }
    bool operator==(const AuthenticationResponse&) const = default;
};

} // namespace quorvane::auth_client
