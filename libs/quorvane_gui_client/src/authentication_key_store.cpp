#include "gui_client/authentication_key_store.h"

#include <stdexcept>

namespace quorvane::gui_client {

AuthenticationKeyStore::AuthenticationKeyStore(QString runMode, std::shared_ptr<CredentialStore> credentials,
                                               SharedPreferenceStorage storage)
    : m_runMode(std::move(runMode)), m_credentials(std::move(credentials)), m_storage(std::move(storage)) {
    if (!m_credentials)
        throw std::invalid_argument("AuthenticationKeyStore needs the credential store that keeps the key");
}

QString AuthenticationKeyStore::entryName() const {
    return QStringLiteral("quorvane_authentication_key_") + m_runMode;
}

QCoro::Task<std::optional<std::string>> AuthenticationKeyStore::get() {
    // Copies: the task's promise moves from an lvalue handed to co_return.
    if (m_loaded) {
        std::optional<std::string> cached = m_cache;
        co_return cached;
    }
    const QString name = entryName();
    std::optional<QString> text = co_await m_credentials->read(name);
    if (!text) {
        // A key kept in the preference store by an earlier version: move it to the credential store.
        text = co_await m_storage.getString(name);
        if (text) {
            co_await m_credentials->write(name, *text);
            co_await m_storage.remove(name);
        }
    }
    // Another call may have stored or removed a key while this one waited; that one wins.
    if (!m_loaded) {
        m_cache = text ? std::optional<std::string>(text->toStdString()) : std::nullopt;
        m_loaded = true;
    }
    std::optional<std::string> result = m_cache;
    co_return result;
}

QCoro::Task<void> AuthenticationKeyStore::put(std::string keyText) {
    m_cache = keyText;
    m_loaded = true;
    co_await m_credentials->write(entryName(), QString::fromStdString(keyText));
}

QCoro::Task<void> AuthenticationKeyStore::remove() {
    m_cache.reset();
    m_loaded = true;
    const QString name = entryName();
    co_await m_credentials->remove(name);
    co_await m_storage.remove(name);
}

} // namespace quorvane::gui_client
