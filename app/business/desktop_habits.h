#pragma once

// What the window remembers across runs in the preference store: its geometry (size, position and
// maximised state, in the toolkit's own encoding) and the width of the sessions page's inspector.

#include "preferences/preference_store.h"

#include <QByteArray>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace quorvane::app {

inline constexpr const char* kWindowGeometryKey = "window_geometry";
inline constexpr const char* kInspectorWidthKey = "sessions_inspector_width";

QCoro::Task<std::optional<QByteArray>> loadWindowGeometry(std::shared_ptr<prefs::PreferenceStore> preferences);
QCoro::Task<void> saveWindowGeometry(std::shared_ptr<prefs::PreferenceStore> preferences, QByteArray geometry);

// The remembered width, when there is one between 1 and 10000 units.
QCoro::Task<std::optional<int>> loadInspectorWidth(std::shared_ptr<prefs::PreferenceStore> preferences);
QCoro::Task<void> saveInspectorWidth(std::shared_ptr<prefs::PreferenceStore> preferences, int width);

} // namespace quorvane::app
