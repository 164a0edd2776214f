/*
 * Decodes the account service's data by passing it on to the auth module's serializer or to the
 * base rules. It keeps no state, so one shared instance serves all callers.
 */
#include "gui_client/protocol.h"

#include "auth_client/protocol.h"
#include "serialization/json_read.h"

namespace quorvane::gui_client {

using serialization::DecodedValue;

const Protocol& Protocol::instance() {
    static const Protocol protocol;
    return protocol;
}

DecodedValue Protocol::deserialize(const simdjson::dom::element& data, std::string_view type) const {
    try {
        // Only an unknown type leads to the base rules; other exceptions, such as those for
        // malformed data, go on to the caller.
        return auth_client::Protocol::instance().deserialize(data, type);
    } catch (const serialization::DeserializationTypeNotFoundException&) {
        return SerializationManager::deserialize(data, type);
    }
}

DecodedValue Protocol::deserializeByClassName(std::string_view className,
                                              const simdjson::dom::element& data) const {
    // "quorvane_auth.UserInfo" reaches the auth module as "UserInfo".
    if (className.starts_with(authPrefix))
        return auth_client::Protocol::instance().deserializeByClassName(className.substr(authPrefix.size()),
                                                                        data);
    return SerializationManager::deserializeByClassName(className, data);
}

std::vector<std::string> Protocol::ownTypeNames() const {
    return auth_client::Protocol::instance().ownTypeNames();
}

} // namespace quorvane::gui_client
