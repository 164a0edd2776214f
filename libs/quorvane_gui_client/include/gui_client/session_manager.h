#pragma once

// The signed-in session. The current user survives restarts in the preference store (as UserInfo
// JSON with a format version), the key in the credential store through the client's
// AuthenticationKeyStore. Listeners are told after every change of the session.

#include "auth_client/caller.h"
#include "auth_client/records.h"
#include "gui_client/authentication_key_store.h"
#include "gui_client/shared_preference_storage.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <string>

namespace quorvane::gui_client {

class SessionManager {
public:
    // The format version of the stored user.
    static constexpr qint64 kStoredUserVersion = 2;

    // Registers itself as the one instance. The caller's client must have an AuthenticationKeyStore
    // as its key manager (std::invalid_argument otherwise); the signed-in user is kept in `storage`.
    SessionManager(auth_client::Caller& caller, SharedPreferenceStorage storage);
    ~SessionManager();
    SessionManager(const SessionManager&) = delete;
    SessionManager& operator=(const SessionManager&) = delete;

    // The one instance; std::logic_error when none has been created.
    static QCoro::Task<SessionManager*> instance();

    auth_client::Caller& caller() const { return m_caller; }
    AuthenticationKeyStore& keyManager() const { return *m_keyManager; }
    const std::optional<auth_client::UserInfo>& currentUser() const { return m_currentUser; }
    bool isSignedIn() const { return m_currentUser.has_value(); }

    // "quorvane_userinfo_key_<run mode>" and the same with "_version".
    QString userInfoKey() const;
    QString userInfoVersionKey() const;

    // Restores the stored user, then asks the service (refreshSession).
    QCoro::Task<bool> initialize();
    // Makes the service's answer the current user; false (and nothing changed) when the service
    // cannot be asked. The stored key is never touched here.
    QCoro::Task<bool> refreshSession();
    QCoro::Task<void> registerSignedInUser(auth_client::UserInfo user, std::int64_t keyId, std::string key);
    // Signs this device out at the service and forgets user and key; false when the service call
    // fails (the session then stays signed in).
    QCoro::Task<bool> signOutDevice();
    // Why the last sign-out failed; empty after one that succeeded.
    const std::string& lastSignOutError() const { return m_lastSignOutError; }

    using ListenerId = std::uint64_t;
    ListenerId addListener(std::function<void()> listener);
    void removeListener(ListenerId id);

private:
    QCoro::Task<void> loadSharedPrefs();
    QCoro::Task<void> storeSharedPrefs();
    void notifyListeners();

    auth_client::Caller& m_caller;
    SharedPreferenceStorage m_storage;
    std::shared_ptr<AuthenticationKeyStore> m_keyManager;
    std::optional<auth_client::UserInfo> m_currentUser;
    std::string m_lastSignOutError;
    std::map<ListenerId, std::function<void()>> m_listeners;
    ListenerId m_nextListener = 1;
};

} // namespace quorvane::gui_client
