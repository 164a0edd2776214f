/*
 * Registers three auth records and the string list once, when instance() is first called; later
 * calls return that same const object.
 */
#include "quorvane_auth_client/protocol.h"

#include "quorvane_auth_client/records.h"
#include "serialization/json_read.h"

namespace quorvane::auth_client {

const Protocol& Protocol::instance() {
    static const Protocol protocol;
    return protocol;
}

Protocol::Protocol() {
    addClass<UserInfo>();
    addClass<AuthenticationResponse>();
    addClass<AuthenticationFailReason>();
    addType<std::vector<std::string>>();
}

} // namespace quorvane::auth_client
