#pragma once

// The insights service package's serializer: its 56 records and enums, its list types and its nullable
// map from text to text; everything else falls back to the base rules.
//
//   const auto& protocol = service_client::Protocol::instance();
//   auto result = protocol.decode<SessionLogResult>(body);
//   auto failure = protocol.decodeWithType(body);   // class-name wrapper, e.g. a QuorvaneSqlException

#include "serialization/table_protocol.h"
#include "service_client/service_records.h"
#include "service_client/session_log_records.h"
#include "service_client/settings_health_records.h"

namespace quorvane::service_client {

class Protocol final : public serialization::TableProtocol {
public:
    // The one shared instance, created on first use.
    static const Protocol& instance();

private:
    Protocol();
};

} // namespace quorvane::service_client
