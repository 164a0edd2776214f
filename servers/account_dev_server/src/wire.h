#pragma once

// The service's results in the account records that cross the wire.

#include "account_dev_server/account_service.h"
#include "auth_client/records.h"

#include <optional>

namespace quorvane::account_server {

auth_client::UserInfo toUserInfo(const Account& account);
std::optional<auth_client::UserInfo> toUserInfo(const std::optional<Account>& account);
auth_client::AuthenticationResponse toAuthenticationResponse(const SignInResult& result);

} // namespace quorvane::account_server
