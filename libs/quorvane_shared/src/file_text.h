#pragma once

#include <filesystem>
#include <string>

namespace quorvane::shared {

// Reads a whole file as bytes. Raises FileReadError (naming the path) when it cannot be read.
std::string readTextFile(const std::filesystem::path& path);

// A path as UTF-8 text for messages.
std::string pathText(const std::filesystem::path& path);

} // namespace quorvane::shared
