/*
 * Registers the auth record classes and the string list in one const object shared by the whole
 * process.
 */
#include "auth_client/protocol.h"

#include "serialization/json_read.h"

namespace quorvane::auth_client {

const Protocol& Protocol::instance() {
    // Built on the first call; concurrent first callers wait for it, and a construction that
    // throws is tried again next time.
    static const Protocol protocol;
    return protocol;
}

Protocol::Protocol() {
    addClass<AppleAuthInfo>();
    addClass<AuthKey>();
    addClass<AuthenticationResponse>();
    addClass<EmailAuth>();
    addClass<EmailCreateAccountRequest>();
    addClass<EmailFailedSignIn>();
    addClass<EmailPasswordReset>();
    addClass<EmailReset>();
    addClass<GoogleRefreshToken>();
    addClass<UserImage>();
    addClass<UserInfo>();
    addClass<UserInfoPublic>();
    addClass<UserSettingsConfig>();
    addClass<AuthenticationFailReason>();
    addType<std::vector<std::string>>();
}

} // namespace quorvane::auth_client
