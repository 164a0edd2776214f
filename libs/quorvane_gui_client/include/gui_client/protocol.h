#pragma once

// The account service client's serializer. It has no records of its own: decoding by type goes to the
// auth module's Protocol first and, when that has no rule for the type, to the base rules; a class name
// that begins with "quorvane_auth." is decoded by the auth module's Protocol without that prefix, any
// other class name by the base rules.

#include "serialization/serialization_manager.h"

namespace quorvane::gui_client {

class Protocol final : public serialization::SerializationManager {
public:
    static constexpr std::string_view authPrefix = "quorvane_auth.";

    // The one shared instance, created on first use.
    static const Protocol& instance();

    using SerializationManager::deserializeByClassName;
    serialization::DecodedValue deserialize(const simdjson::dom::element& data,
                                            std::string_view type) const override;
    serialization::DecodedValue deserializeByClassName(std::string_view className,
                                                       const simdjson::dom::element& data) const override;
    std::vector<std::string> ownTypeNames() const override;

private:
    Protocol() = default;
};

} // namespace quorvane::gui_client
