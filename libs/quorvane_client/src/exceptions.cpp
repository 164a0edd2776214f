#include "quorvane_client/exceptions.h"

#include "utf8/utf8.h"

#include <array>

namespace quorvane::client {

namespace {

// Length of the white-space character at the start of `s`, or 0.
size_t leadingSpaceLength(std::string_view s) {
    if (s.empty())
        return 0;
    const auto c = static_cast<unsigned char>(s[0]);
    if (c == ' ' || (c >= '\t' && c <= '\r'))
        return 1;
    // Multi-byte Unicode White_Space characters (and the byte-order mark) in UTF-8.
    static constexpr std::array<std::string_view, 19> wide = {
        "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
        "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
        "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
        "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
    };
    for (auto w : wide)
        if (s.starts_with(w))
            return w.size();
    if (s.starts_with("\xEF\xBB\xBF"))
        return 3;
    return 0;
}

size_t trailingSpaceLength(std::string_view s) {
    if (s.empty())
        return 0;
    const auto last = s.substr(utf8::lastCodePointStart(s));
    return leadingSpaceLength(last) == last.size() ? last.size() : 0;
}

} // namespace

std::string trimWhiteSpace(std::string_view text) {
    while (size_t n = leadingSpaceLength(text))
        text.remove_prefix(n);
    while (size_t n = trailingSpaceLength(text))
        text.remove_suffix(n);
    return std::string(text);
}

QuorvaneClientException::QuorvaneClientException(std::string message, int statusCode)
    : m_message(std::move(message)), m_statusCode(statusCode),
      m_text("QuorvaneClientException: " + trimWhiteSpace(m_message) +
             ", statusCode = " + std::to_string(statusCode)) {}

QuorvaneClientBadRequest::QuorvaneClientBadRequest(std::string_view body)
    : QuorvaneClientException(body.empty() ? std::string("Bad request") : "Bad request: " + std::string(body),
                              400) {}

QuorvaneClientUnauthorized::QuorvaneClientUnauthorized() : QuorvaneClientException("Unauthorized", 401) {}

QuorvaneClientForbidden::QuorvaneClientForbidden() : QuorvaneClientException("Forbidden", 403) {}

QuorvaneClientNotFound::QuorvaneClientNotFound() : QuorvaneClientException("Not found", 404) {}

QuorvaneClientInternalServerError::QuorvaneClientInternalServerError()
    : QuorvaneClientException("Internal server error", 500) {}

FailureKind classifyFailure(const std::exception_ptr& error) noexcept {
    if (!error)
        return FailureKind::Other;
    try {
        std::rethrow_exception(error);
    } catch (const QuorvaneClientException&) {
        return FailureKind::ServerStatus;
    } catch (const ConnectionException&) {
        return FailureKind::Connection;
    } catch (...) {
        return FailureKind::Other;
    }
}

} // namespace quorvane::client
