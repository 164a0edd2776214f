#pragma once

// The development servers' SQLite layer, under the insights server's name for it.

#include "server_common/sqlite.h"

namespace quorvane::dev_server {
namespace sqlite = server_common::sqlite;
} // namespace quorvane::dev_server
