#include "app/business/account_session.h"

#include "app/business/project.h"
#include "gui_client/authentication_key_store.h"
#include "gui_client/shared_preference_storage.h"

#include <QCoreApplication>
#include <memory>

namespace quorvane::app {

namespace {
std::unique_ptr<gui_client::Client>& clientSlot() {
    static std::unique_ptr<gui_client::Client> client;
    return client;
}

std::unique_ptr<gui_client::SessionManager>& sessionSlot() {
    static std::unique_ptr<gui_client::SessionManager> session;
    return session;
}

// The client's network objects must go while the application object still exists.
void dropAccountSession() {
    sessionSlot().reset();
    clientSlot().reset();
}
} // namespace

gui_client::Client* quorvaneClient() {
    return clientSlot().get();
}
gui_client::SessionManager* sessionManager() {
    return sessionSlot().get();
}

QCoro::Task<void> setUpAccountSession(const AppServices& services) {
    // The session keeps its values in the application's own preference store.
    gui_client::SharedPreferenceStorage::setSharedInstance(
        [preferences = services.preferences]() -> prefs::PreferenceStore& { return *preferences; });
    auto keyStore = std::make_shared<gui_client::AuthenticationKeyStore>(QStringLiteral("production"),
                                                                         services.credentials);
    // The session goes before the client it calls through.
    dropAccountSession();
    static const bool cleanupRegistered = [] {
        qAddPostRoutine(dropAccountSession);
        return true;
    }();
    (void)cleanupRegistered;
    clientSlot() = std::make_unique<gui_client::Client>(gui_client::accountServiceUrl(), keyStore);
    sessionSlot() = std::make_unique<gui_client::SessionManager>(clientSlot()->modules.auth);
    co_await sessionSlot()->initialize();
}

const cells::StateProvider<std::optional<auth_client::UserInfo>> userInfoProvider([] {
    return std::optional<auth_client::UserInfo>();
});

std::unique_ptr<SessionUserFollower> SessionUserFollower::start(cells::Store& store) {
    gui_client::SessionManager* session = sessionManager();
    if (!session)
        return nullptr;
    return std::unique_ptr<SessionUserFollower>(new SessionUserFollower(store, *session));
}

SessionUserFollower::SessionUserFollower(cells::Store& store, gui_client::SessionManager& session)
    : m_store(store), m_session(session) {
    m_listener = m_session.addListener([this] { copyUser(); });
    copyUser();
}

SessionUserFollower::~SessionUserFollower() {
    // Only while that session is still the application's one (tests may set up another).
    if (sessionManager() == &m_session)
        m_session.removeListener(m_listener);
}

void SessionUserFollower::copyUser() {
    m_store.set(userInfoProvider, std::optional<auth_client::UserInfo>(m_session.currentUser()));
}

QCoro::Task<std::optional<QString>> signOut() {
    gui_client::SessionManager* session = sessionManager();
    if (!session || co_await session->signOutDevice())
        co_return std::nullopt;
    co_return QString::fromStdString(session->lastSignOutError());
}

} // namespace quorvane::app
