#pragma once

// The key of every insights call: the client's name, ":" and the project's service secret.

#include <optional>
#include <quorvane_client/authentication_key_manager.h>
#include <string>

namespace quorvane::service_client {

class ServiceKeyManager : public client::AuthenticationKeyManager {
public:
    // The project connection uses the name "GUI"; the secret may be missing.
    ServiceKeyManager(std::string name, std::optional<std::string> serviceSecret);

    const std::string& name() const noexcept { return m_name; }
    const std::optional<std::string>& serviceSecret() const noexcept { return m_serviceSecret; }

    // Name + ":" + secret, with the four letters null in place of a missing secret; never nothing.
    QCoro::Task<std::optional<std::string>> get() override;

private:
    std::string m_name;
    std::optional<std::string> m_serviceSecret;
};

} // namespace quorvane::service_client
