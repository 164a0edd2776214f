/*
 * Holds the signed-in user in memory and carries changes to the preference store, the key store,
 * the streaming connection and the listeners. At start the stored user is loaded first and then
 * replaced by the service's answer; sign-in and sign-out change the same current user. The steps
 * are coroutines that can suspend in between, so other code may see the new user while it is still
 * being stored.
 */
#include "gui_client/session_manager.h"

#include "gui_client/protocol.h"

#include <iostream>
#include <stdexcept>
#include <vector>

namespace quorvane::gui_client {

namespace {
SessionManager*& registeredInstance() {
    static SessionManager* instance = nullptr;
    return instance;
}
} // namespace

SessionManager::SessionManager(auth_client::Caller& caller, SharedPreferenceStorage storage)
    : m_caller(caller), m_storage(std::move(storage)),
      m_keyManager(
          std::dynamic_pointer_cast<AuthenticationKeyStore>(caller.client().authenticationKeyManager())) {
    if (!m_keyManager)
        throw std::invalid_argument("The account client's key manager must be an AuthenticationKeyStore");
    // Done last, so a constructor that throws registers nothing. A later manager takes the place
    // of an earlier one.
    registeredInstance() = this;
}

SessionManager::~SessionManager() {
    // An older manager that is destroyed after a newer one was created must not clear the newer
    // one's registration.
    if (registeredInstance() == this)
        registeredInstance() = nullptr;
}

QCoro::Task<SessionManager*> SessionManager::instance() {
    SessionManager* manager = registeredInstance();
    if (!manager)
        throw std::logic_error("No SessionManager has been created");
    co_return manager;
}

QString SessionManager::userInfoKey() const {
    return QStringLiteral("quorvane_userinfo_key_") + m_keyManager->runMode();
}

QString SessionManager::userInfoVersionKey() const {
    return userInfoKey() + QStringLiteral("_version");
}

QCoro::Task<bool> SessionManager::initialize() {
    co_await loadSharedPrefs();
    // The result tells whether the service answered, not whether someone is signed in: offline it
    // is false while the restored user stays current.
    co_return co_await refreshSession();
}

QCoro::Task<void> SessionManager::loadSharedPrefs() {
    const std::optional<qint64> version = co_await m_storage.getInt(userInfoVersionKey());
    // A missing version also differs from 2, so an entry without one is ignored just like one of
    // version 1.
    if (version != kStoredUserVersion)
        co_return;
    const std::optional<QString> text = co_await m_storage.getString(userInfoKey());
    if (!text)
        co_return;
    try {
        m_currentUser = Protocol::instance().decode<auth_client::UserInfo>(text->toStdString());
    } catch (const std::exception&) {
        // A stored user that cannot be read is as good as none.
        co_return;
    }
    notifyListeners();
}

QCoro::Task<void> SessionManager::storeSharedPrefs() {
    co_await m_storage.setInt(userInfoVersionKey(), kStoredUserVersion);
    if (!m_currentUser)
        co_await m_storage.remove(userInfoKey());
    else
        co_await m_storage.setString(
            userInfoKey(),
            QString::fromStdString(serialization::SerializationManager::encode(*m_currentUser)));
}

QCoro::Task<bool> SessionManager::refreshSession() {
    try {
        std::optional<auth_client::UserInfo> user = co_await m_caller.status.getUserInfo();
        // Assigned only once the answer is there. An answer of none signs the user out locally,
        // and storeSharedPrefs then removes the stored entry.
        m_currentUser = std::move(user);
        co_await storeSharedPrefs();
        notifyListeners();
        co_return true;
    } catch (const std::exception&) {
        co_return false;
    }
}

QCoro::Task<void> SessionManager::registerSignedInUser(auth_client::UserInfo user, std::int64_t keyId,
                                                       std::string key) {
    // Set before the first co_await: the task runs at once up to there, and signIn relies on the
    // user being in place when it returns without waiting.
    m_currentUser = std::move(user);
    // Key id 42 with key abc gives "42:abc".
    const std::string keyText = std::to_string(keyId) + ":" + key;
    try {
        co_await m_keyManager->put(keyText);
    } catch (const std::exception& e) {
        // The key stays cached for this run; the session goes on and is told to listeners as usual.
        std::cerr << "Could not keep the account key in the credential store: " << e.what() << std::endl;
    }
    co_await storeSharedPrefs();
    co_await m_caller.client().updateStreamingConnectionAuthenticationKey(keyText);
    notifyListeners();
}

QCoro::Task<bool> SessionManager::signOutDevice() {
    m_lastSignOutError.clear();
    // Without a user the service is not asked, and a stored key is left where it is.
    if (!isSignedIn())
        co_return true;
    bool userCleared = false;
    try {
        // The service comes first: if this call throws, user and key are still untouched and the
        // session goes on.
        co_await m_caller.status.signOutDevice();
        co_await m_caller.client().updateStreamingConnectionAuthenticationKey(std::nullopt);
        m_currentUser.reset();
        userCleared = true;
        co_await storeSharedPrefs();
        co_await m_keyManager->remove();
        notifyListeners();
        co_return true;
    } catch (const std::exception& e) {
        m_lastSignOutError = e.what();
    }
    // Steps already done stay done; a cleared user is still announced.
    if (userCleared)
        notifyListeners();
    co_return false;
}

SessionManager::ListenerId SessionManager::addListener(std::function<void()> listener) {
    // Ids count up from 1 and are not reused after a removal, so an old id cannot remove a newer
    // listener.
    const ListenerId id = m_nextListener++;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

void SessionManager::removeListener(ListenerId id) {
    m_listeners.erase(id);
}

void SessionManager::notifyListeners() {
    // A listener may add or remove listeners.
    std::vector<ListenerId> ids;
    // The ids are copied first, as changing the map inside its own loop could invalidate the
    // iterator. With listeners 1, 2 and 3, if 1 removes 3 and adds 4, then 2 is called, 3 is
    // skipped and 4 waits for the next round.
    for (const auto& [id, listener] : m_listeners)
        ids.push_back(id);
    for (ListenerId id : ids) {
        auto it = m_listeners.find(id);
        if (it != m_listeners.end()) {
            // Called through a copy, so a listener that removes itself does not destroy the
            // function while it runs.
            auto listener = it->second;
            listener();
        }
    }
}

} // namespace quorvane::gui_client
