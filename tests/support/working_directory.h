#pragma once

// Keeps the process's working directory for a test: code under test may make a project directory
// current (connecting to a project does), and a later test must not start inside a temporary
// folder that is gone. The directory at construction is made current again by `restore` and on
// destruction.

#include <filesystem>
#include <system_error>

namespace quorvane::test {

class WorkingDirectoryGuard {
public:
    WorkingDirectoryGuard() : m_saved(std::filesystem::current_path()) {}
    // Saves the current directory, then enters `directory`.
    explicit WorkingDirectoryGuard(const std::filesystem::path& directory) : WorkingDirectoryGuard() {
        std::filesystem::current_path(directory);
    }
    WorkingDirectoryGuard(const WorkingDirectoryGuard&) = delete;
    WorkingDirectoryGuard& operator=(const WorkingDirectoryGuard&) = delete;
    ~WorkingDirectoryGuard() {
        std::error_code ignored; // nothing sensible is left to do in a destructor
        std::filesystem::current_path(m_saved, ignored);
    }

    void restore() const { std::filesystem::current_path(m_saved); }
    const std::filesystem::path& saved() const { return m_saved; }

private:
    std::filesystem::path m_saved;
};

} // namespace quorvane::test
