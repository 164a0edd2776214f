#include "file_text.h"

#include "quorvane_shared/errors.h"

#include <fstream>
#include <system_error>

namespace quorvane::shared {

std::string pathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string readTextFile(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        throw FileReadError("Cannot read " + pathText(path) + ": it is a directory.");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw FileReadError("Cannot read " + pathText(path) + ".");
    std::string content;
    char buffer[16384];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        content.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (in.bad())
        throw FileReadError("Cannot read " + pathText(path) + ".");
    return content;
}

} // namespace quorvane::shared
