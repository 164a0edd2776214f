/*
 * Serves HTTP by letting one I/O thread collect whole requests and a pool of workers answer them.
 * A connection has one owner at a time: it moves from the I/O thread's map to the queue, to a
 * worker, and back through the returned list if it is kept alive. Since it leaves the map while
 * being served, neither its buffer nor its state needs a lock; the mutex covers just the two
 * hand-over containers and the stop flag. A pipe wakes the I/O thread from poll. The calls go in
 * the order bind(), start(), stop(), and a stopped server must be bound again.
 */
#include "server_common/guarded_http_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvane::server_common {

namespace {

using Clock = std::chrono::steady_clock;

// After a refusal the peer may still be sending; reading a little of it for a moment lets the
// answer reach it instead of being lost to a connection reset.
constexpr auto kDrainTime = std::chrono::milliseconds(500);
// A second bound beside the time: a refused peer that sends quickly is cut off after 1 MiB even if
// the 500 ms have not passed.
constexpr std::size_t kDrainBytes = 1024 * 1024;
constexpr std::size_t kReadChunk = 64 * 1024;

const char* reasonOf(int status) {
    switch (status) {
    case 400:
        return "Bad Request";
    case 408:
        return "Request Timeout";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 503:
        return "Service Unavailable";
    default:
        return "Error";
    }
}

// Changes ASCII letters only and ignores the locale, which is what header names need; other bytes
// pass unchanged.
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

// Returns a view into the same characters, so the result lives only as long as the text behind it.
// A value of blanks alone becomes empty, which framingOf() refuses as a length.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

struct Framing {
    int refusal = 0; // an HTTP status when the request cannot be read
    std::size_t bodyLength = 0;
};

// What the headers say about the body: its declared length, or why the request is refused.
Framing framingOf(std::string_view headers, std::size_t maxBody) {
    Framing framing;
    std::optional<std::size_t> length;
    // The search for the first line break skips the request line. The caller passes the headers
    // with their last CRLF but without the blank line, so the loop ends when nothing follows a
    // break.
    std::size_t lineStart = headers.find("\r\n");
    while (lineStart != std::string_view::npos && lineStart + 2 < headers.size()) {
        const std::size_t begin = lineStart + 2;
        const std::size_t end = headers.find("\r\n", begin);
        const std::string_view line = headers.substr(begin, end == std::string_view::npos ? end : end - begin);
        lineStart = end;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = trim(line.substr(colon + 1));
        // A transfer coding gives no length in advance, and the server needs one to know when the
        // request is complete. It is refused even if a Content-Length stands beside it.
        if (equalsIgnoringCase(name, "transfer-encoding"))
            return {411, 0};
        if (!equalsIgnoringCase(name, "content-length"))
            continue;
        // Nineteen digits are the most that cannot overflow: 9999999999999999999 is still below
        // 2^64, about 1.8e19, so stoull does not throw. Signs, inner spaces and lists such as "5,
        // 5" fail the digit test.
        if (value.empty() || value.size() > 19 ||
            !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return {400, 0};
        const std::size_t declared = std::stoull(std::string(value));
        // A repeated length is accepted if it agrees: 5 and 5 give 5, while 5 and 6 give 400,
        // because the end of the body would be ambiguous.
        if (length && *length != declared)
            return {400, 0};
        length = declared;
    }
    // Checked after all lines are read, so a malformed or conflicting length gives 400 before size
    // is considered. A length equal to the limit passes.
    if (length && *length > maxBody)
        return {413, 0};
    // With neither header the body counts as empty, so the request ends at the blank line.
    framing.bodyLength = length.value_or(0);
    return framing;
}

void setNonBlocking(int fd) {
    // The present flags are read first so that setting O_NONBLOCK keeps the others.
    const int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

int millisecondsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A deadline in the past gives 0, so poll returns at once instead of taking a negative value
    // as "wait forever". One 2500 ms away gives 1000, and the caller looks again after that.
    return static_cast<int>(std::clamp<long long>(left, 0, 1000));
}

} // namespace

// Owns its socket: destroying the object closes it, so dropping the unique_ptr is how a connection
// is ended throughout. The deadline belongs to the current state and is set anew on each change of
// state.
struct GuardedHttpServer::Connection {
    enum class State { Idle, Headers, Body, Draining };

    explicit Connection(int socket) : fd(socket) {}
    ~Connection() {
        if (fd >= 0)
            ::close(fd);
    }

    int fd;
    State state = State::Idle;
    Clock::time_point deadline;
    std::string buffer;           // received and not yet handled
    // Marks where this request ends in the buffer. With 120 header bytes and a body of 30 it is
    // 150; if 170 bytes have arrived, the last 20 belong to the next request.
    std::size_t requestBytes = 0; // headers and body, once the headers are known
    std::size_t drained = 0;
    std::string peerIp;
    int peerPort = 0;
    std::string localIp;
    int localPort = 0;
};

namespace {

// One buffered request for the parser, with the answer written to the socket under a deadline.
class BufferedStream : public httplib::Stream {
public:
    // Keeps a view of the request and references to the address strings, all owned by the
    // connection, so the stream must not outlive it or see its buffer change.
    BufferedStream(int fd, std::string_view request, Clock::time_point writeDeadline, const std::string& peerIp,
                   int peerPort, const std::string& localIp, int localPort)
        : m_fd(fd), m_request(request), m_writeDeadline(writeDeadline), m_peerIp(peerIp), m_peerPort(peerPort),
          m_localIp(localIp), m_localPort(localPort) {}

    bool is_readable() const override { return m_read < m_request.size(); }
    bool is_writable() const override { return !m_failed; }

    ssize_t read(char* ptr, size_t size) override {
        // Once the request is used up n is 0, which the parser sees as end of input. It therefore
        // cannot read into a pipelined request that follows.
        const std::size_t n = std::min(size, m_request.size() - m_read);
        std::memcpy(ptr, m_request.data() + m_read, n);
        m_read += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        std::size_t sent = 0;
        while (sent < size && !m_failed) {
            // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE
            // could end the process.
            const ssize_t n = ::send(m_fd, ptr + sent, size - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // The deadline is fixed when the stream is made and shared by all writes of the
                // response, so a peer that takes a few bytes at a time cannot extend it. It is
                // looked at only when the socket is full.
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(m_writeDeadline - Clock::now()).count();
                if (left <= 0) {
                    m_failed = true;
                    break;
                }
                pollfd p{m_fd, POLLOUT, 0};
                ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
                continue;
            }
            m_failed = true;
        }
        // All or nothing: partial sends are continued above, so the caller sees the full size or
        // -1. Once failed, later writes of one byte or more send nothing and return -1 too.
        return m_failed ? -1 : static_cast<ssize_t>(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = m_peerIp;
        port = m_peerPort;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = m_localIp;
        port = m_localPort;
    }
    socket_t socket() const override { return m_fd; }

    bool failed() const { return m_failed; }

private:
    int m_fd;
    std::string_view m_request;
    std::size_t m_read = 0;
    Clock::time_point m_writeDeadline;
    bool m_failed = false;
    const std::string& m_peerIp;
    int m_peerPort;
    const std::string& m_localIp;
    int m_localPort;
};

// Fills in the numeric address and the port in host byte order. For another address family the
// text is empty and the port keeps its former value.
void addressOf(const sockaddr_storage& address, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        port = ntohs(in->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address);
        inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        port = ntohs(in6->sin6_port);
    }
    ip = text;
}

} // namespace

GuardedHttpServer::GuardedHttpServer(ServerLimits limits) : m_limits(limits) {
    // With no worker, complete requests would wait in the queue for good.
    if (m_limits.workers == 0)
        m_limits.workers = 1;
    set_payload_max_length(m_limits.maxBodyBytes);
    // The library takes whole seconds, so an idle timeout of 500 ms would be cut to 0; the lower
    // bound makes it 1. The I/O thread's own idle deadline still uses the exact value.
    set_keep_alive_timeout(std::max<time_t>(
        1, static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(m_limits.idleTimeout).count())));
    // Every request arrives whole, so a keep-alive connection is not limited in requests.
    set_keep_alive_max_count(1000000);
}

GuardedHttpServer::~GuardedHttpServer() {
    // Joins the threads before any member they use is destroyed. The listener left to close
    // afterwards is that of a server bound but not started.
    stop();
    if (m_listener >= 0)
        ::close(m_listener);
}

int GuardedHttpServer::bind(const std::string& host, int port) {
    if (m_listener >= 0)
        throw std::logic_error("the server is already bound");
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICHOST rules out a name lookup, so a host name fails here instead of blocking on
    // DNS.
    hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const std::string where = host + ":" + std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found)
        throw std::runtime_error("Cannot listen on " + where + ": not a numeric address");
    // Frees the address list on each way out, including the throws below.
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> owned(found, freeaddrinfo);
    const int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
    if (fd < 0)
        throw std::runtime_error("Cannot listen on " + where + ": " + std::strerror(errno));
    const int yes = 1;
    // Allows a restart on the same port while old connections linger in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd, found->ai_addr, found->ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        // Saved before close(), which may overwrite errno.
        const std::string reason = std::strerror(errno);
        ::close(fd);
        throw std::runtime_error("Cannot listen on " + where + ": " + reason);
    }
    // acceptAll() accepts until nothing is pending, so on a blocking listener its last call would
    // hang the I/O thread.
    setNonBlocking(fd);
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    // Asks for the address really bound, because with port 0 the system chose the port.
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    std::string ip;
    addressOf(bound, ip, m_port);
    m_listener = fd;
    return m_port;
}

void GuardedHttpServer::start() {
    if (m_running)
        return;
    if (m_listener < 0)
        throw std::logic_error("the server must be bound before it starts");
    int pipeEnds[2];
    // The pipe must exist before the threads do, since both sides use it. Being non-blocking, it
    // lets a wake-up return when the pipe is full and lets the I/O thread read until it is empty.
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error(std::string("Cannot start the server: ") + std::strerror(errno));
    m_wakeRead = pipeEnds[0];
    m_wakeWrite = pipeEnds[1];
    {
        std::lock_guard lock(m_mutex);
        m_stopping = false;
    }
    m_running = true;
    for (std::size_t i = 0; i < m_limits.workers; ++i)
        m_workers.emplace_back([this] { workerLoop(); });
    m_ioThread = std::thread([this] { ioLoop(); });
}

void GuardedHttpServer::stop() {
    if (!m_running)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    // The flag is set before both signals, so whoever wakes finds it. The I/O thread may be asleep
    // in poll and the workers on the condition variable, so each needs its own signal.
    wake();
    m_work.notify_all();
    m_ioThread.join();
    for (auto& worker : m_workers)
        worker.join();
    // With the threads joined, nothing else touches these containers and no lock is needed.
    // Clearing them closes idle connections and also requests that were queued but not yet taken
    // by a worker.
    m_workers.clear();
    m_connections.clear();
    m_queue.clear();
    m_returned.clear();
    ::close(m_wakeRead);
    ::close(m_wakeWrite);
    m_wakeRead = m_wakeWrite = -1;
    ::close(m_listener);
    m_listener = -1;
    m_running = false;
}

void GuardedHttpServer::wake() {
    const char byte = 1;
    // The result can be ignored: if the pipe is full, unread bytes are already there to wake the
    // reader.
    [[maybe_unused]] const ssize_t n = ::write(m_wakeWrite, &byte, 1);
}

void GuardedHttpServer::ioLoop() {
    std::vector<pollfd> polled;
    std::vector<int> order;
    for (;;) {
        std::vector<std::unique_ptr<Connection>> returned;
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
            // Takes the whole list in one swap, so the workers are not held up while the
            // connections are advanced.
            returned.swap(m_returned);
        }
        for (auto& connection : returned) {
            // A pipelined request may already be buffered.
            if (advance(connection))
                m_connections.emplace(connection->fd, std::move(connection));
        }

        polled.clear();
        order.clear();
        // Slots 0 and 1 are the pipe and the listener, so the connection in order[i] has its
        // result in polled[i + 2]. The separate list of sockets is needed because the map changes
        // while the results are handled.
        polled.push_back({m_wakeRead, POLLIN, 0});
        polled.push_back({m_listener, POLLIN, 0});
        Clock::time_point next = Clock::now() + std::chrono::seconds(1);
        for (const auto& [fd, connection] : m_connections) {
            polled.push_back({fd, POLLIN, 0});
            order.push_back(fd);
            // The wait ends at the earliest deadline, and after one second at the latest.
            next = std::min(next, connection->deadline);
        }
        const int ready = ::poll(polled.data(), polled.size(), millisecondsUntil(next));
        if (ready < 0 && errno != EINTR)
            return;

        if (polled[0].revents & POLLIN) {
            char drain[256];
            while (::read(m_wakeRead, drain, sizeof drain) > 0) {
            }
        }
        // Runs before any connection is erased, so a new socket cannot get the number of one still
        // listed in order. New connections are polled from the next round on.
        if (polled[1].revents & POLLIN)
            acceptAll();
        for (std::size_t i = 0; i < order.size(); ++i) {
            // Any event counts, not just readable data: errors and hang-ups are reported unasked,
            // and the read finds out what happened.
            if (!polled[i + 2].revents)
                continue;
            auto it = m_connections.find(order[i]);
            if (it == m_connections.end())
                continue;
            if (!readFrom(*it->second)) {
                m_connections.erase(it);
                continue;
            }
            // False means that the connection has moved to the queue, leaving an empty pointer to
            // be removed.
            if (!advance(it->second))
                m_connections.erase(it);
        }

        const auto now = Clock::now();
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            Connection& connection = *it->second;
            if (connection.deadline > now) {
                ++it;
                continue;
            }
            // A peer that is late with a begun request gets 408 and stays in the map for draining.
            // When that deadline passes too, the state is Draining and the other branch closes it.
            // Idle connections are closed without an answer.
            if (connection.state == Connection::State::Headers || connection.state == Connection::State::Body) {
                refuse(connection, 408);
                ++it;
            } else {
                it = m_connections.erase(it);
            }
        }
    }
}

void GuardedHttpServer::acceptAll() {
    for (;;) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        const int fd =
            ::accept4(m_listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        if (m_connections.size() >= m_limits.maxConnections) {
            ::close(fd);
            continue;
        }
        const int yes = 1;
        // Small answers go out at once instead of waiting for earlier data to be acknowledged.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        auto connection = std::make_unique<Connection>(fd);
        addressOf(peer, connection->peerIp, connection->peerPort);
        sockaddr_storage local{};
        socklen_t localLength = sizeof local;
        // A listener on a wildcard address does not tell which local address the peer reached, so
        // each accepted socket is asked.
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength);
        addressOf(local, connection->localIp, connection->localPort);
        connection->deadline = Clock::now() + m_limits.idleTimeout;
        m_connections.emplace(fd, std::move(connection));
    }
}

bool GuardedHttpServer::readFrom(Connection& connection) {
    char chunk[kReadChunk];
    for (;;) {
        const ssize_t n = ::recv(connection.fd, chunk, sizeof chunk, 0);
        if (n == 0)
            return false;
        // No data for now, or an interruption by a signal, keeps the connection; other errors end
        // it.
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        // Bytes after a refusal are counted and thrown away, so they use no buffer memory.
        if (connection.state == Connection::State::Draining) {
            connection.drained += static_cast<std::size_t>(n);
            if (connection.drained > kDrainBytes)
                return false;
            continue;
        }
        // The bound tested next exceeds the largest request accepted, 608 KiB with the default
        // limits, so stopping there cannot leave a request incomplete. Unread data stays in the
        // socket, and poll reports it again.
        connection.buffer.append(chunk, static_cast<std::size_t>(n));
        // Never hold more than one request and a little of the next.
        if (connection.buffer.size() > m_limits.maxHeaderBytes + m_limits.maxBodyBytes + kReadChunk)
            return true;
    }
}

// Falls through from one state to the next, so a request that arrived whole is dispatched in one
// call. After a true result the caller still owns the connection, refused ones included; after
// false the pointer has been moved from.
bool GuardedHttpServer::advance(std::unique_ptr<Connection>& connection) {
    Connection& c = *connection;
    if (c.state == Connection::State::Draining)
        return true;
    if (c.state == Connection::State::Idle) {
        if (c.buffer.empty())
            return true;
        c.state = Connection::State::Headers;
        // Set once, at the first byte, and not renewed as more arrives, so sending headers slowly
        // gains no time.
        c.deadline = Clock::now() + m_limits.headerDeadline;
    }
    if (c.state == Connection::State::Headers) {
        const std::size_t end = c.buffer.find("\r\n\r\n");
        if (end == std::string::npos) {
            // Without the blank line, the bytes so far are all headers; past the limit there is no
            // point in waiting for the end.
            if (c.buffer.size() > m_limits.maxHeaderBytes)
                refuse(c, 431);
            return true;
        }
        const std::size_t headerBytes = end + 4;
        // The end can arrive in the same read that passes the limit, so the size is tested here as
        // well. Exactly maxHeaderBytes is still accepted.
        if (headerBytes > m_limits.maxHeaderBytes) {
            refuse(c, 431);
            return true;
        }
        const Framing framing = framingOf(std::string_view(c.buffer).substr(0, end + 2), m_limits.maxBodyBytes);
        if (framing.refusal != 0) {
            refuse(c, framing.refusal);
            return true;
        }
        // The sum cannot overflow, as both parts have been checked against their limits.
        c.requestBytes = headerBytes + framing.bodyLength;
        c.state = Connection::State::Body;
        c.deadline = Clock::now() + m_limits.bodyDeadline;
    }
    if (c.buffer.size() < c.requestBytes)
        return true;
    dispatch(std::move(connection));
    return false;
}

void GuardedHttpServer::refuse(Connection& connection, int status) {
    const std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + reasonOf(status) +
                               "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    // Best effort: a fresh connection's send buffer always takes these few bytes.
    [[maybe_unused]] const ssize_t n = ::send(connection.fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    ::shutdown(connection.fd, SHUT_WR);
    // Only the sending side is shut, so the peer sees the end of the answer while its remaining
    // data is still read. There is no way back to Idle: a refused connection ends by closing.
    connection.state = Connection::State::Draining;
    connection.buffer.clear();
    connection.buffer.shrink_to_fit();
    connection.deadline = Clock::now() + kDrainTime;
}

void GuardedHttpServer::dispatch(std::unique_ptr<Connection> connection) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(connection));
    }
    // One request needs one worker. Notifying after the lock is released spares that worker from
    // waking only to wait for the mutex.
    m_work.notify_one();
}

void GuardedHttpServer::workerLoop() {
    for (;;) {
        std::unique_ptr<Connection> connection;
        {
            std::unique_lock lock(m_mutex);
            m_work.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            // Tested before the queue, so on stopping a worker finishes the request it has but
            // takes no further one.
            if (m_stopping)
                return;
            connection = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Runs without the lock, so handlers work in parallel and a slow one does not hold up the
        // I/O thread.
        serve(std::move(connection));
    }
}

void GuardedHttpServer::serve(std::unique_ptr<Connection> connection) {
    Connection& c = *connection;
    bool closed = false;
    bool written = false;
    bool failed = false;
    {
        // The view ends at requestBytes, which hides later bytes from the parser. The inner scope
        // ends the stream before the buffer it points into is changed.
        BufferedStream stream(c.fd, std::string_view(c.buffer).substr(0, c.requestBytes),
                              Clock::now() + m_limits.writeDeadline, c.peerIp, c.peerPort, c.localIp, c.localPort);
        written = process_request(stream, false, closed, nullptr);
        failed = stream.failed();
    }
    if (!written || failed || closed)
        return; // closes the connection
    // Bytes past this request are the start of a pipelined one and stay; the I/O thread looks at
    // them when it takes the connection back.
    c.buffer.erase(0, c.requestBytes);
    c.requestBytes = 0;
    c.state = Connection::State::Idle;
    c.deadline = Clock::now() + m_limits.idleTimeout;
    handBack(std::move(connection));
}

void GuardedHttpServer::handBack(std::unique_ptr<Connection> connection) {
    {
        std::lock_guard lock(m_mutex);
        // The I/O thread may be gone by now, so the connection is closed here by letting it go.
        if (m_stopping)
            return;
        m_returned.push_back(std::move(connection));
    }
    // Without this, poll could sleep up to a second before watching the connection again. The pipe
    // is still open, because stop() joins the workers before closing it.
    wake();
}

} // namespace quorvane::server_common
