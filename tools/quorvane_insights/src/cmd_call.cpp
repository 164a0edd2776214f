#include "commands.h"
#include "insights_call.h"

#include <cstdlib>
#include <ostream>
#include <quorvane_client/wait.h>
#include <service_client/client.h>
#include <service_client/service_key_manager.h>
#include <stdexcept>

namespace quorvane::cli {

namespace {

constexpr const char* kHelp =
    "Usage: quorvane-insights call --url BASE_URL [--secret-env VAR] METHOD [--arg NAME=JSON]...\n"
    "\n"
    "Calls one operation of a server's insights service and prints the answer as compact JSON\n"
    "(null for an operation without a result).\n"
    "\n"
    "Options:\n"
    "  --url BASE_URL     the insights server's base address, e.g. http://localhost:8081/\n"
    "  --secret-env VAR   the name of the environment variable that holds the service secret;\n"
    "                     without it the call is made with no secret (the key GUI:null)\n"
    "  --arg NAME=JSON    an argument of METHOD, its value as JSON; repeat for each argument.\n"
    "                     An optional argument left out is sent as null.\n"
    "\n"
    "Methods and their arguments:\n"
    "  getSessionLog       numEntries (integer), filter (SessionLogFilter object, optional)\n"
    "  getRuntimeSettings  -\n"
    "  setRuntimeSettings  runtimeSettings (RuntimeSettings object)\n"
    "  clearAllLogs        -\n"
    "  getHealthData       start, end (UTC date-time text, e.g. \"2024-03-05T07:00:00.000Z\")\n"
    "  fetchFile           path (text, relative to the server project)\n"
    "\n"
    "Example:\n"
    "  QUORVANE_SECRET=... quorvane-insights call --url http://localhost:8081/ --secret-env QUORVANE_SECRET "
    "\\\n"
    "      getSessionLog --arg numEntries=10\n"
    "\n"
    "A failed call prints the failure (e.g. \"QuorvaneClientException: Unauthorized, statusCode = 401\")\n"
    "and exits with status 1.\n";

} // namespace

Command callCommand() {
    return {"call", "Call an operation of a server's insights service", kHelp,
            [](const std::vector<std::string>& words, Io& io) {
                Args args(words, {"url", "secret-env", "arg"}, {});
                if (args.positional().size() != 1)
                    throw UsageError(args.positional().empty()
                                         ? "missing METHOD"
                                         : "unexpected argument '" + args.positional()[1] + "'");
                const std::string method = args.positional().front();
                std::string url = args.required("url");
                if (!url.ends_with('/'))
                    url += '/';

                std::vector<std::pair<std::string, std::string>> callArgs;
                for (const std::string& arg : args.values("arg")) {
                    const auto eq = arg.find('=');
                    if (eq == std::string::npos || eq == 0)
                        throw UsageError("--arg needs NAME=JSON, got '" + arg + "'");
                    callArgs.emplace_back(arg.substr(0, eq), arg.substr(eq + 1));
                }

                std::optional<std::string> secret;
                if (auto variable = args.value("secret-env")) {
                    const char* value = variable->empty() ? nullptr : std::getenv(variable->c_str());
                    if (!value)
                        throw std::runtime_error("The environment variable '" + *variable +
                                                 "' named by --secret-env is not set");
                    secret = value;
                }

                service_client::Client client(
                    url, std::make_shared<service_client::ServiceKeyManager>("GUI", secret));
                std::string answer;
                try {
                    answer = client::waitForTask(runInsightsCall(client, method, std::move(callArgs)));
                } catch (const std::invalid_argument& e) {
                    throw UsageError(e.what());
                }
                io.out << answer << "\n";
                return 0;
            }};
}

} // namespace quorvane::cli
