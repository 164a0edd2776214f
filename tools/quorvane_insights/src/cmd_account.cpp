/*
 * Checks an account service either by asking who is signed in without a key, or by a complete
 * sign-in and sign-out. The command validates its words and address before it builds a client. The
 * client shares one FixedKey object with the command: it is empty for the status request and the
 * sign-in, and is filled with the new key just before the sign-out. Failures thrown on the way
 * leave the command and are reported by the tool's run function.
 */
#include "auth_client/records.h"
#include "commands.h"
#include "gui_client/client.h"
#include "quorvane_client/wait.h"

#include <istream>
#include <ostream>
#include <stdexcept>

namespace quorvane::cli {

namespace {

constexpr const char* kHelp =
    "Usage: quorvane-insights account [--url BASE_URL] status\n"
    "       quorvane-insights account [--url BASE_URL] sign-in EMAIL\n"
    "\n"
    "Checks an account service.\n"
    "\n"
    "  status          asks the service who is signed in without a key: tells whether it answers\n"
    "  sign-in EMAIL   signs in with the password read from the first line of standard input,\n"
    "                  prints the user, then signs that new key out again (no key is kept or shown)\n"
    "\n"
    "Options:\n"
    "  --url BASE_URL  the account service's base address; without it QUORVANE_ACCOUNT_SERVICE_URL,\n"
    "                  or https://accounts.quorvane.dev/ when that is not set\n"
    "\n"
    "Example:\n"
    "  printf '%s\\n' \"$PASSWORD\" | quorvane-insights account --url http://127.0.0.1:8123/ sign-in "
    "ada@example.com\n";

// Gives one fixed key, or none.
class FixedKey : public client::AuthenticationKeyManager {
public:
    // Empty until a sign-in succeeds. The command changes it through its own pointer, and the
    // client sees the change because both hold the same object.
    std::optional<std::string> key;
    QCoro::Task<std::optional<std::string>> get() override {
        std::optional<std::string> copy = key;
        co_return copy;
    }
};

std::string describe(const auth_client::UserInfo& user) {
    std::string text = user.userName.value_or(user.userIdentifier);
    if (user.email)
        text += " <" + *user.email + ">";
    if (user.id)
        text += ", user id " + std::to_string(*user.id);
    if (user.blocked)
        text += ", blocked";
    return text;
}

} // namespace

Command accountCommand() {
    return {"account", "Check an account service: status, or a sign-in", kHelp,
            [](const std::vector<std::string>& words, Io& io) {
                Args args(words, {"url"}, {});
                const auto& positional = args.positional();
                if (positional.empty())
                    throw UsageError("missing status or sign-in");
                const std::string action = positional[0];
                if (action != "status" && action != "sign-in")
                    throw UsageError("unknown action '" + action + "'");
                // Counts the action word itself, so positional[expected] is the first surplus
                // word: for "status x" it is positional[1], "x". Only sign-in can fall short,
                // since an empty list was rejected above.
                const size_t expected = action == "status" ? 1 : 2;
                if (positional.size() < expected)
                    throw UsageError("missing EMAIL");
                if (positional.size() > expected)
                    throw UsageError("unexpected argument '" + positional[expected] + "'");

                std::string url;
                // An unusable address, from the option or from the default lookup, is reported as
                // a usage error. Other exceptions pass through unchanged.
                try {
                    url = args.value("url") ? gui_client::normaliseAccountServiceUrl(*args.value("url"))
                                            : gui_client::accountServiceUrl();
                } catch (const std::invalid_argument& e) {
                    throw UsageError(e.what());
                }

                auto key = std::make_shared<FixedKey>();
                gui_client::Client client(url, key);
                if (action == "status") {
                    const auto user = client::waitForTask(client.modules.auth.status.getUserInfo());
                    // Any answer counts as success here, with or without a user. Only an exception
                    // from the call makes status fail.
                    io.out << "The account service at " << url << " answers"
                           << (user ? "" : "; no user is signed in without a key") << ".\n";
                    return 0;
                }

                std::string password;
                // Read before any request is sent, so missing input ends the command without
                // contacting the service.
                if (!std::getline(io.in, password) || password.empty())
                    throw std::runtime_error("No password on standard input");
                // getline drops the '\n' but keeps the '\r' of a CRLF line ending, which would
                // otherwise be sent as part of the password.
                if (!password.empty() && password.back() == '\r')
                    password.pop_back();
                const auto response =
                    client::waitForTask(client.modules.auth.email.authenticate(positional[1], password));
                // A refusal arrives as an answer, not as an exception. An answer that claims
                // success but lacks the user, key id or key is treated the same way, because the
                // lines below dereference all three.
                if (!response.success || !response.userInfo || !response.keyId || !response.key) {
                    io.err << "Sign-in refused"
                           << (response.failReason ? ": " + serialization::toString(*response.failReason)
                                                   : std::string())
                           << "\n";
                    return 1;
                }
                io.out << "Signed in as " << describe(*response.userInfo) << ".\n";
                // The key is the id and the secret part joined by a colon, so id 12 and "abc" give
                // "12:abc". It must be set before signOutDevice, which would otherwise go out
                // without the key it is to end.
                key->key = std::to_string(*response.keyId) + ":" + *response.key;
                client::waitForTask(client.modules.auth.status.signOutDevice());
                io.out << "The new key was signed out again.\n";
                return 0;
            }};
}

} // namespace quorvane::cli
