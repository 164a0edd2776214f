/*
 * Holds a name and an optional service secret and joins them as name:secret, using the text null
 * when there is no secret.
 */
#include "service_client/service_key_manager.h"

namespace quorvane::service_client {

ServiceKeyManager::ServiceKeyManager(std::string name, std::optional<std::string> serviceSecret)
    : m_name(std::move(name)), m_serviceSecret(std::move(serviceSecret)) {}

QCoro::Task<std::optional<std::string>> ServiceKeyManager::get() {
    co_return m_name + ":" + (m_serviceSecret ? *m_serviceSecret : std::string("null"));
}

} // namespace quorvane::service_client
