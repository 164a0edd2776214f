// The libcurl DLL shipped with the Windows program, as built by scripts/windows-app.sh: TLS through
// Schannel, zlib inside, and real requests over Winsock to a server on 127.0.0.1.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quorvane::windows_curl {
namespace {

// Winsock for the whole program, and libcurl's global state, once.
class CurlEnvironment : public ::testing::Environment {
public:
    // GoogleTest calls this before the first test body, which the tests here need because they
    // open sockets of their own besides libcurl's. A fatal assertion here keeps the tests from
    // running.
    void SetUp() override {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
        ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp, so that Winsock is still running while libcurl
        // releases its global state.
        curl_global_cleanup();
        WSACleanup();
    }
};
// GoogleTest takes ownership of the environment, so it must not be deleted here. The variable
// exists to make the registration run during static initialisation, before the tests start.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new CurlEnvironment);

// A listening socket on 127.0.0.1 with a port the system chose.
SOCKET listenOnLoopback(int& port) {
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET)
        throw std::runtime_error("socket failed");
    // Zero-initialised, so the port stays 0, and bind then picks a free port.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    // getsockname overwrites `address` with the port that bind picked. Once listen succeeds, the
    // system queues connections by itself, so a client may connect before anyone calls accept.
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener, 4) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // A SOCKET is a plain handle without a destructor, so it has to be closed by hand before
        // the throw.
        closesocket(listener);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    // The port is stored in network byte order: 8080 is the bytes 1F 90, which a little-endian
    // machine would read as 36895 without ntohs.
    port = ntohs(address.sin_port);
    return listener;
}

// Answers one request on 127.0.0.1 with fixed bytes and closes the connection, on a thread of its
// own (curl_easy_perform blocks the test's thread). Keeps the request as it arrived.
class OneShotServer {
public:
    explicit OneShotServer(std::string response) : m_response(std::move(response)) {
        // Listening starts before the thread does, so url() has its port and a client can connect
        // as soon as the constructor returns.
        m_listener = listenOnLoopback(m_port);
        // The thread holds `this`, so the object must stay at its address while serve() runs; the
        // deleted copy operations also rule out moving it.
        m_thread = std::thread([this] { serve(); });
    }
    ~OneShotServer() {
        closesocket(m_listener); // ends an accept that never got a connection
        // Not joinable when request() has already joined. Destroying a std::thread that is still
        // joinable would terminate the program.
        if (m_thread.joinable())
            m_thread.join();
    }
    OneShotServer(const OneShotServer&) = delete;
    OneShotServer& operator=(const OneShotServer&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/insights"; }
    // The request as it arrived; waits until the server has answered.
    const std::string& request() {
        // The join is also what makes reading m_request sound without a lock. Call this after a
        // client has connected: until then serve() waits in accept and the join does not return.
        // Later calls skip the join and return the same text.
        if (m_thread.joinable())
            m_thread.join();
        return m_request;
    }

private:
    // Runs on m_thread: takes one connection, reads until the head and the declared body are in,
    // then sends the fixed response whatever the request said.
    void serve() {
        const SOCKET client = accept(m_listener, nullptr, nullptr);
        if (client == INVALID_SOCKET)
            return;
        char buffer[4096];
        // npos is the largest size_t, so the loop below keeps reading until the real length is
        // known.
        std::size_t wanted = std::string::npos; // the request's whole length, once its head is in
        while (m_request.size() < wanted) {
            // TCP keeps no message boundaries, so a request may come in several pieces. Zero means
            // the client closed its side and a negative value an error; both end the reading, and
            // the answer is still sent.
            const int n = recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            m_request.append(buffer, static_cast<std::size_t>(n));
            const auto headEnd = m_request.find("\r\n\r\n");
            if (wanted == std::string::npos && headEnd != std::string::npos) {
                std::size_t length = 0;
                // The name and its following space are 16 characters, and stoul stops at the
                // carriage return. Comparing with headEnd keeps the same text inside a body from
                // being taken for the header. Without the header the length stays 0.
                if (const auto at = m_request.find("Content-Length: "); at != std::string::npos && at < headEnd)
                    length = std::stoul(m_request.substr(at + 16));
                // The 4 is the blank line's "\r\n\r\n". The JSON that post() sends has 19 bytes,
                // so the loop ends at headEnd + 23 bytes.
                wanted = headEnd + 4 + length;
            }
        }
        send(client, m_response.data(), static_cast<int>(m_response.size()), 0);
        // Signals the end of the stream after the queued bytes. A response with neither a length
        // nor chunks has no other end mark, and a response cut short is noticed by it.
        shutdown(client, SD_SEND);
        closesocket(client);
    }

    std::string m_response;
    // Filled by the server's thread without a lock; other threads get at it through request(),
    // after the join.
    std::string m_request;
    SOCKET m_listener = INVALID_SOCKET;
    int m_port = 0;
    std::thread m_thread;
};

std::string gzipped(const std::string& data) {
    z_stream stream{};
    // 31 is 15, for a 32 KiB window, plus 16, which asks zlib for a gzip header and trailer in
    // place of its own format.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // deflateBound needs the initialised stream, since the bound depends on its settings. With
    // that much room a single deflate call with Z_FINISH can take the whole input.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    // zlib declares next_in without const by default, but deflate only reads from it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    // Cuts the buffer from the upper bound to the bytes written; leftover zeros would otherwise
    // count towards Content-Length and follow the gzip trailer.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// `code` tells how the transfer went and `status` what the server said: an HTTP 500 that arrives
// whole gives CURLE_OK with status 500.
struct Transfer {
    CURLcode code = CURLE_OK;
    // Stays 0 when no response arrived, as with a refused connection.
    long status = 0;
    std::string body;
    std::string error;
};

// POSTs a small JSON document to `url` and collects the answer, offering every encoding the
// library can decode.
Transfer post(const std::string& url) {
    Transfer result;
    CURL* curl = curl_easy_init();
    if (!curl)
        throw std::runtime_error("curl_easy_init");
    char error[CURL_ERROR_SIZE] = {};
    // libcurl keeps the pointer and does not copy the list, so it is freed only after the
    // transfer.
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // Setting this makes the request a POST. libcurl does not copy the data either; a string
    // literal outlives the transfer.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, R"({"method":"health"})");
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    // Matches every host, so a proxy set in the environment cannot take the loopback request
    // elsewhere.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    // Limits the whole transfer to 15 seconds, so a stuck one ends as an error code and not as a
    // hanging test.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 15000L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
    // The plus turns the lambda into a plain function pointer. curl_easy_setopt is variadic and
    // would otherwise be handed the closure object itself.
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* body) {
        static_cast<std::string*>(body)->append(data, size * count);
        // Any other count would make libcurl abort the transfer with a write error. The callback
        // may run several times for one body, hence the append.
        return size * count;
    });
    result.code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    // Copied while the local buffer is still alive; libcurl writes its message there during the
    // transfer.
    result.error = error;
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return result;
}

TEST(WindowsCurl, IsBuiltWithSchannelAndZlib) {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    ASSERT_NE(info, nullptr);
    // Null in a build without TLS, and a std::string must not be built from null.
    ASSERT_NE(info->ssl_version, nullptr);
    EXPECT_NE(std::string(info->ssl_version).find("Schannel"), std::string::npos) << info->ssl_version;
    EXPECT_TRUE(info->features & CURL_VERSION_SSL);
    EXPECT_TRUE(info->features & CURL_VERSION_LIBZ) << "no zlib: gzip answers would arrive compressed";
    EXPECT_TRUE(info->features & CURL_VERSION_IPV6);
    std::vector<std::string> protocols;
    // The list of protocol names ends with a null pointer.
    for (const char* const* p = info->protocols; *p; ++p)
        protocols.emplace_back(*p);
    EXPECT_NE(std::find(protocols.begin(), protocols.end(), "https"), protocols.end());
}

// The same 3025-byte JSON goes through four ways of marking where a body ends or how it is
// encoded, and must come out identical each time.
TEST(WindowsCurl, PostsToALoopbackServerAndReadsEveryFraming) {
    const std::string json = R"({"status":"ok","text":")" + std::string(3000, 'a') + R"("})";
    const std::string gzip = gzipped(json);
    // Chunk sizes are written in hexadecimal: the chunked case splits the 3025 bytes into 100
    // ("64") and 2925 ("b6d").
    auto hex = [](std::size_t n) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%zx", n);
        return std::string(buffer);
    };
    struct Case {
        const char* name;
        std::string response;
        long status;
    };
    const std::vector<Case> cases = {
        {"declared length", "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(json.size()) + "\r\n\r\n" + json, 200},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + hex(100) + "\r\n" + json.substr(0, 100) +
                        "\r\n" + hex(json.size() - 100) + "\r\n" + json.substr(100) + "\r\n0\r\n\r\n",
         200},
        {"gzip", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + std::to_string(gzip.size()) +
                     "\r\n\r\n" + gzip,
         200},
        {"ended by closing", "HTTP/1.1 500 Internal Server Error\r\nConnection: close\r\n\r\n" + json, 500},
    };
    for (const Case& c : cases) {
        // A new server for each case, because serve() accepts a single connection.
        OneShotServer server(c.response);
        const Transfer transfer = post(server.url());
        EXPECT_EQ(transfer.code, CURLE_OK) << c.name << ": " << transfer.error;
        EXPECT_EQ(transfer.status, c.status) << c.name;
        EXPECT_EQ(transfer.body, json) << c.name;
        // rfind with position 0 can match only at the start, so this tests for a prefix without
        // searching the rest.
        EXPECT_EQ(server.request().rfind("POST /insights HTTP/1.1\r\n", 0), 0u) << c.name << ": " << server.request();
        EXPECT_NE(server.request().find("gzip"), std::string::npos) << c.name << ": gzip not offered";
        EXPECT_NE(server.request().find("\r\n\r\n{\"method\":\"health\"}"), std::string::npos) << c.name;
    }
}

TEST(WindowsCurl, ReportsFailuresWithTheirOwnCodes) {
    // A port that was listening a moment ago and is closed now refuses the connection.
    int closedPort = 0;
    closesocket(listenOnLoopback(closedPort));
    const Transfer refused = post("http://127.0.0.1:" + std::to_string(closedPort) + "/insights");
    EXPECT_EQ(refused.code, CURLE_COULDNT_CONNECT) << refused.error;

    // A body cut short of its declared length is an error, never a short success.
    OneShotServer cut("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"a\":1}");
    // The body has 7 bytes where the header declares 100, and the server then closes the
    // connection.
    const Transfer partial = post(cut.url());
    EXPECT_EQ(partial.code, CURLE_PARTIAL_FILE) << partial.error;

    // Corrupt gzip is refused by the decoder inside the DLL.
    std::string corrupt = gzipped(std::string(2000, 'x'));
    // XOR with a non-zero value changes the byte whatever it was. The size stays the same, so the
    // declared length below is still right and the framing is not what fails.
    corrupt[corrupt.size() / 2] = static_cast<char>(corrupt[corrupt.size() / 2] ^ 0x55);
    OneShotServer bad("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + std::to_string(corrupt.size()) +
                      "\r\n\r\n" + corrupt);
    const Transfer undecodable = post(bad.url());
    EXPECT_EQ(undecodable.code, CURLE_BAD_CONTENT_ENCODING) << undecodable.error;
}

} // namespace
} // namespace quorvane::windows_curl
