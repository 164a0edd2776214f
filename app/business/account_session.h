#pragma once

// The account session of the application: the account service's client and the session manager,
// created as the last start-up step and kept in the start-up state, and the cell that holds the
// signed-in user.

#include "app/business/app_services.h"

#include "cells/cells.h"
#include "auth_client/records.h"
#include "gui_client/client.h"
#include "gui_client/credential_store.h"
#include "gui_client/session_manager.h"

#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace quorvane::app {

// The account service's client and the session manager on its auth module. Owned by the start-up
// state; it must go while the application object still exists (the client's network objects).
class AccountSession {
public:
    explicit AccountSession(std::unique_ptr<gui_client::Client> client,
                            gui_client::SharedPreferenceStorage storage);
    AccountSession(const AccountSession&) = delete;
    AccountSession& operator=(const AccountSession&) = delete;

    gui_client::Client& client() const { return *m_client; }
    gui_client::SessionManager& sessionManager() const { return *m_session; }

private:
    std::unique_ptr<gui_client::Client> m_client;
    std::unique_ptr<gui_client::SessionManager> m_session; // goes before the client it calls through
};

// The account client and the session manager of the store's start-up state; null when start-up set
// up no account session.
gui_client::Client* quorvaneClient(cells::Store& store);
gui_client::SessionManager* sessionManager(cells::Store& store);

// Creates, in this order, the key store for run mode "production" on the services' credential store
// (std::logic_error when they have none), the account client on it (at accountServiceUrl()) and the
// session manager on the client's auth module, then waits until the session manager has restored and
// refreshed the sign-in. The session's values go to the services' preference store.
QCoro::Task<std::shared_ptr<AccountSession>> setUpAccountSession(const AppServices& services);

// The signed-in user, or none; kept equal to the session manager's current user by the root view.
extern const cells::StateProvider<std::optional<auth_client::UserInfo>> userInfoProvider;

// Keeps userInfoProvider equal to the account session's current user for as long as it lives: copied
// when it starts and after every change the session announces.
class SessionUserFollower {
public:
    // Null when the store's start-up set up no account session.
    static std::unique_ptr<SessionUserFollower> start(cells::Store& store);
    ~SessionUserFollower();
    SessionUserFollower(const SessionUserFollower&) = delete;
    SessionUserFollower& operator=(const SessionUserFollower&) = delete;

private:
    SessionUserFollower(cells::Store& store, std::shared_ptr<AccountSession> account);
    void copyUser();

    cells::Store& m_store;
    std::shared_ptr<AccountSession> m_account;
    gui_client::SessionManager& m_session;
    gui_client::SessionManager::ListenerId m_listener = 0;
};

// Signs this device out of the account. None when that is done (or no account session is set up);
// otherwise why the service refused, and the session stays signed in.
QCoro::Task<std::optional<QString>> signOut(cells::Store& store);

} // namespace quorvane::app
