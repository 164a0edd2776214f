/*
 * Copies accounts and sign-in results field by field into the records sent to clients, the sign-in
 * conversion building on the account one.
 */
#include "wire.h"

namespace quorvane::account_server {

auth_client::UserInfo toUserInfo(const Account& account) {
    auth_client::UserInfo info;
    info.id = account.id;
    info.userIdentifier = account.userIdentifier;
    info.userName = account.userName;
    info.email = account.email;
    // The time is cut to whole milliseconds: 1.9 ms after the epoch becomes 1.
    info.created = serialization::DateTime::fromMillisecondsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(account.created.time_since_epoch()).count(),
        true);
    info.scopeNames = account.scopeNames;
    info.blocked = account.blocked;
    return info;
}

std::optional<auth_client::UserInfo> toUserInfo(const std::optional<Account>& account) {
    if (!account)
        return std::nullopt;
    return toUserInfo(*account);
}

auth_client::AuthenticationResponse toAuthenticationResponse(const SignInResult& result) {
    auth_client::AuthenticationResponse response;
    // Success depends on the account alone; without one, key and keyId are not copied even if the
    // result holds them.
    response.success = result.account.has_value();
    if (result.account) {
        response.key = result.key;
        response.keyId = result.keyId;
        response.userInfo = toUserInfo(*result.account);
    }
    // The cast goes by number, so both sets of reasons must keep matching values.
    if (result.failReason)
        response.failReason = static_cast<auth_client::AuthenticationFailReason>(*result.failReason);
    return response;
}

} // namespace quorvane::account_server
