#include "quorvane_gui_client/protocol.h"

#include "quorvane_auth_client/protocol.h"
#include "serialization/json_read.h"

namespace quorvane::gui_client {

const Protocol& Protocol::instance() {
    static const Protocol protocol;
    return protocol;
}

serialization::DecodedValue Protocol::deserialize(const simdjson::dom::element& data,
                                                  std::string_view type) const {
    try {
        return auth_client::Protocol::instance().deserialize(data, type);
    } catch (const serialization::DeserializationTypeNotFoundException&) {
        return SerializationManager::deserialize(data, type);
    }
}

serialization::DecodedValue Protocol::deserializeByClassName(std::string_view className,
                                                             const simdjson::dom::element& data) const {
    constexpr std::string_view prefix = "quorvane_auth.";
    if (className.substr(0, prefix.size()) == prefix)
        return auth_client::Protocol::instance().deserializeByClassName(className.substr(prefix.size()),
                                                                        data);
    return SerializationManager::deserializeByClassName(className, data);
}

} // namespace quorvane::gui_client
