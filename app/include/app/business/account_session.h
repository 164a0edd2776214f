#pragma once

// The account session of the application: the account service's client and the session manager,
// created as the last start-up step, and the cell that holds the signed-in user.

#include "cells/cells.h"
#include "auth_client/records.h"
#include "gui_client/client.h"
#include "gui_client/credential_store.h"
#include "gui_client/session_manager.h"

#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace quorvane::app {

// Process-wide globals, set by setUpAccountSession (null before it).
gui_client::Client* quorvaneClient();
gui_client::SessionManager* sessionManager();

// Creates, in this order, the key store for run mode "production", the account client on it (at
// accountServiceUrl()) and the session manager on the client's auth module, then waits until the
// session manager has restored and refreshed the sign-in.
QCoro::Task<void> setUpAccountSession();
// The same with the given credential store for the key (tests use one of their own).
QCoro::Task<void> setUpAccountSession(std::shared_ptr<gui_client::CredentialStore> credentials);

// The signed-in user, or none; kept equal to the session manager's current user by the root view.
extern const cells::StateProvider<std::optional<auth_client::UserInfo>> userInfoProvider;

} // namespace quorvane::app
