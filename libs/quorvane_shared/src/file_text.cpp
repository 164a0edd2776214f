#include "file_text.h"

#include "quorvane_shared/errors.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quorvane::shared {

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

std::string sizeText(std::size_t bytes) {
    if (bytes % (1024 * 1024) == 0)
        return std::to_string(bytes / (1024 * 1024)) + " MiB";
    return std::to_string(bytes) + " bytes";
}

} // namespace

std::string pathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

bool isMissingFile(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

std::string readTextFile(const std::filesystem::path& path, std::size_t maxBytes) {
    const std::string shown = pathText(path);
    // Non-blocking, so that opening a FIFO does not wait for a writer; regular files ignore it.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0)
        throw FileReadError("Cannot read " + shown + ": " + std::strerror(errno) + ".");
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        throw FileReadError("Cannot read " + shown + ": " + std::strerror(errno) + ".");
    if (S_ISDIR(info.st_mode))
        throw FileReadError("Cannot read " + shown + ": it is a directory.");
    if (!S_ISREG(info.st_mode))
        throw FileReadError("Cannot read " + shown + ": it is not a regular file.");
    const auto tooLarge = [&] {
        return FileReadError("Cannot read " + shown + ": the file is larger than " + sizeText(maxBytes) + ".");
    };
    if (info.st_size > 0 && static_cast<std::uintmax_t>(info.st_size) > maxBytes)
        throw tooLarge();

    // The size may change while reading: never hold more than the limit and one chunk.
    std::string content;
    content.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw FileReadError("Cannot read " + shown + ": " + std::strerror(errno) + ".");
        }
        if (n == 0)
            break;
        if (content.size() + static_cast<std::size_t>(n) > maxBytes)
            throw tooLarge();
        content.append(buffer, static_cast<std::size_t>(n));
    }
    return content;
}

} // namespace quorvane::shared
