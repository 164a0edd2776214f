/*
 * Reads a whole regular file into a string under a byte limit and turns each failure into a
 * FileReadError with the path and the cause. Small wrappers give the descriptor calls of both
 * platforms the same names, so the reading code is written once. readTextFile opens first and then
 * examines the open descriptor, so the type check, the size check and the bytes read all concern
 * the same file even if the path is replaced meanwhile.
 */
#include "file_text.h"

#include "quorvane_shared/errors.h"
#include "quorvane_shared/file_read.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace quorvane::shared {

namespace {

#ifdef _WIN32
// The C runtime's descriptor calls, opened with the wide path so that any file name works.
int openForReading(const std::filesystem::path& path) {
    // Binary mode keeps the bytes as stored, without newline translation, and the descriptor is
    // not inherited by child processes.
    return ::_wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}
using FileInfo = struct ::_stat64;
int fileInfo(int fd, FileInfo* info) {
    return ::_fstat64(fd, info);
}
long long readSome(int fd, char* buffer, unsigned size) {
    return ::_read(fd, buffer, size);
}
int closeFile(int fd) {
    return ::_close(fd);
}
bool isDirectoryMode(unsigned mode) {
    return (mode & _S_IFMT) == _S_IFDIR;
}
bool isRegularMode(unsigned mode) {
    return (mode & _S_IFMT) == _S_IFREG;
}
#else
// Non-blocking, so that opening a FIFO does not wait for a writer; regular files ignore it.
int openForReading(const std::filesystem::path& path) {
    // O_CLOEXEC keeps the descriptor out of programs started by exec, and O_NOCTTY stops a
    // terminal at this path from becoming the controlling one.
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}
using FileInfo = struct ::stat;
int fileInfo(int fd, FileInfo* info) {
    return ::fstat(fd, info);
}
ssize_t readSome(int fd, char* buffer, std::size_t size) {
    return ::read(fd, buffer, size);
}
int closeFile(int fd) {
    return ::close(fd);
}
bool isDirectoryMode(mode_t mode) {
    return S_ISDIR(mode);
}
bool isRegularMode(mode_t mode) {
    return S_ISREG(mode);
}
#endif

// Owns one descriptor and closes it on scope exit, so the throws in readTextFile do not leak it.
// Copying is deleted because two owners would close the same number twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0)
            closeFile(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// 2097152 becomes "2 MiB", while 1500, not a whole number of MiB, becomes "1500 bytes".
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
#ifdef _WIN32
    // Windows has no lstat; symlink_status does not follow a link either.
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::not_found;
#else
    struct stat info {};
    // ENOTDIR covers a path whose parent is a plain file. Other failures, such as a denied
    // permission, return false, so the caller goes on to read and reports the cause.
    return ::lstat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
#endif
}

std::string readTextFile(const std::filesystem::path& path, std::size_t maxBytes) {
    const std::string shown = pathText(path);
#ifdef _WIN32
    // Windows refuses to open a directory at all ("Permission denied"): say what it is instead.
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        throw FileReadError("Cannot read " + shown + ": it is a directory.");
#endif
    const FileDescriptor file(openForReading(path));
    if (file.get() < 0)
        throw FileReadError("Cannot read " + shown + ": " + std::strerror(errno) + ".");
    FileInfo info{};
    if (fileInfo(file.get(), &info) != 0)
        throw FileReadError("Cannot read " + shown + ": " + std::strerror(errno) + ".");
    if (isDirectoryMode(info.st_mode))
        throw FileReadError("Cannot read " + shown + ": it is a directory.");
    if (!isRegularMode(info.st_mode))
        throw FileReadError("Cannot read " + shown + ": it is not a regular file.");
    const auto tooLarge = [&] {
        return FileReadError("Cannot read " + shown + ": the file is larger than " + sizeText(maxBytes) + ".");
    };
    // A reported size of 0 proves nothing, since some special files report 0 yet have content, so
    // reading goes ahead.
    if (info.st_size > 0 && static_cast<std::uintmax_t>(info.st_size) > maxBytes)
        throw tooLarge();

    BoundedRead read = readToEnd(file.get(), maxBytes, static_cast<std::size_t>(std::max<long long>(info.st_size, 0)));
    if (read.tooLarge)
        throw tooLarge();
    if (read.error != 0)
        throw FileReadError("Cannot read " + shown + ": " + std::strerror(read.error) + ".");
    // A member of a local object is not moved implicitly on return; without the move the text
    // would be copied.
    return std::move(read.content);
}

// Reports through the result instead of throwing, which leaves the wording of errors to the
// caller.
BoundedRead readToEnd(int fd, std::size_t maxBytes, std::size_t expectedSize) {
    // The size may change while reading: never hold more than the limit and one chunk.
    BoundedRead read;
    // The expected size is only a hint to avoid regrowth, capped so that it cannot reserve more
    // than the limit.
    read.content.reserve(std::min(expectedSize, maxBytes));
    char buffer[65536];
    for (;;) {
        const auto n = readSome(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            read.error = errno;
            return read;
        }
        if (n == 0)
            return read;
        // Checked before appending. With a limit of 100000, a first chunk of 65536 is kept and a
        // second full one, making 131072, is refused; exactly 100000 bytes pass.
        if (read.content.size() + static_cast<std::size_t>(n) > maxBytes) {
            read.tooLarge = true;
            return read;
        }
        read.content.append(buffer, static_cast<std::size_t>(n));
    }
}

} // namespace quorvane::shared
