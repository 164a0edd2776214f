#pragma once

// A hostile HTTP server on loopback, on a thread of its own with blocking sockets: it takes one
// request and answers with `head`, then `piece` written `repeat` times, then `end`, as fast as the
// peer takes it, and closes. It never holds more than one piece, so it can send answers far larger
// than memory; it stops when the peer stops taking data. Every wait is bounded.

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace quorvane::testing {

class StreamTestServer {
public:
    StreamTestServer(std::string head, std::string piece, std::size_t repeat, std::string end)
        : m_head(std::move(head)), m_piece(std::move(piece)), m_repeat(repeat), m_end(std::move(end)) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 4) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("stream test server could not listen on loopback");
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~StreamTestServer() {
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }
    StreamTestServer(const StreamTestServer&) = delete;
    StreamTestServer& operator=(const StreamTestServer&) = delete;

    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }
    // Bytes of the answer (the head included) that the peer's socket took.
    std::size_t bytesSent() const { return m_sent; }

private:
    // Waits up to `ms` for `fd` to be ready for `events`, giving up early when asked to stop.
    bool ready(int fd, short events, int ms) const {
        for (int waited = 0; waited < ms && !m_stop; waited += 50) {
            pollfd p{fd, events, 0};
            const int n = ::poll(&p, 1, 50);
            if (n > 0)
                return (p.revents & events) != 0;
            if (n < 0)
                return false;
        }
        return false;
    }

    bool send(int fd, std::string_view bytes) {
        while (!bytes.empty()) {
            if (!ready(fd, POLLOUT, 30000))
                return false;
            const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                continue;
            if (n <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
            m_sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    void serve() {
        if (!ready(m_listener, POLLIN, 30000))
            return;
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        // The request: its head, then as many bytes as it declares.
        std::string request;
        char buffer[4096];
        std::size_t headEnd = std::string::npos;
        std::size_t need = 0;
        while (!m_stop) {
            if (headEnd == std::string::npos && (headEnd = request.find("\r\n\r\n")) != std::string::npos) {
                for (const char* name : {"Content-Length:", "content-length:"})
                    if (const auto at = request.find(name); at != std::string::npos && at < headEnd)
                        need = std::stoul(request.substr(at + 15));
                need += headEnd + 4;
            }
            if (headEnd != std::string::npos && request.size() >= need)
                break;
            if (!ready(fd, POLLIN, 10000))
                break;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        if (send(fd, m_head)) {
            std::size_t i = 0;
            while (i < m_repeat && !m_stop && send(fd, m_piece))
                ++i;
            if (i == m_repeat)
                send(fd, m_end);
        }
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }

    std::string m_head, m_piece;
    std::size_t m_repeat;
    std::string m_end;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<std::size_t> m_sent{0};
    std::thread m_thread;
};

} // namespace quorvane::testing
