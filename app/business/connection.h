#pragma once

// The connection that business functions called with a store need.

#include "app/business/config_handler.h"

#include <stdexcept>

namespace quorvane::app {

// The connection of the selected project and run mode; throws "Config is not set" without one.
inline ConfigHandlerPtr requireConnection(cells::Store& store) {
    ConfigHandlerPtr handler = store.read(projectConfigProvider);
    if (!handler)
        throw std::runtime_error("Config is not set");
    return handler;
}

} // namespace quorvane::app
