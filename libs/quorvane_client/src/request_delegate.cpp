#include "quorvane_client/request_delegate.h"

#include "quorvane_client/exception_from_response.h"
#include "quorvane_client/exceptions.h"
#include "quorvane_client/utf8.h"

#include <algorithm>
#include <cctype>

namespace quorvane::client {

namespace {

// The service a URL belongs to, and the setting that holds its address, for messages.
struct Service {
    std::string name;
    std::string setting;
};

Service serviceOf(const QUrl& url) {
    const QString endpoint = url.path().section(QLatin1Char('/'), -1);
    if (endpoint == QLatin1String("insights"))
        return {"insights service", "the project's insights server address"};
    if (endpoint.startsWith(QLatin1String("quorvane_auth.")) || endpoint == QLatin1String("mailingList"))
        return {"account service", "the account service address"};
    return {"server", "the server address"};
}

std::string statusLine(int status, const std::string& reason) {
    if (!reason.empty())
        return std::to_string(status) + " " + reason;
    // HTTP/2 sends no reason phrase.
    static const std::pair<int, const char*> phrases[] = {
        {301, "Moved Permanently"}, {302, "Found"},           {303, "See Other"},
        {307, "Temporary Redirect"}, {308, "Permanent Redirect"}, {400, "Bad Request"},
        {413, "Content Too Large"},  {502, "Bad Gateway"},     {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
    };
    for (const auto& [code, phrase] : phrases)
        if (code == status)
            return std::to_string(status) + " " + phrase;
    return std::to_string(status);
}

// A page's text without its markup, its white space collapsed, at most a few hundred characters.
std::string excerpt(std::string_view page) {
    constexpr std::size_t kMaxChars = 300;
    std::string text;
    bool inTag = false;
    bool space = false;
    for (const char c : page) {
        if (c == '<') {
            inTag = true;
            space = true;
            continue;
        }
        if (inTag) {
            inTag = c != '>';
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c))) {
            space = true;
            continue;
        }
        if (space && !text.empty())
            text += ' ';
        space = false;
        text += c;
        if (text.size() >= kMaxChars) {
            // Cut at the start of a UTF-8 character.
            while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
                text.pop_back();
            if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0)
                text.pop_back();
            return text + "...";
        }
    }
    return text;
}

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

QuorvaneClientRequestDelegateImpl::QuorvaneClientRequestDelegateImpl(
    const serialization::SerializationManager& serializationManager, ClientTimeouts timeouts)
    : m_serializationManager(&serializationManager), m_transport(timeouts) {}

QCoro::Task<PaddedBuffer>
QuorvaneClientRequestDelegateImpl::serverRequest(QUrl url, std::string body,
                                                 std::optional<std::string> authorization) {
    // Taken before waiting: the serializer lives for the process, this delegate may not.
    const serialization::SerializationManager* serializer = m_serializationManager;
    const std::string endpoint =
        url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toStdString();
    const QUrl requested = url;
    HttpResponse response =
        co_await m_transport.post(std::move(url), std::move(body), std::move(authorization));
    const bool validText = isValidUtf8(response.body.view());
    if (response.statusCode != 200) {
        const int status = response.statusCode;
        const Service service = serviceOf(requested);
        if (isRedirect(status) && !response.location.empty()) {
            // Not followed: the call carries the service key, which must not go anywhere else.
            const QUrl target = requested.resolved(QUrl(QString::fromStdString(response.location)));
            throw QuorvaneClientException(
                "The " + service.name + " answered " + statusLine(status, response.reasonPhrase) + ": it is now at " +
                    target.toString(QUrl::RemoveUserInfo).toStdString() + ". Change " + service.setting +
                    " (scheme, host or port).",
                status);
        }
        std::string type = response.contentType;
        std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
        const bool page = !type.empty() && type.find("json") == std::string::npos;
        if (page && status != 401 && status != 403 && status != 404 && status != 500) {
            // An error page of something in front of the service (a proxy, a gateway): its status
            // line and the gist of its text, never the whole page.
            const std::string text = validText ? excerpt(response.body.view()) : std::string();
            throw QuorvaneClientException("The " + service.name + " answered " +
                                              statusLine(status, response.reasonPhrase) +
                                              (text.empty() ? std::string() : ": " + text),
                                          status);
        }
        // The status says what happened; a body that is not text cannot add to it.
        std::rethrow_exception(getExceptionFrom(validText ? response.body.view() : std::string_view(),
                                                *serializer, response.statusCode));
    }
    if (!validText)
        throw MalformedResponseException("The response from " + endpoint + " is not valid UTF-8");
    co_return std::move(response.body);
}

} // namespace quorvane::client
