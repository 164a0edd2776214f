#include "insights_dev_server/authorization.h"

#include <sodium.h>
#include <stdexcept>

namespace quorvane::dev_server {

std::string serviceAuthorizationHeader(std::string_view serviceSecret) {
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not be initialised");
    const std::string key = "GUI:" + std::string(serviceSecret);
    std::string encoded(sodium_base64_encoded_len(key.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), reinterpret_cast<const unsigned char*>(key.data()),
                      key.size(), sodium_base64_VARIANT_ORIGINAL);
    encoded.resize(encoded.find('\0'));
    return "Basic " + encoded;
}

ServiceAuthorizer::ServiceAuthorizer(std::string serviceSecret) {
    if (serviceSecret.empty())
        throw std::invalid_argument("The service secret is empty.");
    m_expected = serviceAuthorizationHeader(serviceSecret);
    sodium_memzero(serviceSecret.data(), serviceSecret.size());
}

ServiceAuthorizer::~ServiceAuthorizer() {
    sodium_memzero(m_expected.data(), m_expected.size());
}

bool ServiceAuthorizer::isAuthorized(const std::optional<std::string_view>& headerValue) const {
    if (!headerValue || headerValue->size() != m_expected.size())
        return false;
    return sodium_memcmp(headerValue->data(), m_expected.data(), m_expected.size()) == 0;
}

} // namespace quorvane::dev_server
