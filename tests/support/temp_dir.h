#pragma once

// A fresh directory under the system's temporary directory, removed with everything in it when the
// object goes away. `write` creates a file (and its parent directories) below it.

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

namespace quorvane::test {

class TempDir {
public:
    explicit TempDir(std::string_view name = "quorvane-test") {
        std::random_device random;
        for (int attempt = 0;; ++attempt) {
            m_path = std::filesystem::temp_directory_path() /
                     (std::string(name) + "-" + std::to_string(random()) + std::to_string(attempt));
            if (std::filesystem::create_directories(m_path))
                break;
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }

    const std::filesystem::path& path() const { return m_path; }

    void write(const std::filesystem::path& relative, std::string_view content) const {
        const auto file = m_path / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary);
        out << content;
    }

private:
    std::filesystem::path m_path;
};

} // namespace quorvane::test
