#pragma once

// How long and how much the development servers' HTTP front waits for and accepts from a peer.

#include <chrono>
#include <cstddef>

namespace quorvane::server_common {

struct ServerLimits {
    std::size_t maxBodyBytes = 512 * 1024;
    std::size_t maxHeaderBytes = 32 * 1024;
    // From the first byte of a request until its headers are complete.
    std::chrono::milliseconds headerDeadline{std::chrono::seconds(10)};
    // From the end of the headers until the whole declared body has arrived.
    std::chrono::milliseconds bodyDeadline{std::chrono::seconds(20)};
    // How long a connection may wait for (the first byte of) its next request.
    std::chrono::milliseconds idleTimeout{std::chrono::seconds(5)};
    // Longest time for writing one response.
    std::chrono::milliseconds writeDeadline{std::chrono::seconds(10)};
    // Requests run concurrently; they never wait on a peer while reading.
    std::size_t workers = 4;
    // Connections beyond this are closed at once.
    std::size_t maxConnections = 4096;
};

} // namespace quorvane::server_common
