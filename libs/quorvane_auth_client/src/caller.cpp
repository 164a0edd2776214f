/*
 * Turns typed auth calls into named JSON arguments and a method name, which call() sends under the
 * endpoint's name() and decodes as the requested type. The methods return call()'s task without
 * awaiting it, so server and transport failures surface as exceptions when the caller awaits.
 * Caller ties the endpoint objects to one client.
 */
#include "auth_client/caller.h"

namespace quorvane::auth_client {

QCoro::Task<AuthenticationResponse> EndpointEmail::authenticate(std::string email,
                                                                std::string password) const {
    client::EndpointArgs args;
    args.insertOrAssign("email", email);
    args.insertOrAssign("password", password);
    return call<AuthenticationResponse>("authenticate", std::move(args));
}

QCoro::Task<bool> EndpointEmail::createAccountRequest(std::string userName, std::string email,
                                                      std::string password) const {
    client::EndpointArgs args;
    args.insertOrAssign("userName", userName);
    args.insertOrAssign("email", email);
    args.insertOrAssign("password", password);
    return call<bool>("createAccountRequest", std::move(args));
}

QCoro::Task<std::optional<UserInfo>> EndpointEmail::createAccount(std::string email,
                                                                  std::string verificationCode) const {
    client::EndpointArgs args;
    args.insertOrAssign("email", email);
    args.insertOrAssign("verificationCode", verificationCode);
    // A JSON null answer gives nullopt, whereas an empty body throws MalformedResponseException.
    return call<std::optional<UserInfo>>("createAccount", std::move(args));
}

QCoro::Task<bool> EndpointEmail::initiatePasswordReset(std::string email) const {
    client::EndpointArgs args;
    args.insertOrAssign("email", email);
    return call<bool>("initiatePasswordReset", std::move(args));
}

QCoro::Task<bool> EndpointEmail::resetPassword(std::string verificationCode, std::string password) const {
    client::EndpointArgs args;
    args.insertOrAssign("verificationCode", verificationCode);
    args.insertOrAssign("password", password);
    return call<bool>("resetPassword", std::move(args));
}

QCoro::Task<std::optional<UserInfo>> EndpointStatus::getUserInfo() const {
    return call<std::optional<UserInfo>>("getUserInfo");
}

QCoro::Task<void> EndpointStatus::signOutDevice() const {
    // Nothing is decoded for void: completion means only that the server answered with status 200.
    return call<void>("signOutDevice");
}

// The base is initialised before the members, so the endpoints can already read its client
// pointer. They keep pointers to this object and to the client, so the client must outlive both.
Caller::Caller(client::QuorvaneClientShared& client)
    : ModuleEndpointCaller(client), admin(*this), apple(*this), email(*this), firebase(*this), google(*this),
      status(*this), user(*this) {}

} // namespace quorvane::auth_client
