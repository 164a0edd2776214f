#pragma once

// What the sign-in screens call. Never throws: every failure (refusal, unreachable service, service
// error, bad answer) becomes none or false.

#include "auth_client/caller.h"
#include "auth_client/records.h"

#include <optional>
#include <string>

namespace quorvane::gui_client {

class EmailAuthController {
public:
    explicit EmailAuthController(auth_client::Caller& caller) : m_caller(caller) {}

    // The signed-in user, registered with the session; none when refused. The session holds the
    // user when this returns; storing the key and telling listeners complete afterwards.
    QCoro::Task<std::optional<auth_client::UserInfo>> signIn(std::string email, std::string password);
    QCoro::Task<bool> createAccountRequest(std::string userName, std::string email, std::string password);
    QCoro::Task<std::optional<auth_client::UserInfo>> validateAccount(std::string email,
                                                                      std::string verificationCode);
    QCoro::Task<bool> initiatePasswordReset(std::string email);
    QCoro::Task<bool> resetPassword(std::string verificationCode, std::string password);

private:
    auth_client::Caller& m_caller;
};

} // namespace quorvane::gui_client
