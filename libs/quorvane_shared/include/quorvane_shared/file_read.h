#pragma once

// The bounded read loop under every whole-file read: configuration and password files here, project
// files in the development server.

#include <cstddef>
#include <string>

namespace quorvane::shared {

// What reading an open file descriptor to its end gave: the bytes, or that the file grew past the
// limit (nothing beyond the limit and one chunk is held), or the errno of a failed read.
struct BoundedRead {
    std::string content;
    bool tooLarge = false;
    int error = 0;
};

// Reads `fd` from its current position to the end, at most `maxBytes`; `expectedSize` only reserves
// room. Interrupted reads are retried.
BoundedRead readToEnd(int fd, std::size_t maxBytes, std::size_t expectedSize = 0);

} // namespace quorvane::shared
