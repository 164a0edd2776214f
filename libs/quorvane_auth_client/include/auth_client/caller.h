#pragma once

// The auth module's endpoint callers. Calls go to the main client with the module's endpoint names
// ("quorvane_auth.email", "quorvane_auth.status", ...).

#include "auth_client/records.h"
#include "quorvane_client/endpoint_caller.h"

#include <optional>
#include <string>

namespace quorvane::auth_client {

// Sign-in, account creation and password reset by e-mail address and password.
class EndpointEmail : public client::EndpointRef {
public:
    using EndpointRef::EndpointRef;
    std::string name() const override { return "quorvane_auth.email"; }

    QCoro::Task<AuthenticationResponse> authenticate(std::string email, std::string password) const;
    // True when the request was accepted and a verification code has been sent.
    QCoro::Task<bool> createAccountRequest(std::string userName, std::string email,
                                           std::string password) const;
    // The new account, or none when the code was not accepted.
    QCoro::Task<std::optional<UserInfo>> createAccount(std::string email, std::string verificationCode) const;
    // True when a reset code has been sent.
    QCoro::Task<bool> initiatePasswordReset(std::string email) const;
    // True when the password was changed.
    QCoro::Task<bool> resetPassword(std::string verificationCode, std::string password) const;
};

// The signed-in state of this device's key.
class EndpointStatus : public client::EndpointRef {
public:
    using EndpointRef::EndpointRef;
    std::string name() const override { return "quorvane_auth.status"; }

    // The user of the current key; none when the key is missing or no longer valid.
    QCoro::Task<std::optional<UserInfo>> getUserInfo() const;
    // Makes the key of this device invalid.
    QCoro::Task<void> signOutDevice() const;
};

// Endpoints of the module that this application does not call.
class EndpointAdmin : public client::EndpointRef {
public:
    using EndpointRef::EndpointRef;
    std::string name() const override { return "quorvane_auth.admin"; }
};

class EndpointApple : public client::EndpointRef {
public:
    using EndpointRef::EndpointRef;
    std::string name() const override { return "quorvane_auth.apple"; }
};

class EndpointFirebase : public client::EndpointRef {
public:
    using EndpointRef::EndpointRef;
    std::string name() const override { return "quorvane_auth.firebase"; }
};

class EndpointGoogle : public client::EndpointRef {
public:
    using EndpointRef::EndpointRef;
    std::string name() const override { return "quorvane_auth.google"; }
};

class EndpointUser : public client::EndpointRef {
public:
    using EndpointRef::EndpointRef;
    std::string name() const override { return "quorvane_auth.user"; }
};

// The auth module's caller on a main client.
class Caller : public client::ModuleEndpointCaller {
public:
    explicit Caller(client::QuorvaneClientShared& client);
    Caller(const Caller&) = delete;
    Caller& operator=(const Caller&) = delete;

    EndpointAdmin admin;
    EndpointApple apple;
    EndpointEmail email;
    EndpointFirebase firebase;
    EndpointGoogle google;
    EndpointStatus status;
    EndpointUser user;
};

} // namespace quorvane::auth_client
