/*
 * Gives each auth record one shape: value members, a className, a fields() tuple of key and member
 * pointer, and a defaulted operator==. Generic serializing code can read or fill a record through
 * the tuple alone, while the enum is described by a free function. Only AuthenticationResponse
 * nests another record, so UserInfo must be defined before it. The structs enforce no rules
 * between their members; code that fills or reads them has to do so.
 */
#pragma once

// Records of the auth module of the account service. JSON keys equal the field names; optional fields
// are left out when null.

#include "serialization/record.h"
#include "serialization/value_kinds.h"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace quorvane::auth_client {

using serialization::DateTime;
using serialization::field;

// Why an authentication failed; written by index.
enum class AuthenticationFailReason {
    invalidCredentials,
    userCreationDenied,
    internalError,
    tooManyFailedAttempts,
    blocked
};
// Only the parameter's type selects this overload; its value is never read, hence no name. The
// texts are tied to the enumerators by position alone, so both lists must keep the same order:
// tooManyFailedAttempts has value 3 and takes the fourth text.
constexpr auto describeEnum(AuthenticationFailReason) {
    return serialization::enumInfo("AuthenticationFailReason", serialization::EnumForm::byIndex,
                                   "invalidCredentials", "userCreationDenied", "internalError",
                                   "tooManyFailedAttempts", "blocked");
}

struct UserInfo {
    // Optional, so that a record without an id stays distinct from one whose id is 0; operator==
    // treats the two as different.
    std::optional<std::int64_t> id;
    std::string userIdentifier;
    std::optional<std::string> userName;
    std::optional<std::string> fullName;
    std::optional<std::string> email;
    DateTime created;
    std::optional<std::string> imageUrl;
    std::vector<std::string> scopeNames;
    // The braces make the flag start as false; without them a default-initialized record would
    // hold an indeterminate value.
    bool blocked{};

    static constexpr std::string_view className = "UserInfo";
    static constexpr auto fields() {
        using T = UserInfo;
        // This list is kept by hand. A member left out still compiles and still counts in
        // operator==, but code that walks the tuple never sees it, so two records could differ in
        // a value that is not passed on.
        return std::tuple{field("id", &T::id),
                          field("userIdentifier", &T::userIdentifier),
                          field("userName", &T::userName),
                          field("fullName", &T::fullName),
                          field("email", &T::email),
                          field("created", &T::created),
                          field("imageUrl", &T::imageUrl),
                          field("scopeNames", &T::scopeNames),
                          field("blocked", &T::blocked)};
    }
    bool operator==(const UserInfo&) const = default;
};

// Carries the id, names, creation time and image of a UserInfo but leaves out userIdentifier,
// email, scopeNames and blocked. It is a separate type with no conversion of its own, so a field
// added to UserInfo does not appear here by itself.
struct UserInfoPublic {
    std::optional<std::int64_t> id;
    std::optional<std::string> userName;
    std::optional<std::string> fullName;
    DateTime created;
    std::optional<std::string> imageUrl;

    static constexpr std::string_view className = "UserInfoPublic";
    static constexpr auto fields() {
        using T = UserInfoPublic;
        return std::tuple{field("id", &T::id), field("userName", &T::userName),
                          field("fullName", &T::fullName), field("created", &T::created),
                          field("imageUrl", &T::imageUrl)};
    }
    bool operator==(const UserInfoPublic&) const = default;
};

struct UserImage {
    std::optional<std::int64_t> id;
    // Not optional, unlike id: a record whose userId was never set holds 0 and looks the same as
    // one set to 0.
    std::int64_t userId{};
    std::int64_t version{};
    std::string url;

    static constexpr std::string_view className = "UserImage";
    static constexpr auto fields() {
        using T = UserImage;
        return std::tuple{field("id", &T::id), field("userId", &T::userId), field("version", &T::version),
                          field("url", &T::url)};
    }
    bool operator==(const UserImage&) const = default;
};

// Every flag starts as false, so a default-built config grants nothing and each permission has to
// be switched on. The flags are independent: canEditUserName can be true while canSeeUserName is
// false.
struct UserSettingsConfig {
    bool canSeeUserName{};
    bool canSeeFullName{};
    bool canEditUserName{};
    bool canEditFullName{};
    bool canEditUserImage{};

    static constexpr std::string_view className = "UserSettingsConfig";
    static constexpr auto fields() {
        using T = UserSettingsConfig;
        return std::tuple{
            field("canSeeUserName", &T::canSeeUserName), field("canSeeFullName", &T::canSeeFullName),
            field("canEditUserName", &T::canEditUserName), field("canEditFullName", &T::canEditFullName),
            field("canEditUserImage", &T::canEditUserImage)};
    }
    bool operator==(const UserSettingsConfig&) const = default;
};

struct AuthKey {
    std::optional<std::int64_t> id;
    std::int64_t userId{};
    std::string hash;
    // Optional while hash is not, so a record can carry the hash alone, with no key at all.
    std::optional<std::string> key;
    std::vector<std::string> scopeNames;
    std::string method;

    static constexpr std::string_view className = "AuthKey";
    static constexpr auto fields() {
        using T = AuthKey;
        return std::tuple{
            field("id", &T::id),   field("userId", &T::userId),         field("hash", &T::hash),
            field("key", &T::key), field("scopeNames", &T::scopeNames), field("method", &T::method)};
    }
    bool operator==(const AuthKey&) const = default;
};

// Only email can be absent. The other members are plain text, where a value that was never set is
// the same as an empty one.
struct AppleAuthInfo {
    std::string userIdentifier;
    std::optional<std::string> email;
    std::string fullName;
    std::string nickname;
    std::string identityToken;
    std::string authorizationCode;

    static constexpr std::string_view className = "AppleAuthInfo";
    static constexpr auto fields() {
        using T = AppleAuthInfo;
        return std::tuple{field("userIdentifier", &T::userIdentifier),
                          field("email", &T::email),
                          field("fullName", &T::fullName),
                          field("nickname", &T::nickname),
                          field("identityToken", &T::identityToken),
                          field("authorizationCode", &T::authorizationCode)};
    }
    bool operator==(const AppleAuthInfo&) const = default;
};

// Nothing ties success to the other members: a response with success true and no key can be built,
// so check each optional before reading it. A default-built response is a failure without a
// reason.
struct AuthenticationResponse {
    bool success{};
    std::optional<std::string> key;
    std::optional<std::int64_t> keyId;
    std::optional<UserInfo> userInfo;
    // Test for presence, not for zero: invalidCredentials has value 0, which is a real reason and
    // differs from none.
    std::optional<AuthenticationFailReason> failReason;

    static constexpr std::string_view className = "AuthenticationResponse";
    static constexpr auto fields() {
        using T = AuthenticationResponse;
        return std::tuple{field("success", &T::success), field("key", &T::key), field("keyId", &T::keyId),
                          field("userInfo", &T::userInfo), field("failReason", &T::failReason)};
    }
    bool operator==(const AuthenticationResponse&) const = default;
};

// Links an e-mail address to a user through userId and holds a hash, with no member for a plain
// password.
struct EmailAuth {
    std::optional<std::int64_t> id;
    std::int64_t userId{};
    std::string email;
    std::string hash;

    static constexpr std::string_view className = "EmailAuth";
    static constexpr auto fields() {
        using T = EmailAuth;
        return std::tuple{field("id", &T::id), field("userId", &T::userId), field("email", &T::email),
                          field("hash", &T::hash)};
    }
    bool operator==(const EmailAuth&) const = default;
};

// Has no userId, unlike EmailAuth; it identifies the request by e-mail address and holds the
// verification code beside the hash.
struct EmailCreateAccountRequest {
    std::optional<std::int64_t> id;
    std::string userName;
    std::string email;
    std::string hash;
    std::string verificationCode;

    static constexpr std::string_view className = "EmailCreateAccountRequest";
    static constexpr auto fields() {
        using T = EmailCreateAccountRequest;
        return std::tuple{field("id", &T::id), field("userName", &T::userName), field("email", &T::email),
                          field("hash", &T::hash), field("verificationCode", &T::verificationCode)};
    }
    bool operator==(const EmailCreateAccountRequest&) const = default;
};

// Refers to the attempt by e-mail address, not by user id, so it can describe an address that
// belongs to no user. As time takes part in operator==, two attempts alike in all but their time
// are unequal.
struct EmailFailedSignIn {
    std::optional<std::int64_t> id;
    std::string email;
    DateTime time;
    std::string ipAddress;

    static constexpr std::string_view className = "EmailFailedSignIn";
    static constexpr auto fields() {
        using T = EmailFailedSignIn;
        return std::tuple{field("id", &T::id), field("email", &T::email), field("time", &T::time),
                          field("ipAddress", &T::ipAddress)};
    }
    bool operator==(const EmailFailedSignIn&) const = default;
};

// Has neither an id nor a code; only userName may be absent.
struct EmailPasswordReset {
    std::optional<std::string> userName;
    std::string email;

    static constexpr std::string_view className = "EmailPasswordReset";
    static constexpr auto fields() {
        return std::tuple{field("userName", &EmailPasswordReset::userName),
                          field("email", &EmailPasswordReset::email)};
    }
    bool operator==(const EmailPasswordReset&) const = default;
};

struct EmailReset {
    std::optional<std::int64_t> id;
    std::int64_t userId{};
    std::string verificationCode;
    // Plain data: the record does not compare it with the clock, so holding an EmailReset says
    // nothing about whether its code is still valid.
    DateTime expiration;

    static constexpr std::string_view className = "EmailReset";
    static constexpr auto fields() {
        using T = EmailReset;
        return std::tuple{field("id", &T::id), field("userId", &T::userId),
                          field("verificationCode", &T::verificationCode),
                          field("expiration", &T::expiration)};
    }
    bool operator==(const EmailReset&) const = default;
};

// The token is held as plain text in the record and is listed in fields(), so whatever writes the
// record out by its fields writes the token too.
struct GoogleRefreshToken {
    std::optional<std::int64_t> id;
    std::int64_t userId{};
    std::string refreshToken;

    static constexpr std::string_view className = "GoogleRefreshToken";
    static constexpr auto fields() {
        using T = GoogleRefreshToken;
        return std::tuple{field("id", &T::id), field("userId", &T::userId),
                          field("refreshToken", &T::refreshToken)};
    }
    bool operator==(const GoogleRefreshToken&) const = default;
};

} // namespace quorvane::auth_client
