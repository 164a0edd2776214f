#pragma once

namespace quorvane::app {

// Light, dark, or whatever the desktop uses.
enum class ThemeMode { light, dark, system };

} // namespace quorvane::app
