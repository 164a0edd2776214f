#pragma once

// The server's runtime log settings as the log settings dialog edits them.

#include "app/business/config_handler.h"
#include "app/business/log_settings_overrides.h"

#include "cells/cells.h"

#include <memory>
#include <optional>

namespace quorvane::app {

// The loaded settings as the server sent them, shared and never changed; the dialog edits a copy of
// its own and sends that.
using RuntimeSettingsPtr = std::shared_ptr<const RuntimeSettings>;

// The connected server's settings. Fails with "Config is not set" without a connection. Dropped when
// nothing watches it (the dialog closed).
extern const cells::FutureProvider<RuntimeSettingsPtr> runtimeSettingsProvider;

// The override chosen in the dialog, as its position in the settings' override list; none means
// "Global". Dropped with the dialog.
extern const cells::StateProvider<std::optional<std::size_t>> overrideSelectionProvider;

// The chosen override of `settings`, or null for "Global" (also when the position is out of range).
LogSettingsOverride* selectedOverride(RuntimeSettings& settings, const std::optional<std::size_t>& selection);

// The settings of a new override.
LogSettings createDefaultLogSettings();

// Adds an override for the endpoint and method unless one exists; a new one is appended and the whole
// list is sorted by display name, code unit by code unit. Returns the position of the existing or new
// override after the change.
std::size_t addOverride(RuntimeSettings& settings, const std::string& endpoint, const std::optional<std::string>& method);
// Removes the override at `position` (nothing when out of range).
void deleteOverride(RuntimeSettings& settings, std::size_t position);

// Sends the settings to the connected server. Throws "Config is not set" without a connection, or
// the call's failure.
QCoro::Task<void> saveRuntimeSettings(cells::Store& store, RuntimeSettings settings);
// Clears every stored log on the connected server, then reloads the session log if it is shown.
QCoro::Task<void> clearAllLogs(cells::Store& store);

// The whole-number millisecond text of a duration in seconds, cut toward zero.
QString millisecondsText(double seconds);
// The seconds of a whole-number millisecond text, or none for an empty or non-numeric text.
std::optional<double> secondsFromMilliseconds(const QString& text);

} // namespace quorvane::app
