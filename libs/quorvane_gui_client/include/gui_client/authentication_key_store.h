#pragma once

// The account key of this device. The key text ("<key id>:<key>") lives in the operating system's
// credential store under "quorvane_authentication_key_<run mode>"; it is read once and cached.
// A key text that an earlier version left in the preference store under the same name is moved
// into the credential store the first time it is needed.

#include "quorvane_client/authentication_key_manager.h"
#include "gui_client/credential_store.h"
#include "gui_client/shared_preference_storage.h"

#include <QString>
#include <memory>
#include <optional>
#include <string>

namespace quorvane::gui_client {

class AuthenticationKeyStore : public client::AuthenticationKeyManager {
public:
    // The key lives in `credentials` (std::invalid_argument when null); `storage` holds what an
    // earlier version left in the preference store.
    AuthenticationKeyStore(QString runMode, std::shared_ptr<CredentialStore> credentials,
                           SharedPreferenceStorage storage);

    const QString& runMode() const { return m_runMode; }
    // "quorvane_authentication_key_" + run mode: the credential store entry (and the legacy
    // preference key) holding the key text.
    QString entryName() const;

    // The key text or none. Failures of the credential store propagate; a later call tries again.
    QCoro::Task<std::optional<std::string>> get() override;
    // Caches the key text and writes it to the credential store.
    QCoro::Task<void> put(std::string keyText);
    // Forgets the key: clears the cache and removes the credential store entry and any preference
    // entry of the same name.
    QCoro::Task<void> remove();

private:
    QString m_runMode;
    std::shared_ptr<CredentialStore> m_credentials;
    SharedPreferenceStorage m_storage;
    std::optional<std::string> m_cache;
    bool m_loaded = false;
};

} // namespace quorvane::gui_client
