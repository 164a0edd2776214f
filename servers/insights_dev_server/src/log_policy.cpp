/*
 * Picks the log settings for a call by how specific they are: an override for the method, then one
 * for its endpoint, then the global settings.
 */
#include "insights_dev_server/log_policy.h"

namespace quorvane::dev_server {

const sc::LogSettings& effectiveLogSettings(const sc::RuntimeSettings& settings,
                                            const std::optional<std::string>& endpoint,
                                            const std::optional<std::string>& method) {
    if (!endpoint)
        return settings.logSettings;
    const sc::LogSettings* endpointOnly = nullptr;
    for (const auto& o : settings.logSettingsOverrides) {
        if (o.endpoint != endpoint)
            continue;
        if (method && o.method == method)
            return o.logSettings;
        // Keeps the first endpoint-wide override but goes on looking, since a method match may
        // follow.
        if (!o.method && !endpointOnly)
            endpointOnly = &o.logSettings;
    }
    return endpointOnly ? *endpointOnly : settings.logSettings;
}

} // namespace quorvane::dev_server
