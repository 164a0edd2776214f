/*
 * Builds the account service's client and works out the address it talks to. The client hands
 * host, serializer, key manager and timeouts to the shared base, then passes itself to its
 * endpoint and module members. The address comes from an environment variable or the built-in
 * default, and a configured one is checked and normalised before it is returned.
 */
#include "gui_client/client.h"

#include "gui_client/protocol.h"

#include <QHostAddress>
#include <QUrl>
#include <cstdlib>
#include <stdexcept>

namespace quorvane::gui_client {

QCoro::Task<void> EndpointMailingList::join() const {
    return call<void>("join");
}

Modules::Modules(Client& client) : auth(client) {}

Client::Client(std::string host, std::shared_ptr<client::AuthenticationKeyManager> keyManager,
               client::ClientTimeouts timeouts)
    : QuorvaneClientShared(std::move(host), Protocol::instance(), std::move(keyManager), timeouts),
      mailingList(*this), modules(*this) {}

namespace {
bool isThisMachine(const QString& host) {
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // A host name that is not an IP literal gives a null address, so it is refused without a DNS
    // lookup. QUrl hands over an IPv6 host without its brackets, the form QHostAddress reads.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}
} // namespace

std::string normaliseAccountServiceUrl(const std::string& text) {
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const bool valid = url.isValid() && !url.host().isEmpty() && url.query().isEmpty() &&
                       url.fragment().isEmpty() && url.userInfo().isEmpty();
    if (!valid || (scheme != QStringLiteral("https") && scheme != QStringLiteral("http")))
        throw std::invalid_argument(
            std::string(kAccountServiceUrlVariable) +
            " must be an http or https address such as https://accounts.example.com/, "
            "not \"" +
            text + "\"");
    // Passwords and keys travel in these requests: plain http only to this machine.
    if (scheme == QStringLiteral("http") && !isThisMachine(url.host()))
        throw std::invalid_argument(
            std::string(kAccountServiceUrlVariable) +
            " may use plain http only for this machine (localhost, 127.0.0.1, [::1]); "
            "use https for \"" +
            text + "\"");
    // The path is kept: one ending in /api comes out ending in /api/, and one that already ends in
    // a slash gets no second.
    std::string out = url.toString(QUrl::FullyEncoded).toStdString();
    if (out.empty() || out.back() != '/')
        out.push_back('/');
    return out;
}

std::string accountServiceUrl() {
    const char* value = std::getenv(kAccountServiceUrlVariable);
    // Set but empty counts as unset, so an emptied variable gives the default instead of an
    // exception.
    if (!value || !*value)
        return kDefaultAccountServiceUrl;
    return normaliseAccountServiceUrl(value);
}

} // namespace quorvane::gui_client
