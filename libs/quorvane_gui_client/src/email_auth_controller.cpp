/*
 * Turns the sign-in screens' requests into calls on the auth module's email endpoint and turns
 * exceptions into none or false. Signing in also hands user and key to the SessionManager, in a
 * coroutine of its own, so the screen does not wait for the key to be stored. The other operations
 * pass the service's answer on and leave the session alone.
 */
#include "gui_client/email_auth_controller.h"

#include "gui_client/session_manager.h"

namespace quorvane::gui_client {

namespace {
// Runs the session registration on its own; whatever happens there stays there.
QCoro::Task<void> registerInBackground(SessionManager* session, auth_client::UserInfo user,
                                       std::int64_t keyId, std::string key) {
    // Nobody awaits this coroutine, so an exception has no one to reach. User and key are by-value
    // parameters and stay alive in the coroutine after signIn has returned; the session is a plain
    // pointer and must outlive it.
    try {
        co_await session->registerSignedInUser(std::move(user), keyId, std::move(key));
    } catch (...) {
    }
}
} // namespace

QCoro::Task<std::optional<auth_client::UserInfo>> EmailAuthController::signIn(std::string email,
                                                                              std::string password) {
    try {
        auth_client::AuthenticationResponse response =
            co_await m_caller.email.authenticate(std::move(email), std::move(password));
        // All four parts are needed: a success without key or key id counts as a refusal, since no
        // session could be built from it.
        if (!response.success || !response.userInfo || !response.keyId || !response.key)
            co_return std::nullopt;
        SessionManager* session = co_await SessionManager::instance();
        std::optional<auth_client::UserInfo> user = *response.userInfo;
        // Started, not awaited: the session holds the user when this returns.
        [[maybe_unused]] auto registration =
            registerInBackground(session, *response.userInfo, *response.keyId, *response.key);
        co_return user;
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<bool> EmailAuthController::createAccountRequest(std::string userName, std::string email,
                                                            std::string password) {
    try {
        // Awaited inside the try block: handing the task on unawaited would let its exception pass
        // this handler by.
        co_return co_await m_caller.email.createAccountRequest(std::move(userName), std::move(email),
                                                               std::move(password));
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<std::optional<auth_client::UserInfo>>
EmailAuthController::validateAccount(std::string email, std::string verificationCode) {
    try {
        // Gives back the created user but registers nothing with the session, unlike signIn.
        co_return co_await m_caller.email.createAccount(std::move(email), std::move(verificationCode));
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<bool> EmailAuthController::initiatePasswordReset(std::string email) {
    try {
        co_return co_await m_caller.email.initiatePasswordReset(std::move(email));
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> EmailAuthController::resetPassword(std::string verificationCode, std::string password) {
    try {
        co_return co_await m_caller.email.resetPassword(std::move(verificationCode), std::move(password));
    } catch (...) {
        co_return false;
    }
}

} // namespace quorvane::gui_client
