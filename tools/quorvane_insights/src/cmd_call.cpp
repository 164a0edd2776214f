/*
 * Calls one insights operation by name and prints its answer. The words are checked first, then
 * the --arg options become name and JSON text pairs, and only then is a client made, either from a
 * project or from a plain address. Both routes end in the same local call function, which hands
 * the pairs to runInsightsCall and waits for the result. Errors in the method or its arguments
 * come back as usage errors; other failures are left to the tool's run function.
 */
#include "commands.h"
#include "connection.h"
#include "insights_call.h"

#include <cstdlib>
#include <ostream>
#include <quorvane_client/wait.h>
#include <service_client/client.h>
#include <service_client/service_key_manager.h>
#include <stdexcept>

namespace quorvane::cli {

namespace {

// Put together at run time because the list of methods comes from insightsOperationsHelp. That
// keeps the help in step with the operations without a second list here.
std::string help() {
    return "Usage: quorvane-insights call --project DIR [--run-mode MODE] METHOD [--arg NAME=JSON]...\n"
           "       quorvane-insights call --url BASE_URL [--secret-env VAR] METHOD [--arg NAME=JSON]...\n"
           "\n"
           "Calls one operation of a server's insights service and prints the answer as compact JSON\n"
           "(null for an operation without a result). With --project it connects exactly as the\n"
           "application does: the project's configuration and passwords for the run mode give the\n"
           "address and the service secret.\n"
           "\n"
           "Options:\n"
           "  --project DIR      the server directory of the project\n"
           "  --run-mode MODE    development (default), staging or production\n"
           "  --url BASE_URL     the insights server's base address, e.g. http://localhost:8081/\n"
           "  --secret-env VAR   the name of the environment variable that holds the service secret;\n"
           "                     without it the call is made with no secret (the key GUI:null)\n"
           "  --arg NAME=JSON    an argument of METHOD, its value as JSON; repeat for each argument.\n"
           "                     An optional argument left out is sent as null.\n"
           "\n"
           "Methods and their arguments:\n" +
           insightsOperationsHelp() +
           "\n"
           "Example:\n"
           "  QUORVANE_SECRET=... quorvane-insights call --url http://localhost:8081/ --secret-env QUORVANE_SECRET "
           "\\\n"
           "      getSessionLog --arg numEntries=10\n"
           "\n"
           "A failed call prints the failure (e.g. \"QuorvaneClientException: Unauthorized, statusCode = 401\")\n"
           "and exits with status 1.\n";
}

} // namespace

Command callCommand() {
    return {"call", "Call an operation of a server's insights service", help(),
            [](const std::vector<std::string>& words, Io& io) {
                Args args(words, {"project", "run-mode", "url", "secret-env", "arg"}, {});
                // Exactly one positional word is allowed. With two or more, the second is the one
                // named in the message.
                if (args.positional().size() != 1)
                    throw UsageError(args.positional().empty()
                                         ? "missing METHOD"
                                         : "unexpected argument '" + args.positional()[1] + "'");
                const std::string method = args.positional().front();
                const bool byProject = args.value("project").has_value();
                // The two values are equal when both options are given and when neither is, so
                // this one test rejects both cases.
                if (byProject == args.value("url").has_value())
                    throw UsageError("give either --project or --url");
                // Options that belong to the other way of connecting are refused, since they would
                // otherwise be ignored without notice.
                if (byProject && args.value("secret-env"))
                    throw UsageError("--secret-env goes with --url; a project's secret comes from its passwords");
                if (!byProject && args.value("run-mode"))
                    throw UsageError("--run-mode goes with --project");

                std::vector<std::pair<std::string, std::string>> callArgs;
                for (const std::string& arg : args.values("arg")) {
                    // Splits at the first '=', so "numEntries=10" becomes the pair "numEntries"
                    // and "10", and the JSON part may itself contain '='. An empty name is
                    // rejected, but the JSON is not examined at this point.
                    const auto eq = arg.find('=');
                    if (eq == std::string::npos || eq == 0)
                        throw UsageError("--arg needs NAME=JSON, got '" + arg + "'");
                    callArgs.emplace_back(arg.substr(0, eq), arg.substr(eq + 1));
                }

                // Moves callArgs out, so it can be used only once per run; each of the two
                // branches below calls it once and then returns. The try block covers both
                // creating the task and waiting for it. An std::invalid_argument becomes a usage
                // error and so gains the pointer to --help.
                auto call = [&](service_client::Client& client) {
                    try {
                        return client::waitForTask(runInsightsCall(client, method, std::move(callArgs)));
                    } catch (const std::invalid_argument& e) {
                        throw UsageError(e.what());
                    }
                };
                if (byProject) {
                    // The object returned by connectToProject is a temporary that lives to the end
                    // of this full expression, which keeps the client usable until the call has
                    // finished. Splitting off the client() reference into its own statement would
                    // leave it dangling.
                    io.out << call(connectToProject(args, true)->client()) << "\n";
                    return 0;
                }

                std::string url = *args.value("url");
                if (!url.ends_with('/'))
                    url += '/';
                std::optional<std::string> secret;
                if (auto variable = args.value("secret-env")) {
                    // An empty variable name is treated as not set, without asking the
                    // environment. The failure is a runtime error rather than a usage error, as
                    // the words themselves were well formed.
                    const char* value = variable->empty() ? nullptr : std::getenv(variable->c_str());
                    if (!value)
                        throw std::runtime_error("The environment variable '" + *variable +
                                                 "' named by --secret-env is not set");
                    secret = value;
                }

                // Without --secret-env the secret is still nullopt here, which is the call with no
                // secret that the help describes.
                service_client::Client client(
                    url, std::make_shared<service_client::ServiceKeyManager>("GUI", secret));
                io.out << call(client) << "\n";
                return 0;
            }};
}

} // namespace quorvane::cli
