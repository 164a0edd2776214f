/*
 * Feeds literal JSON to the auth module's protocol and to the GUI client's own, then compares the
 * decoded values, the re-encoded text and the exact error messages. The GUI client's protocol has
 * to resolve auth records as well as plain types such as bool and lists. Class names that belong
 * to the auth module carry a "quorvane_auth." prefix on the wire.
 */
#include "auth_client/protocol.h"
#include "gui_client/protocol.h"
#include "serialization/json_read.h"

#include <gtest/gtest.h>

namespace quorvane::gui_client {
namespace {

using auth_client::AuthenticationFailReason;
using auth_client::AuthenticationResponse;
using auth_client::UserInfo;
using serialization::DeserializationTypeNotFoundException;
using serialization::encode;
using serialization::FormatError;

// Key order and spacing matter, because the round-trip test compares encode() output with this
// text character by character. fullName is left out on purpose: it must decode to nullopt and stay
// absent when encoded.
constexpr const char* userJson =
    R"({"id":3,"userIdentifier":"u@x","userName":"u","email":"u@x","created":"2024-03-05T07:08:09.010Z",)"
    R"("scopeNames":["a"],"blocked":false})";

TEST(AuthRecords, UserInfoRoundTripsAndOmitsNullFields) {
    const auto user = auth_client::Protocol::instance().decode<UserInfo>(userJson);
    EXPECT_EQ(user.fullName, std::nullopt);
    EXPECT_EQ(encode(user), userJson);
    // Registering or dropping a class in the auth protocol changes this count.
    EXPECT_EQ(auth_client::Protocol::instance().classNames().size(), 14u);
}

TEST(AuthRecords, AuthenticationResponseAndFailReason) {
    const auto ok = Protocol::instance().decode<AuthenticationResponse>(
        std::string(R"({"success":true,"key":"k","keyId":42,"userInfo":)") + userJson + "}");
    EXPECT_EQ(ok.keyId, 42);
    EXPECT_EQ(ok.userInfo->userName, "u");
    // The reason travels as an integer: 3 maps to tooManyFailedAttempts, while 5 below lies past
    // the last value and must throw instead of yielding an unnamed enum value.
    const auto refused =
        Protocol::instance().decode<AuthenticationResponse>(R"({"success":false,"failReason":3})");
    EXPECT_EQ(refused.failReason, AuthenticationFailReason::tooManyFailedAttempts);
    EXPECT_EQ(serialization::toString(AuthenticationFailReason::blocked), "AuthenticationFailReason.blocked");
    try {
        Protocol::instance().decode<AuthenticationResponse>(R"({"success":false,"failReason":5})");
        ADD_FAILURE();
    } catch (const serialization::ArgumentError& e) {
        EXPECT_STREQ(e.what(), R"(Value "5" cannot be converted to "AuthenticationFailReason")");
    }
}

TEST(AccountProtocol, DecodesAuthTypesThenBaseTypes) {
    EXPECT_EQ(Protocol::instance().decode<std::optional<UserInfo>>("null"), std::nullopt);
    EXPECT_EQ(Protocol::instance().decode<std::optional<UserInfo>>(userJson)->id, 3);
    EXPECT_TRUE(Protocol::instance().decode<bool>("true"));
    EXPECT_EQ(Protocol::instance().decode<std::vector<std::string>>(R"(["x"])"),
              std::vector<std::string>{"x"});
    try {
        Protocol::instance().decode<serialization::OrderedMap<std::int64_t, std::string>>("[]");
        ADD_FAILURE();
    } catch (const DeserializationTypeNotFoundException& e) {
        EXPECT_STREQ(e.what(), "No deserialization found for type Map<int, String>");
    }
}

TEST(AccountProtocol, StripsTheAuthPrefixFromClassNames) {
    const auto v = Protocol::instance().decodeWithType(
        std::string(R"({"className":"quorvane_auth.UserInfo","data":)") + userJson + "}");
    ASSERT_NE(v.get<UserInfo>(), nullptr);
    EXPECT_EQ(v.get<UserInfo>()->userIdentifier, "u@x");
    // Once the prefix is gone the rest is "int", so a prefixed name can also end at a base type.
    EXPECT_EQ(Protocol::instance().decodeWithType(R"({"className":"quorvane_auth.int","data":1})").encode(),
              "1");
    EXPECT_EQ(Protocol::instance().decodeWithType(R"({"className":"String","data":"s"})").encode(), R"("s")");
    for (const char* json :
         {R"({"className":"UserInfo","data":{}})", R"({"className":"quorvane_auth.Nope","data":1})",
          R"({"className":"quorvane_auth.","data":1})"})
        EXPECT_THROW(Protocol::instance().decodeWithType(json), FormatError) << json;
    // The loop above already requires this input to throw, so only the message is checked here; it
    // names the class without its prefix.
    try {
        Protocol::instance().decodeWithType(R"({"className":"quorvane_auth.Nope","data":1})");
    } catch (const FormatError& e) {
        EXPECT_STREQ(e.what(), "No deserialization found for type named Nope");
    }
}

} // namespace
} // namespace quorvane::gui_client
