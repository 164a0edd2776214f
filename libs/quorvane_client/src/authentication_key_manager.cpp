#include "quorvane_client/authentication_key_manager.h"

namespace quorvane::client {

QCoro::Task<std::optional<std::string>> AuthenticationKeyManager::getHeaderValue() {
    co_return toHeaderValue(co_await get());
}

std::optional<std::string>
AuthenticationKeyManager::toHeaderValue(const std::optional<std::string>& key) const {
    if (!key)
        return std::nullopt;
    return wrapAsBasicAuthHeaderValue(*key);
}

} // namespace quorvane::client
