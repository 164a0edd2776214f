#pragma once

// The account service's client: the application's own "mailingList" endpoint and the auth module.

#include "auth_client/caller.h"
#include "quorvane_client/endpoint_caller.h"

#include <memory>
#include <string>

namespace quorvane::gui_client {

class EndpointMailingList : public client::EndpointRef {
public:
    using EndpointRef::EndpointRef;
    std::string name() const override { return "mailingList"; }

    // Adds the signed-in user (known from the key) to the mailing list.
    QCoro::Task<void> join() const;
};

class Client;

// The modules the account service exposes.
class Modules {
public:
    explicit Modules(Client& client);
    auth_client::Caller auth;
};

class Client : public client::QuorvaneClientShared {
public:
    // `host` is the account service's base address ending in "/".
    Client(std::string host, std::shared_ptr<client::AuthenticationKeyManager> keyManager,
           client::ClientTimeouts timeouts = {});

    EndpointMailingList mailingList;
    Modules modules;
};

// The address of the account service: QUORVANE_ACCOUNT_SERVICE_URL when it is set and not empty,
// otherwise kDefaultAccountServiceUrl; always ending in "/". Throws std::invalid_argument with a
// clear message when the variable holds something else than an https address (or an http address
// of this machine).
inline constexpr const char* kDefaultAccountServiceUrl = "https://accounts.quorvane.dev/";
inline constexpr const char* kAccountServiceUrlVariable = "QUORVANE_ACCOUNT_SERVICE_URL";
std::string accountServiceUrl();
// The same check on a given address.
std::string normaliseAccountServiceUrl(const std::string& url);

} // namespace quorvane::gui_client
