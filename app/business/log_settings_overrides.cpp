/*
 * Searches the override list with linear scans and hands out pointers into that list, so callers
 * can edit entries in place, but only until the list grows, shrinks or is reordered.
 */
#include "app/business/log_settings_overrides.h"

namespace quorvane::app {

LogSettingsOverride* getOverride(RuntimeSettings& settings, const std::optional<std::string>& endpoint,
                                 const std::optional<std::string>& method) {
    for (auto& override : settings.logSettingsOverrides)
        if (override.endpoint == endpoint && override.method == method)
            return &override;
    return nullptr;
}

std::vector<LogSettingsOverride*> logSettingsEndpointOverrides(RuntimeSettings& settings) {
    std::vector<LogSettingsOverride*> result;
    // An override without an endpoint appears neither here nor among the method overrides.
    for (auto& override : settings.logSettingsOverrides)
        if (override.endpoint && !override.method)
            result.push_back(&override);
    return result;
}

std::vector<LogSettingsOverride*> logSettingsMethodOverrides(RuntimeSettings& settings) {
    std::vector<LogSettingsOverride*> result;
    for (auto& override : settings.logSettingsOverrides)
        if (override.endpoint && override.method)
            result.push_back(&override);
    return result;
}

QString displayName(const LogSettingsOverride& override) {
    QString name = QString::fromStdString(override.endpoint.value_or(std::string()));
    // Endpoint "user" with method "login" gives "user.login"; a method without an endpoint gives
    // ".login".
    if (override.method)
        name += QLatin1Char('.') + QString::fromStdString(*override.method);
    return name;
}

} // namespace quorvane::app
