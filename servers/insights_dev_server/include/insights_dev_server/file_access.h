#pragma once

// Reading a file of the project for a remote caller. Only regular files inside the project directory
// are served: the requested path must be relative, may not step upwards, and may not leave the
// project through a symbolic link.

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

// Returns the whole content of `relativePath` resolved against `projectDir`. Both '/' and '\' count
// as separators when checking the path, so a path that would climb out on another platform is
// refused here too. Messages name the requested path, never the server's own directories.
std::string readProjectFile(const std::filesystem::path& projectDir, std::string_view relativePath);

} // namespace quorvane::dev_server
