#include "quorvane_auth_client/protocol.h"

#include "quorvane_auth_client/records.h"
#include "serialization/json_read.h"

namespace quorvane::auth_client {

namespace {
const serialization::TypeTable& ownTypes() {
    static const serialization::TypeTable table = [] {
        serialization::TypeTable t;
        t.addWithNullable<UserInfo>();
        t.addWithNullable<AuthenticationResponse>();
        t.addWithNullable<AuthenticationFailReason>();
        t.add<std::vector<std::string>>();
        return t;
    }();
    return table;
}
} // namespace

const Protocol& Protocol::instance() {
    static const Protocol protocol;
    return protocol;
}

serialization::DecodedValue Protocol::deserialize(const simdjson::dom::element& data,
                                                  std::string_view type) const {
    if (auto reader = ownTypes().find(type))
        return reader(data);
    return SerializationManager::deserialize(data, type);
}

serialization::DecodedValue Protocol::deserializeByClassName(const simdjson::dom::element& wrapper) const {
    const auto name = classNameOf(wrapper);
    if (name && ownTypes().find(*name) && name->back() != '?')
        return deserialize(dataOf(wrapper), *name);
    return SerializationManager::deserializeByClassName(wrapper);
}

std::vector<std::string> Protocol::ownTypeNames() const {
    return ownTypes().names();
}

} // namespace quorvane::auth_client
