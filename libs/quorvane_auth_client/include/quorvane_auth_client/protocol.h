#pragma once

// The auth package's serializer: its records first, then the base rules.

#include "serialization/serialization_manager.h"

namespace quorvane::auth_client {

class Protocol : public serialization::SerializationManager {
public:
    static const Protocol& instance();

    serialization::DecodedValue deserialize(const simdjson::dom::element& data,
                                            std::string_view type) const override;
    serialization::DecodedValue deserializeByClassName(const simdjson::dom::element& wrapper) const override;
    std::vector<std::string> ownTypeNames() const override;

private:
    Protocol() = default;
};

} // namespace quorvane::auth_client
