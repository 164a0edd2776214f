#pragma once

// The auth module package's serializer: its 14 records and enums and the list of text; everything else
// falls back to the base rules.

#include "auth_client/records.h"
#include "serialization/table_protocol.h"

namespace quorvane::auth_client {

class Protocol final : public serialization::TableProtocol {
public:
    // The one shared instance, created on first use.
    static const Protocol& instance();

private:
    Protocol();
};

} // namespace quorvane::auth_client
