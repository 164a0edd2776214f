#pragma once

#include "quorvane_shared/yaml.h"

#include <cstddef>
#include <filesystem>
#include <string>

namespace quorvane::shared {

// Reads a whole regular file as bytes, at most `maxBytes` of them. Raises FileReadError naming the
// path and the cause when it cannot be read, is not a regular file (a directory, a FIFO, a device) or
// is larger than the limit; nothing beyond the limit is read.
std::string readTextFile(const std::filesystem::path& path, std::size_t maxBytes = kYamlMaxSize);

// Whether nothing at all is at `path` (not even a dangling link): the one case in which a
// configuration file counts as absent. Anything else there is read, and its failures reported.
bool isMissingFile(const std::filesystem::path& path);

// A path as UTF-8 text for messages.
std::string pathText(const std::filesystem::path& path);

} // namespace quorvane::shared
