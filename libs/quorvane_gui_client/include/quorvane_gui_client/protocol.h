#pragma once

// The account client's serializer: the auth module's records, then the base rules. Class names
// "quorvane_auth.<name>" are the auth module's.

#include "serialization/serialization_manager.h"

namespace quorvane::gui_client {

class Protocol final : public serialization::SerializationManager {
public:
    static const Protocol& instance();

    serialization::DecodedValue deserialize(const simdjson::dom::element& data,
                                            std::string_view type) const override;
    serialization::DecodedValue deserializeByClassName(std::string_view className,
                                                       const simdjson::dom::element& data) const override;
    using SerializationManager::deserializeByClassName;

private:
    Protocol() = default;
};

} // namespace quorvane::gui_client
