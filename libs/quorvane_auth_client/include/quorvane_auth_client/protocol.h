#pragma once

// The auth package's serializer: its records first, then the base rules.

#include "serialization/table_protocol.h"

namespace quorvane::auth_client {

class Protocol final : public serialization::TableProtocol {
public:
    static const Protocol& instance();

private:
    Protocol();
};

} // namespace quorvane::auth_client
