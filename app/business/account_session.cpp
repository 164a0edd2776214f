/*
 * Builds the account client with its session manager and links them to the cell store.
 * setUpAccountSession creates the pair, the accessors reach it through the start-up state, and
 * SessionUserFollower copies the current user into userInfoProvider after each announced change.
 * Views can thus watch a cell instead of the session.
 */
#include "app/business/account_session.h"

#include "app/business/app_state.h"
#include "app/business/project.h"
#include "gui_client/authentication_key_store.h"
#include "gui_client/shared_preference_storage.h"

#include <memory>
#include <stdexcept>

namespace quorvane::app {

// The session manager takes its auth module from m_client, as `client` is already moved from;
// m_client must stay declared first.
AccountSession::AccountSession(std::unique_ptr<gui_client::Client> client, gui_client::SharedPreferenceStorage storage)
    : m_client(std::move(client)),
      m_session(std::make_unique<gui_client::SessionManager>(m_client->modules.auth, std::move(storage))) {}

namespace {
// Returns a reference into the start-up state, so callers that suspend or keep the session copy
// the pointer.
const std::shared_ptr<AccountSession>& accountOf(cells::Store& store) { return store.read(startupProvider)->account; }
} // namespace

gui_client::Client* quorvaneClient(cells::Store& store) {
    const auto& account = accountOf(store);
    return account ? &account->client() : nullptr;
}

gui_client::SessionManager* sessionManager(cells::Store& store) {
    const auto& account = accountOf(store);
    return account ? &account->sessionManager() : nullptr;
}

QCoro::Task<std::shared_ptr<AccountSession>> setUpAccountSession(const AppServices& services) {
    if (!services.credentials)
        throw std::logic_error("The account session needs the services' credential store");
    // The session keeps its values in the application's own preference store.
    const gui_client::SharedPreferenceStorage storage(
        [preferences = services.preferences]() -> prefs::PreferenceStore& { return *preferences; });
    // The key store and the session manager get the same storage, whose lambda shares ownership of
    // the preference store.
    auto keyStore =
        std::make_shared<gui_client::AuthenticationKeyStore>(QStringLiteral("production"), services.credentials, storage);
    auto account = std::make_shared<AccountSession>(
        std::make_unique<gui_client::Client>(gui_client::accountServiceUrl(), keyStore), storage);
    // `services` is only a reference and may be gone after this suspension; what follows uses
    // locals alone.
    co_await account->sessionManager().initialize();
    co_return account;
}

const cells::StateProvider<std::optional<auth_client::UserInfo>> userInfoProvider([] {
    return std::optional<auth_client::UserInfo>();
});

std::unique_ptr<SessionUserFollower> SessionUserFollower::start(cells::Store& store) {
    std::shared_ptr<AccountSession> account = accountOf(store);
    if (!account)
        return nullptr;
    return std::unique_ptr<SessionUserFollower>(new SessionUserFollower(store, std::move(account)));
}

SessionUserFollower::SessionUserFollower(cells::Store& store, std::shared_ptr<AccountSession> account)
    : m_store(store), m_account(std::move(account)), m_session(m_account->sessionManager()) {
    // The listener captures `this`, so the destructor must remove it; m_account keeps the session
    // manager alive until then.
    m_listener = m_session.addListener([this] { copyUser(); });
    copyUser();
}

SessionUserFollower::~SessionUserFollower() { m_session.removeListener(m_listener); }

void SessionUserFollower::copyUser() {
    m_store.set(userInfoProvider, std::optional<auth_client::UserInfo>(m_session.currentUser()));
}

QCoro::Task<std::optional<QString>> signOut(cells::Store& store) {
    // The session stays alive while the call runs, whatever happens to the store.
    const std::shared_ptr<AccountSession> account = accountOf(store);
    gui_client::SessionManager* session = account ? &account->sessionManager() : nullptr;
    // Without a session nothing is awaited, and the result is the same as after a successful
    // sign-out.
    if (!session || co_await session->signOutDevice())
        co_return std::nullopt;
    co_return QString::fromStdString(session->lastSignOutError());
}

} // namespace quorvane::app
