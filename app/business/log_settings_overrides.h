#pragma once

// Finding, splitting and naming the log settings overrides of a server's runtime settings.

#include "service_client/settings_health_records.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace quorvane::app {

using service_client::LogSettings;
using service_client::LogSettingsOverride;
using service_client::RuntimeSettings;

// The first override for exactly this endpoint and method (an absent value matches only an absent
// value; the module is not compared), or null.
LogSettingsOverride* getOverride(RuntimeSettings& settings, const std::optional<std::string>& endpoint,
                                 const std::optional<std::string>& method);

// The overrides of whole endpoints (an endpoint and no method), in list order.
std::vector<LogSettingsOverride*> logSettingsEndpointOverrides(RuntimeSettings& settings);
// The overrides of single methods (an endpoint and a method), in list order.
std::vector<LogSettingsOverride*> logSettingsMethodOverrides(RuntimeSettings& settings);

// "endpoint" or "endpoint.method"; "" for an override of neither.
QString displayName(const LogSettingsOverride& override);

} // namespace quorvane::app
