/*
 * Loads, edits and sends back the log settings of the connected server, and clears its logs. The
 * editing functions work on settings the caller owns and touch neither the server nor the store;
 * only saving sends them. An override is addressed by its position in the list, and adding or
 * deleting one can shift the others, so a position kept from before such a change may name a
 * different override.
 */
#include "app/business/runtime_settings.h"

#include "app/business/connection.h"
#include "app/business/session_log.h"

#include "service_client/client.h"
#include "service_client/log_settings_defaults.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quorvane::app {

const cells::FutureProvider<RuntimeSettingsPtr> runtimeSettingsProvider(
    [](cells::Ref ref) -> QCoro::Task<RuntimeSettingsPtr> {
        const ConfigHandlerPtr handler = ref.watch(projectConfigProvider);
        if (!handler)
            throw std::runtime_error("Config is not set");
        // The handler is held for the whole call, so its client outlives the request.
        co_return std::make_shared<RuntimeSettings>(co_await handler->client().insights.getRuntimeSettings());
    },
    {.autoDispose = true});

const cells::StateProvider<std::optional<std::size_t>> overrideSelectionProvider(
    [] { return std::optional<std::size_t>(); }, {.autoDispose = true});

LogSettingsOverride* selectedOverride(RuntimeSettings& settings, const std::optional<std::size_t>& selection) {
    // The position is kept apart from the settings, so it may lie past the end after a deletion.
    if (!selection || *selection >= settings.logSettingsOverrides.size())
        return nullptr;
    return &settings.logSettingsOverrides[*selection];
}

LogSettings createDefaultLogSettings() { return service_client::defaultLogSettings(); }

std::size_t addOverride(RuntimeSettings& settings, const std::string& endpoint, const std::optional<std::string>& method) {
    auto& list = settings.logSettingsOverrides;
    // The pointer leads into the list's own storage, so its distance from the first element is the
    // position.
    if (const LogSettingsOverride* existing = getOverride(settings, endpoint, method))
        return static_cast<std::size_t>(existing - list.data());
    list.push_back(LogSettingsOverride{std::nullopt, endpoint, method, createDefaultLogSettings()});
    // Remember the new override by a unique mark, since sorting moves it.
    const std::size_t added = list.size() - 1;
    // Indexes are sorted instead of the overrides, so the new one can be followed. With "a" and
    // "c" listed and "b" added at index 2, the order becomes 0, 2, 1 and the returned position is
    // 1.
    std::vector<std::size_t> order(list.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::vector<QString> names;
    names.reserve(list.size());
    for (const auto& o : list)
        names.push_back(displayName(o));
    // QString's operator< compares UTF-16 code units; a prefix sorts first.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });
    std::vector<LogSettingsOverride> sorted;
    sorted.reserve(list.size());
    std::size_t position = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (order[i] == added)
            position = i;
        // Each index occurs once in the order, so no override is moved from twice.
        sorted.push_back(std::move(list[order[i]]));
    }
    list = std::move(sorted);
    return position;
}

void deleteOverride(RuntimeSettings& settings, std::size_t position) {
    auto& list = settings.logSettingsOverrides;
    // The overrides after the deleted one move down by one position.
    if (position < list.size())
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(position));
}


// The settings are taken by value, so the caller may go on editing its own copy while the call
// runs.
QCoro::Task<void> saveRuntimeSettings(cells::Store& store, RuntimeSettings settings) {
    // The handler is held for the whole call, so its client outlives the request.
    const ConfigHandlerPtr handler = requireConnection(store);
    co_await handler->client().insights.setRuntimeSettings(std::move(settings));
}

QCoro::Task<void> clearAllLogs(cells::Store& store) {
    const ConfigHandlerPtr handler = requireConnection(store);
    QPointer<cells::Store> alive(&store);
    // A failed call leaves by its exception, so the session log is then not refreshed.
    co_await handler->client().insights.clearAllLogs();
    // The sessions page behind the dialog shows the emptied log (while the store is there).
    if (alive)
        refreshSessionLog(*alive);
}

QString millisecondsText(double seconds) {
    // 1.2345 seconds gives "1234", as the fraction is cut, not rounded. Infinity and NaN have no
    // whole number and give an empty text.
    const double ms = std::trunc(seconds * 1000.0);
    if (!std::isfinite(ms))
        return QString();
    return QString::number(static_cast<qint64>(ms));
}

std::optional<double> secondsFromMilliseconds(const QString& text) {
    bool ok = false;
    const qint64 ms = text.toLongLong(&ok);
    // "1500" gives 1.5; "-5" and "1.5" give none.
    if (!ok || ms < 0)
        return std::nullopt;
    return static_cast<double>(ms) / 1000.0;
}

} // namespace quorvane::app
