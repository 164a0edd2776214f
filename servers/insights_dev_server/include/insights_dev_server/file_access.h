#pragma once

// Reading a file of the project for a remote caller. Only regular files inside the project directory
// are served: the requested path must be relative, may not step upwards, and may not leave the
// project through a symbolic link.

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvane::dev_server {

// The caller may not read that path (absolute, "..", outside the project, control characters).
class FileAccessDenied : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// There is no regular file at that path inside the project.
class FileMissing : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The largest file served.
inline constexpr std::size_t kMaxProjectFileBytes = 16 * 1024 * 1024;

// Returns the whole content of `relativePath` resolved against `projectDir`. Both '/' and '\' count
// as separators when checking the path, so a path that would climb out on another platform is
// refused here too. Refused as well: config/passwords.yaml (every run mode's secrets), anything in the
// service's database folder .quorvane_insights, a file with more than one name (a hard link may lead
// outside the project) and a file larger than `maxBytes`, of which nothing beyond the limit is read.
// Messages name the requested path, never the server's own directories.
std::string readProjectFile(const std::filesystem::path& projectDir, std::string_view relativePath,
                            std::size_t maxBytes = kMaxProjectFileBytes);

} // namespace quorvane::dev_server
