#include "insights_dev_server/file_access.h"

#include "quorvane_shared/file_read.h"

#include <fcntl.h>
#include <iterator>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quorvane::dev_server {

namespace fs = std::filesystem;

namespace {

bool isWithin(const fs::path& root, const fs::path& candidate) {
    auto r = root.begin();
    auto c = candidate.begin();
    for (; r != root.end(); ++r, ++c) {
        if (r->empty() && std::next(r) == root.end())
            break; // a trailing separator of the root
        if (c == candidate.end() || *r != *c)
            return false;
    }
    return true;
}

} // namespace

std::string readProjectFile(const fs::path& projectDir, std::string_view relativePath, std::size_t maxBytes) {
    const std::string shown(relativePath);
    if (relativePath.empty())
        throw FileMissing("No file path was given.");
    for (unsigned char ch : relativePath) {
        if (ch < 0x20 || ch == 0x7f)
            throw FileAccessDenied("Access denied: the path contains control characters.");
    }
    const bool driveLetter = relativePath.size() >= 2 && relativePath[1] == ':';
    if (relativePath.front() == '/' || relativePath.front() == '\\' || driveLetter)
        throw FileAccessDenied("Access denied to " + shown +
                               ": only paths relative to the project are served.");

    // Split at both separators and refuse any step upwards.
    fs::path relative;
    size_t start = 0;
    while (start <= relativePath.size()) {
        size_t end = relativePath.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = relativePath.size();
        const std::string_view part = relativePath.substr(start, end - start);
        if (part == "..")
            throw FileAccessDenied("Access denied to " + shown + ": the path leaves the project.");
        if (!part.empty() && part != ".")
            relative /= std::string(part);
        start = end + 1;
    }
    if (relative.empty())
        throw FileMissing("File not found: " + shown);

    std::error_code ec;
    const fs::path root = fs::canonical(projectDir, ec);
    if (ec)
        throw FileMissing("File not found: " + shown);
    const fs::path requested = root / relative;
    const fs::path resolved = fs::canonical(requested, ec);
    if (ec) {
        // A link (or a chain of links) that points outside is an escape attempt even when its
        // target does not exist; anything else is simply missing.
        fs::path target = fs::weakly_canonical(requested, ec);
        std::error_code statusEc; // a missing target is not an error here
        for (int hops = 0; !ec && hops < 40 && fs::is_symlink(fs::symlink_status(target, statusEc)); ++hops) {
            const fs::path link = fs::read_symlink(target, ec);
            if (!ec)
                target = fs::weakly_canonical(link.is_absolute() ? link : target.parent_path() / link, ec);
        }
        if (!ec && !isWithin(root, target))
            throw FileAccessDenied("Access denied to " + shown + ": the path leaves the project.");
        throw FileMissing("File not found: " + shown);
    }
    if (!isWithin(root, resolved))
        throw FileAccessDenied("Access denied to " + shown + ": the path leaves the project.");
    // The secrets of every run mode, and the service's own database.
    if (resolved == root / "config" / "passwords.yaml" || isWithin(root / ".quorvane_insights", resolved))
        throw FileAccessDenied("Access denied to " + shown + ": the file is not served.");

    // Opened without following a link that may have replaced the checked name since, and without
    // waiting on a FIFO; what was opened is checked again.
    const int fd = ::open(resolved.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw FileMissing("File not found: " + shown + " cannot be read.");
    const std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* p) {
        ::close(*p);
        delete p;
    });
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        throw FileMissing("File not found: " + shown + " is not a regular file.");
    // Another name of the same file may lie outside the project, where the checks above cannot see.
    if (info.st_nlink > 1)
        throw FileAccessDenied("Access denied to " + shown + ": the file has other names (hard links).");
    const auto tooLarge = [&] {
        return FileAccessDenied("Access denied to " + shown + ": the file is larger than " +
                                std::to_string(maxBytes / (1024 * 1024)) + " MiB, the most the server sends.");
    };
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes)
        throw tooLarge();

    shared::BoundedRead read = shared::readToEnd(fd, maxBytes, static_cast<std::size_t>(info.st_size));
    if (read.tooLarge)
        throw tooLarge();
    if (read.error != 0)
        throw FileMissing("File not found: " + shown + " cannot be read.");
    return std::move(read.content);
}

} // namespace quorvane::dev_server
