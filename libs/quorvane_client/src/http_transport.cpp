#include "quorvane_client/http_transport.h"

#include "quorvane_client/exceptions.h"

#include <QSocketNotifier>
#include <QTimer>
#ifdef Q_OS_WIN
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#endif
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <coroutine>
#include <cstdint>
#include <curl/curl.h>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>
#include <zlib.h>

namespace quorvane::client {

namespace {

enum class Phase { Connecting, AwaitingResponse, ReadingBody };

// Where a request waits for a place to run, or for its exchange to end. Opening it resumes the
// waiting coroutine from the event loop, never from inside the code that opened it.
struct Gate {
    std::coroutine_handle<> waiter;
    bool opened = false;

    void open() {
        if (opened)
            return;
        opened = true;
        if (const std::coroutine_handle<> h = std::exchange(waiter, {}))
            QTimer::singleShot(0, [h] { h.resume(); });
    }
};

struct GateAwaiter {
    Gate& gate;
    bool await_ready() const noexcept { return gate.opened; }
    void await_suspend(std::coroutine_handle<> h) noexcept { gate.waiter = h; }
    void await_resume() const noexcept {}
};

std::string seconds(std::chrono::milliseconds duration) {
    const auto ms = duration.count();
    if (ms >= 60000 && ms % 60000 == 0)
        return std::to_string(ms / 60000) + (ms == 60000 ? " minute" : " minutes");
    if (ms % 1000 == 0)
        return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
    return std::to_string(ms) + " ms";
}

std::string byteSize(std::size_t bytes) {
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
        return std::to_string(bytes / (1024 * 1024)) + " MiB";
    return std::to_string(bytes) + " bytes";
}

std::string endpointOf(const QUrl& url) {
    // Scheme, host, port and path: never the query or user information.
    return url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toStdString();
}

int portOf(const QUrl& url) { return url.port(url.scheme() == QLatin1String("https") ? 443 : 80); }

std::string hostOf(const QUrl& url) {
    const std::string host = url.host().toStdString();
    // An IPv6 address in brackets, so that its port stands apart.
    return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(portOf(url));
}

// A header value or other peer text quoted in a message: short, and printable ASCII only.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text.substr(0, 40))
        out += (c >= 0x20 && c < 0x7f) ? c : '?';
    return out + (text.size() > 40 ? "...\"" : "\"");
}

// The most a declared length reserves for the body before any of it arrives.
constexpr std::size_t kMaxReserveBytes = std::size_t{64} << 20;
// The most the header lines of one response may take.
constexpr std::size_t kMaxHeadBytes = 64 * 1024;
// How long the CA store read for one connection is kept for the next ones.
constexpr long kCaCacheSeconds = 3600;

// Takes a response body as it arrives, inflating it when it came compressed (gzip, or deflate with
// or without its zlib wrapper), and stops at the size limit of the body as the caller sees it.
class BodyReader {
public:
    enum class Result { Ok, TooLarge, Corrupt };

    BodyReader() = default;
    BodyReader(const BodyReader&) = delete;
    BodyReader& operator=(const BodyReader&) = delete;
    ~BodyReader() {
        if (m_inflating)
            inflateEnd(&m_stream);
    }

    // Sets the content encoding from the response head; false for one this reader cannot undo.
    bool setEncoding(const std::string& encoding) {
        if (encoding.empty() || encoding == "identity")
            return true;
        if (encoding != "gzip" && encoding != "x-gzip" && encoding != "deflate")
            return false;
        m_encoding = encoding;
        // 15 + 32: a zlib or a gzip wrapper, whichever the data has.
        return startInflating(15 + 32);
    }
    bool compressed() const { return !m_encoding.empty(); }
    const std::string& encoding() const { return m_encoding; }
    // Bytes received as sent, before inflating.
    std::size_t receivedBytes() const { return m_received; }
    // Whether compressed data ended where its own format says it ends.
    bool complete() const { return !compressed() || m_ended; }

    Result feed(const char* data, std::size_t size, PaddedBuffer& body, std::size_t maxBytes) {
        m_received += size;
        if (!compressed()) {
            if (body.size() + size > maxBytes)
                return Result::TooLarge;
            body.append(data, size);
            return Result::Ok;
        }
        return inflateInto(data, size, body, maxBytes);
    }

private:
    bool startInflating(int windowBits) {
        if (m_inflating)
            inflateEnd(&m_stream);
        m_stream = z_stream{};
        m_inflating = inflateInit2(&m_stream, windowBits) == Z_OK;
        return m_inflating;
    }

    Result inflateInto(const char* data, std::size_t size, PaddedBuffer& body, std::size_t maxBytes) {
        if (m_ended)
            return Result::Ok; // bytes after the end of the compressed data are not part of the body
        if (!m_inflating)
            return Result::Corrupt;
        m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        m_stream.avail_in = static_cast<uInt>(size);
        while (m_stream.avail_in > 0 && !m_ended) {
            // Room for one byte beyond the limit, so that passing it shows.
            const std::size_t room = std::min<std::size_t>(64 * 1024, maxBytes - body.size() + 1);
            int status = Z_OK;
            const std::size_t before = body.size();
            body.appendFrom(room, [this, &status](char* to, std::size_t space) {
                m_stream.next_out = reinterpret_cast<Bytef*>(to);
                m_stream.avail_out = static_cast<uInt>(space);
                status = inflate(&m_stream, Z_NO_FLUSH);
                return static_cast<std::ptrdiff_t>(space - m_stream.avail_out);
            });
            if (body.size() > maxBytes)
                return Result::TooLarge;
            if (status == Z_DATA_ERROR && m_encoding == "deflate" && !m_triedRaw && m_stream.total_out == 0 &&
                body.size() == before) {
                // "deflate" sent without its zlib wrapper: start again on the same bytes as raw data.
                m_triedRaw = true;
                if (!startInflating(-15))
                    return Result::Corrupt;
                m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
                m_stream.avail_in = static_cast<uInt>(size);
                continue;
            }
            if (status == Z_STREAM_END)
                m_ended = true;
            else if (status != Z_OK && status != Z_BUF_ERROR)
                return Result::Corrupt;
            else if (status == Z_BUF_ERROR && body.size() == before)
                break; // needs more input
        }
        return Result::Ok;
    }

    std::string m_encoding;
    z_stream m_stream{};
    bool m_inflating = false;
    bool m_triedRaw = false;
    bool m_ended = false;
    std::size_t m_received = 0;
};


#ifdef Q_OS_WIN
// The system's proxy for `url` as Qt reports it, when no proxy variable is set (curl reads those
// itself): an address for CURLOPT_PROXY, empty for a direct connection.
std::optional<std::string> systemProxyFor(const QUrl& url) {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        if (qEnvironmentVariableIsSet(name))
            return std::nullopt;
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url));
    if (proxies.isEmpty())
        return std::nullopt;
    const QNetworkProxy& proxy = proxies.front();
    QUrl address;
    switch (proxy.type()) {
    case QNetworkProxy::NoProxy:
        return std::string();
    case QNetworkProxy::HttpProxy:
        address.setScheme(QStringLiteral("http"));
        break;
    case QNetworkProxy::Socks5Proxy:
        address.setScheme(QStringLiteral("socks5h"));
        break;
    default:
        return std::nullopt;
    }
    address.setHost(proxy.hostName());
    address.setPort(proxy.port());
    return address.toString(QUrl::FullyEncoded).toStdString();
}
#endif

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Follows the chunk sizes of a chunked body as curl receives it, only so that a size line curl
// refuses can be quoted in the message; curl itself reads the chunks.
class ChunkSizeWatch {
public:
    void start() { m_active = true; }
    // The first size line that is not hexadecimal, if one came.
    const std::optional<std::string>& refused() const { return m_refused; }

    void feed(std::string_view in) {
        while (m_active && !in.empty()) {
            if (m_skip > 0) {
                const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(m_skip, in.size()));
                in.remove_prefix(n);
                m_skip -= n;
                continue;
            }
            const auto end = in.find('\n');
            if (m_line.size() < 64)
                m_line.append(in.substr(0, std::min({end, in.size(), 64 - m_line.size()})));
            if (end == std::string_view::npos)
                return;
            in.remove_prefix(end + 1);
            std::string line = std::exchange(m_line, {});
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.empty())
                continue; // the line end after a chunk's data
            const std::string_view size = trimmed(std::string_view(line).substr(0, line.find(';')));
            const bool hex = !size.empty() && size.size() <= 15 &&
                             std::all_of(size.begin(), size.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
            if (!hex) {
                m_refused = line;
                m_active = false;
                return;
            }
            m_skip = std::stoull(std::string(size), nullptr, 16);
            if (m_skip == 0)
                m_active = false; // the last chunk: trailers follow
        }
    }

private:
    bool m_active = false;
    std::uint64_t m_skip = 0;
    std::string m_line;
    std::optional<std::string> m_refused;
};

// One request handed to curl, and its response taken as it arrives: the header lines checked as they
// come, the body inflated into one buffer within the limit. It ends once, with a response or with an
// error, and then opens `done`. Its easy handle leaves the multi handle as soon as it ends, so an
// abandoned request closes its connection.
class Exchange {
public:
    Exchange(QUrl url, std::string body, const std::optional<std::string>& authorization, std::size_t maxBytes,
             std::chrono::milliseconds connectTimeout, std::function<void(Phase)> onPhase)
        : m_url(std::move(url)), m_request(std::move(body)), m_maxBytes(maxBytes), m_connectTimeout(connectTimeout),
          m_onPhase(std::move(onPhase)) {
        m_headers = curl_slist_append(m_headers, "Content-Type: application/json; charset=utf-8");
        // The body goes with the request at once, without waiting for an interim answer.
        m_headers = curl_slist_append(m_headers, "Expect:");
        if (authorization)
            m_headers = curl_slist_append(m_headers, ("authorization: " + *authorization).c_str());
    }
    ~Exchange() { detach(); }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    void start(CURLM* multi, CURLSH* share, const std::string& caFile) {
        m_multi = multi;
        m_easy = curl_easy_init();
        if (!m_easy || !m_headers)
            return fail(std::make_exception_ptr(std::bad_alloc()));
        const std::string url = m_url.toString(QUrl::FullyEncoded).toStdString();
        bool ok = true;
        const auto set = [this, &ok](CURLoption option, auto value) {
            ok = curl_easy_setopt(m_easy, option, value) == CURLE_OK && ok;
        };
        set(CURLOPT_PRIVATE, static_cast<void*>(this));
        set(CURLOPT_SHARE, share);
        set(CURLOPT_ERRORBUFFER, m_errorText);
        set(CURLOPT_NOSIGNAL, 1L);
        set(CURLOPT_URL, url.c_str());
        set(CURLOPT_PROTOCOLS_STR, "http,https");
        set(CURLOPT_FOLLOWLOCATION, 0L);
        set(CURLOPT_HTTPHEADER, m_headers);
        set(CURLOPT_POST, 1L);
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_request.size()));
        set(CURLOPT_POSTFIELDS, m_request.data());
        // Offered, and inflated here within the size limit rather than by curl.
        set(CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
        set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
        // HTTP/2 and the CA cache where this libcurl has them (the Windows build has neither): their
        // absence only costs speed, so a refusal is not an error.
        curl_easy_setopt(m_easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
        // Over TLS, a request waits for a connection being opened to the same server, which may
        // offer HTTP/2 and carry both; plain HTTP/1.1 cannot, so there a request opens its own.
        if (m_url.scheme() == QLatin1String("https"))
            set(CURLOPT_PIPEWAIT, 1L);
        set(CURLOPT_TCP_KEEPALIVE, 1L);
        set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_connectTimeout.count()));
        set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_maxBytes));
        curl_easy_setopt(m_easy, CURLOPT_CA_CACHE_TIMEOUT, kCaCacheSeconds);
        if (!caFile.empty())
            set(CURLOPT_CAINFO, caFile.c_str());
        set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
#ifdef Q_OS_WIN
        if (const std::optional<std::string> proxy = systemProxyFor(m_url))
            set(CURLOPT_PROXY, proxy->c_str());
#endif
        set(CURLOPT_HEADERFUNCTION, &Exchange::onHeader);
        set(CURLOPT_HEADERDATA, static_cast<void*>(this));
        set(CURLOPT_WRITEFUNCTION, &Exchange::onWrite);
        set(CURLOPT_WRITEDATA, static_cast<void*>(this));
        // Raw incoming bytes, before curl takes the chunks apart, for messages about them.
        set(CURLOPT_DEBUGFUNCTION, &Exchange::onDebug);
        set(CURLOPT_DEBUGDATA, static_cast<void*>(this));
        set(CURLOPT_VERBOSE, 1L);
        set(CURLOPT_PREREQFUNCTION, &Exchange::onPrereq);
        set(CURLOPT_PREREQDATA, static_cast<void*>(this));
        if (!ok || curl_multi_add_handle(m_multi, m_easy) != CURLM_OK) {
            curl_easy_cleanup(std::exchange(m_easy, nullptr));
            return fail(std::make_exception_ptr(
                ConnectionException(ConnectionException::Kind::Other, "Could not start a call to " + endpointOf(m_url))));
        }
    }

    // Ends the exchange with `error`, unless it already ended.
    void fail(std::exception_ptr error) {
        if (m_ended)
            return;
        m_error = std::move(error);
        end();
    }

    // curl finished the transfer with `code`.
    void finished(CURLcode code);

    Gate done;
    const std::exception_ptr& error() const { return m_error; }
    HttpResponse takeResponse() {
        return HttpResponse{m_status, std::move(m_body), std::move(m_reason), std::move(m_location),
                            std::move(m_contentType)};
    }

private:
    void end() {
        m_ended = true;
        detach();
        done.open();
    }

    void detach() {
        if (m_easy) {
            curl_multi_remove_handle(m_multi, m_easy);
            curl_easy_cleanup(std::exchange(m_easy, nullptr));
        }
        if (m_headers)
            curl_slist_free_all(std::exchange(m_headers, nullptr));
    }

    // Keeps `error` for when curl reports the transfer stopped; false for the callback to return.
    bool stop(std::exception_ptr error) {
        if (!m_error)
            m_error = std::move(error);
        return false;
    }
    std::exception_ptr malformed(const std::string& what) const {
        return std::make_exception_ptr(MalformedResponseException("The response from " + endpointOf(m_url) + " " + what));
    }
    std::exception_ptr tooLarge() const {
        const std::string compressed =
            m_reader.compressed() ? " once decompressed (" + m_reader.encoding() + ")" : std::string();
        return std::make_exception_ptr(ResponseTooLargeException("The response from " + endpointOf(m_url) +
                                                                 " is larger than the limit of " +
                                                                 byteSize(m_maxBytes) + compressed));
    }
    std::exception_ptr closedEarly(const std::string& detail) const {
        return std::make_exception_ptr(ConnectionException(
            ConnectionException::Kind::Closed, "The connection to " + hostOf(m_url) + " was closed before " + detail));
    }
    std::exception_ptr connectionError(ConnectionException::Kind kind, const std::string& message) const {
        return std::make_exception_ptr(ConnectionException(kind, message));
    }

    static int onPrereq(void* self, char*, char*, int, int) {
        static_cast<Exchange*>(self)->m_onPhase(Phase::AwaitingResponse);
        return CURL_PREREQFUNC_OK;
    }

    static int onDebug(CURL*, curl_infotype type, char* data, std::size_t size, void* self) {
        auto* exchange = static_cast<Exchange*>(self);
        if (type == CURLINFO_DATA_IN) {
            exchange->m_chunkSizes.feed(std::string_view(data, size));
        } else if (type == CURLINFO_TEXT) {
            // curl's trace of the TLS messages: the peer's closing message, which tells a body ended
            // by closing the connection from one cut short.
            const std::string_view text(data, size);
            if (contains(text, "(IN)") && contains(text, "close notify"))
                exchange->m_closeNotifyReceived = true;
        }
        return 0;
    }

    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self) {
        const std::size_t bytes = size * count;
        return static_cast<Exchange*>(self)->header(std::string_view(data, bytes)) ? bytes : 0;
    }

    static std::size_t onWrite(char* data, std::size_t size, std::size_t count, void* self) {
        const std::size_t bytes = size * count;
        return static_cast<Exchange*>(self)->write(data, bytes) ? bytes : 0;
    }

    // One header line of a response (interim ones included), its line end still on it.
    bool header(std::string_view line) {
        m_onPhase(Phase::ReadingBody);
        m_headBytes += line.size();
        if (m_headBytes > kMaxHeadBytes)
            return stop(malformed("has a head that is too large"));
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.remove_suffix(1);
        if (line.substr(0, 5) == "HTTP/") {
            // A status line: a new response begins, perhaps after interim ones.
            m_fields.clear();
            m_lastField = nullptr;
            const auto space = line.find(' ');
            const std::string_view rest = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
            if (rest.size() < 3 || !std::all_of(rest.begin(), rest.begin() + 3, [](char c) { return c >= '0' && c <= '9'; }))
                return stop(std::make_exception_ptr(MalformedResponseException(
                    "Invalid HTTP response from " + endpointOf(m_url) + " (the status line is " + quoted(line) + ")")));
            m_status = (rest[0] - '0') * 100 + (rest[1] - '0') * 10 + (rest[2] - '0');
            m_httpVersion1 = line.substr(0, 7) == "HTTP/1.";
            m_reason = std::string(trimmed(rest.substr(3)));
            return true;
        }
        if (line.empty())
            return m_status >= 100 && m_status < 200 ? true : headEnded();
        if (line.front() == ' ' || line.front() == '\t') {
            // A folded line continues the field before it, the fold read as one space.
            if (m_lastField)
                *m_lastField += " " + std::string(trimmed(line));
            return true;
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0)
            return stop(std::make_exception_ptr(MalformedResponseException(
                "Invalid HTTP response from " + endpointOf(m_url) + " (the header line " + quoted(line) + ")")));
        const std::string name = lowered(std::string(line.substr(0, colon)));
        const std::string value(trimmed(line.substr(colon + 1)));
        auto [it, added] = m_fields.try_emplace(name, value);
        if (!added)
            it->second += ", " + value;
        m_lastField = &it->second;
        return true;
    }

    // The head of the final response has arrived: its framing and encoding are checked before the body.
    bool headEnded() {
        const auto field = [this](const std::string& name) -> const std::string* {
            const auto it = m_fields.find(name);
            return it == m_fields.end() ? nullptr : &it->second;
        };
        if (const std::string* location = field("location"))
            m_location = *location;
        if (const std::string* type = field("content-type"))
            m_contentType = *type;
        const std::string encoding = field("content-encoding") ? lowered(*field("content-encoding")) : std::string();
        if (!m_reader.setEncoding(encoding))
            return stop(malformed("uses the content encoding " + quoted(encoding) + ", which was not asked for"));
        if (const std::string* transfer = field("transfer-encoding"); transfer && lowered(*transfer) != "chunked")
            return stop(malformed("uses the transfer encoding " + quoted(lowered(*transfer)) +
                                  ", which this client does not read"));
        if (field("transfer-encoding"))
            m_chunkSizes.start();
        m_closeDelimited = m_httpVersion1 && !field("transfer-encoding") && !field("content-length") &&
                           m_status != 204 && m_status != 304;
        if (const std::string* length = field("content-length")) {
            const bool digits = !length->empty() && std::all_of(length->begin(), length->end(),
                                                                 [](char c) { return c >= '0' && c <= '9'; });
            if (!digits)
                return stop(malformed("declares an invalid length (" + quoted(*length) + ")"));
            if (length->size() > 19 || std::stoull(*length) > m_maxBytes)
                return stop(tooLarge());
            m_declaredLength = std::stoull(*length);
            // One buffer of the declared size: growing would move it. Up to a bound, so that a length
            // the server never sends reserves little.
            if (!m_reader.compressed())
                m_body.reserve(std::min<std::size_t>(m_declaredLength, kMaxReserveBytes));
        }
        return true;
    }

    bool write(const char* data, std::size_t size) {
        m_onPhase(Phase::ReadingBody);
        switch (m_reader.feed(data, size, m_body, m_maxBytes)) {
        case BodyReader::Result::Ok:
            return true;
        case BodyReader::Result::TooLarge:
            return stop(tooLarge());
        case BodyReader::Result::Corrupt:
            return stop(malformed("is not valid " + m_reader.encoding() + " data"));
        }
        return false;
    }

    QUrl m_url;
    std::string m_request;
    std::size_t m_maxBytes;
    std::chrono::milliseconds m_connectTimeout;
    std::function<void(Phase)> m_onPhase;
    CURLM* m_multi = nullptr;
    CURL* m_easy = nullptr;
    curl_slist* m_headers = nullptr;
    char m_errorText[CURL_ERROR_SIZE] = {};
    bool m_ended = false;
    std::exception_ptr m_error;

    std::size_t m_headBytes = 0;
    std::map<std::string, std::string> m_fields; // of the current response, names in lower case
    std::string* m_lastField = nullptr;
    int m_status = 0;
    std::string m_reason, m_location, m_contentType;
    std::uint64_t m_declaredLength = 0;
    BodyReader m_reader;
    PaddedBuffer m_body;
    ChunkSizeWatch m_chunkSizes;
    bool m_httpVersion1 = false;
    bool m_closeDelimited = false;
    bool m_closeNotifyReceived = false;
};

// Whether the connection was refused, from the system's own error code.
bool refusedConnection(CURL* easy) {
    long error = 0;
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &error);
#ifdef Q_OS_WIN
    return error == 10061; // WSAECONNREFUSED
#else
    return error == ECONNREFUSED;
#endif
}

void Exchange::finished(CURLcode code) {
    if (m_ended)
        return;
    if (m_error)
        return end(); // a callback stopped the transfer and said why
    using Kind = ConnectionException::Kind;
    const std::string detail = m_errorText[0] ? std::string(m_errorText) : std::string(curl_easy_strerror(code));
    const std::string host = hostOf(m_url);
    long proxyStatus = 0;
    curl_easy_getinfo(m_easy, CURLINFO_HTTP_CONNECTCODE, &proxyStatus);
    const std::string proxyWantsPassword =
        "The proxy for " + host + " asks for a user name and password: give them in the proxy address "
        "(http://user:password@proxy:port)";
    switch (code) {
    case CURLE_OK:
        if (m_status == 407)
            return fail(connectionError(Kind::Other, proxyWantsPassword));
        if (m_closeDelimited && m_url.scheme() == QLatin1String("https") && !m_closeNotifyReceived)
            return fail(closedEarly("the whole response arrived (the secure connection ended without closing)"));
        // An empty body is complete whatever its encoding says (a 204, or a length of 0).
        if (!m_reader.complete() && m_reader.receivedBytes() > 0)
            return fail(malformed("ends before its " + m_reader.encoding() + " data does"));
        return end();
    case CURLE_COULDNT_RESOLVE_HOST:
        return fail(connectionError(Kind::HostNotFound, "Host not found: " + m_url.host().toStdString()));
    case CURLE_COULDNT_RESOLVE_PROXY:
        return fail(connectionError(Kind::Other, "The proxy for " + host + " was not found: " + detail));
    case CURLE_COULDNT_CONNECT:
        if (refusedConnection(m_easy) || contains(detail, "refused"))
            return fail(connectionError(Kind::Refused, "Connection refused by " + host));
        return fail(connectionError(Kind::Other, "Could not connect to " + host + ": " + detail));
    case CURLE_OPERATION_TIMEDOUT:
        if (m_status == 0)
            return fail(connectionError(Kind::ConnectTimeout,
                                        "Could not connect to " + host + " within " + seconds(m_connectTimeout)));
        return fail(std::make_exception_ptr(TimeoutException("The response from " + endpointOf(m_url) + " stalled")));
    case CURLE_FILESIZE_EXCEEDED:
        return fail(tooLarge());
    case CURLE_GOT_NOTHING:
        return fail(closedEarly("a response arrived"));
    case CURLE_PARTIAL_FILE:
        if (m_declaredLength > 0 && !m_reader.compressed())
            return fail(closedEarly("the whole response arrived (" + std::to_string(m_reader.receivedBytes()) + " of " +
                                    std::to_string(m_declaredLength) + " bytes)"));
        return fail(closedEarly("the whole response arrived"));
    case CURLE_PEER_FAILED_VERIFICATION:
        if (contains(detail, "expired"))
            return fail(connectionError(Kind::Other, "The certificate of " + host + " has expired"));
        if (contains(detail, "subject name") || contains(detail, "does not match"))
            return fail(connectionError(Kind::Other, "The certificate of " + host + " is not valid for the name \"" +
                                                         m_url.host().toStdString() + "\""));
        return fail(connectionError(Kind::Other, "The certificate of " + host +
                                                     " is not signed by an authority this system trusts (" + detail + ")"));
    case CURLE_SSL_CONNECT_ERROR:
        return fail(connectionError(Kind::Other, "The secure connection to " + host + " failed: " + detail));
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
        if (contains(detail, "Content-Length"))
            return fail(malformed("declares an invalid length"));
        return fail(std::make_exception_ptr(
            MalformedResponseException("Invalid HTTP response from " + endpointOf(m_url) + " (" + detail + ")")));
    default:
        break;
    }
    if (proxyStatus == 407)
        return fail(connectionError(Kind::Other, proxyWantsPassword));
    if (proxyStatus >= 300)
        return fail(connectionError(Kind::Other, "The proxy could not open a connection to " + host + " (status " +
                                                     std::to_string(proxyStatus) + ")"));
    if (contains(detail, "chunked-encoding")) {
        if (contains(detail, "Malformed encoding"))
            return fail(malformed("has a chunk that is longer than its size says"));
        if (const auto& line = m_chunkSizes.refused())
            return fail(malformed("has a malformed chunk size (" + quoted(*line) + ")"));
        return fail(malformed("has a malformed chunk size"));
    }
    // A TLS connection that ended without its closing message: whatever came may be cut short.
    if (m_status != 0 && contains(lowered(detail), "unexpected eof"))
        return fail(closedEarly("the whole response arrived (the secure connection ended without closing)"));
    fail(connectionError(m_status != 0 ? Kind::Closed : Kind::Other, "Network error talking to " + host + ": " + detail));
}

} // namespace

// The multi handle of one transport, its sockets watched by the event loop and its time-outs run
// by a timer. Everything runs on the transport's thread.
struct HttpTransport::Engine {
    CURLM* multi = nullptr;
    CURLSH* share = nullptr;
    QTimer timer;
    struct Watch {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
    };
    std::unordered_map<curl_socket_t, Watch> watches;
    std::string caFile; // empty: the system's store

    Engine() {
        static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
        multi = curl_multi_init();
        share = curl_share_init();
        if (!initialised || !multi || !share)
            throw std::runtime_error("The HTTP client could not be started");
        // Host names and TLS sessions; the connections and the CA store are the multi handle's own.
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Engine::onSocket);
        curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, static_cast<void*>(this));
        curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &Engine::onTimer);
        curl_multi_setopt(multi, CURLMOPT_TIMERDATA, static_cast<void*>(this));
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
    }
    ~Engine() {
        curl_multi_cleanup(multi);
        curl_share_cleanup(share);
        for (auto& [socket, watch] : watches) {
            delete watch.read;
            delete watch.write;
        }
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    void act(curl_socket_t socket, int events) {
        int running = 0;
        curl_multi_socket_action(multi, socket, events, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            const CURLcode result = message->data.result;
            Exchange* exchange = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &exchange);
            if (exchange)
                exchange->finished(result);
        }
    }

    static int onSocket(CURL*, curl_socket_t socket, int what, void* self, void*) {
        auto* engine = static_cast<Engine*>(self);
        if (what == CURL_POLL_REMOVE) {
            const auto it = engine->watches.find(socket);
            if (it != engine->watches.end()) {
                // Perhaps inside one of these notifiers' own signals: delete them later.
                for (QSocketNotifier* notifier : {it->second.read, it->second.write}) {
                    notifier->setEnabled(false);
                    notifier->deleteLater();
                }
                engine->watches.erase(it);
            }
            return 0;
        }
        Watch& watch = engine->watches[socket];
        if (!watch.read) {
            watch.read = new QSocketNotifier(static_cast<qintptr>(socket), QSocketNotifier::Read);
            watch.write = new QSocketNotifier(static_cast<qintptr>(socket), QSocketNotifier::Write);
            QObject::connect(watch.read, &QSocketNotifier::activated, watch.read,
                             [engine, socket] { engine->act(socket, CURL_CSELECT_IN); });
            QObject::connect(watch.write, &QSocketNotifier::activated, watch.write,
                             [engine, socket] { engine->act(socket, CURL_CSELECT_OUT); });
        }
        watch.read->setEnabled((what & CURL_POLL_IN) != 0);
        watch.write->setEnabled((what & CURL_POLL_OUT) != 0);
        return 0;
    }

    static int onTimer(CURLM*, long milliseconds, void* self) {
        auto* engine = static_cast<Engine*>(self);
        if (milliseconds < 0)
            engine->timer.stop();
        else
            engine->timer.start(static_cast<int>(std::min<long>(milliseconds, 24L * 3600 * 1000)));
        return 0;
    }
};

HttpTransport::HttpTransport(ClientTimeouts timeouts) : m_timeouts(timeouts), m_engine(std::make_unique<Engine>()) {}

void HttpTransport::setCaFile(std::string caFile) { m_engine->caFile = std::move(caFile); }

struct HttpTransport::Pending {
    std::string host;
    Exchange* exchange = nullptr;
    // Opened when a place to run is free, or when the wait ends otherwise.
    Gate gate;
    bool queued = false;
    bool granted = false;
    bool holdsPlace = false;
    bool cancelled = false;
    bool closed = false;
    std::string closedText;
};


HttpTransport::~HttpTransport() {
    // Each request's coroutine resumes from the event loop; seeing `closed`, it touches nothing of
    // this object.
    const auto pending = m_pending;
    m_pending.clear();
    for (const auto& p : pending)
        p->closed = true;
    for (const auto& p : pending) {
        if (p->exchange)
            std::exchange(p->exchange, nullptr)->fail(std::make_exception_ptr(CallAbortedException(p->closedText)));
        else if (p->queued)
            p->gate.open();
    }
}

void HttpTransport::release(const std::string& hostKey) {
    const auto it = m_hosts.find(hostKey);
    if (it == m_hosts.end())
        return;
    Host& host = it->second;
    --host.running;
    while (host.running < kConnectionsPerHost && !host.waiting.empty()) {
        std::shared_ptr<Pending> next = std::move(host.waiting.front());
        host.waiting.pop_front();
        if (next->cancelled)
            continue;
        next->granted = true;
        ++host.running;
        next->gate.open();
    }
    if (host.running == 0 && host.waiting.empty())
        m_hosts.erase(it);
}

QCoro::Task<HttpResponse> HttpTransport::post(QUrl url, std::string body,
                                              std::optional<std::string> authorization) {
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw std::invalid_argument("Invalid server URL: \"" + url.toString().toStdString() + "\"");
    if (authorization && authorization->find_first_of("\r\n") != std::string::npos)
        throw std::invalid_argument("An authorization value cannot hold a line break");

    const std::string cancelledText = "The call to " + endpointOf(url) + " was cancelled";
    const std::shared_ptr<CallCanceller::State> canceller = CallCanceller::current();
    if (canceller && canceller->cancelled)
        throw CallAbortedException(cancelledText);

    auto pending = std::make_shared<Pending>();
    pending->host = scheme.toStdString() + "://" + hostOf(url);
    pending->closedText = "The client was closed before the call to " + endpointOf(url) + " completed";
    Pending* state = pending.get();
    m_pending.insert(pending);

    // Leaves the canceller's list when the call ends, however it ends.
    struct ListenerRegistration {
        std::weak_ptr<CallCanceller::State> canceller;
        std::uint64_t id = 0;
        ~ListenerRegistration() {
            if (auto c = canceller.lock())
                c->listeners.erase(id);
        }
    } registration;
    if (canceller) {
        registration.canceller = canceller;
        registration.id = canceller->nextId++;
        canceller->listeners.emplace(registration.id, [state, cancelledText] {
            state->cancelled = true;
            if (state->exchange)
                state->exchange->fail(std::make_exception_ptr(CallAbortedException(cancelledText)));
            else if (state->queued)
                state->gate.open();
        });
    }
    // Gives back the place and forgets the request, unless this transport is gone.
    struct Finish {
        HttpTransport* transport;
        std::shared_ptr<Pending> pending;
        ~Finish() {
            if (pending->closed)
                return;
            transport->m_pending.erase(pending);
            if (pending->holdsPlace)
                transport->release(pending->host);
        }
    } finish{this, pending};

    const ClientTimeouts timeouts = m_timeouts;
    Host& host = m_hosts[pending->host];
    if (host.running < kConnectionsPerHost) {
        ++host.running;
    } else {
        pending->queued = true;
        host.waiting.push_back(pending);
        co_await GateAwaiter{pending->gate};
        if (pending->closed)
            throw CallAbortedException(pending->closedText);
        if (!pending->granted) {
            if (const auto it = m_hosts.find(pending->host); it != m_hosts.end()) {
                auto& waiting = it->second.waiting;
                waiting.erase(std::remove(waiting.begin(), waiting.end(), pending), waiting.end());
                if (it->second.running == 0 && waiting.empty())
                    m_hosts.erase(it);
            }
            throw CallAbortedException(cancelledText);
        }
    }
    pending->holdsPlace = true;
    if (pending->cancelled)
        throw CallAbortedException(cancelledText);

    // The connection time-out from now, then the response time-out, restarted whenever part of the
    // response arrives; and a deadline for the whole response from the request being written.
    QTimer timer;
    timer.setSingleShot(true);
    QTimer total;
    total.setSingleShot(true);
    Phase phase = Phase::Connecting;
    Exchange exchange(url, std::move(body), authorization, timeouts.maxResponseBytes, timeouts.connect,
                      [&phase, &timer, &total, timeouts](Phase next) {
                          if (phase == Phase::Connecting)
                              total.start(timeouts.total);
                          phase = next;
                          timer.start(timeouts.response);
                      });
    QObject::connect(&timer, &QTimer::timeout, [&exchange, &phase, &url, &timeouts] {
        std::exception_ptr error;
        if (phase == Phase::Connecting)
            error = std::make_exception_ptr(ConnectionException(ConnectionException::Kind::ConnectTimeout,
                                                                "Could not connect to " + hostOf(url) + " within " +
                                                                    seconds(timeouts.connect)));
        else if (phase == Phase::AwaitingResponse)
            error = std::make_exception_ptr(
                TimeoutException("No response from " + endpointOf(url) + " within " + seconds(timeouts.response)));
        else
            error = std::make_exception_ptr(
                TimeoutException("The response from " + endpointOf(url) + " stalled for " + seconds(timeouts.response)));
        exchange.fail(error);
    });
    QObject::connect(&total, &QTimer::timeout, [&exchange, &url, &timeouts] {
        exchange.fail(std::make_exception_ptr(TimeoutException(
            "The response from " + endpointOf(url) + " did not arrive in full within " + seconds(timeouts.total))));
    });
    pending->exchange = &exchange;
    timer.start(timeouts.connect);
    exchange.start(m_engine->multi, m_engine->share, m_engine->caFile);

    co_await GateAwaiter{exchange.done};
    timer.stop();
    total.stop();
    if (pending->closed)
        throw CallAbortedException(pending->closedText);
    pending->exchange = nullptr;
    if (exchange.error())
        std::rethrow_exception(exchange.error());
    co_return exchange.takeResponse();
}

} // namespace quorvane::client
