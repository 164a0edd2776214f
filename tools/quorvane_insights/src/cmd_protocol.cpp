/*
 * Prints the endpoints of a project's server with their methods, one line per endpoint. The
 * connection options give a handler, its client loads the protocol information, and the loop
 * writes the endpoints in the order the loaded list has them.
 */
#include "commands.h"
#include "connection.h"

#include <ostream>

namespace quorvane::cli {

Command protocolCommand() {
    return {"protocol", "List the endpoints and methods of a project's running server",
            "Usage: quorvane-insights protocol --project DIR [--run-mode MODE]\n\n"
            "Connects to the insights service of the project's server (as the application does),\n"
            "fetches lib/src/generated/protocol.yaml through it and prints each endpoint with its\n"
            "methods:\n\n  endpoint: method1, method2\n\n"
            "Options:\n"
            "  --project DIR    the server directory of the project\n"
            "  --run-mode MODE  development (default), staging or production\n",
            [](const std::vector<std::string>& words, Io& io) {
                Args args(words, {"project", "run-mode"}, {});
                // Held in a local variable so that the handler outlives the load, which works
                // through its client.
                auto handler = connectToProject(args);
                const app::ProtocolInfo info = runToCompletion(app::ProtocolInfo::load(handler->client()));
                for (const auto& endpoint : info.endpoints) {
                    io.out << endpoint << ":";
                    // `at` throws when an endpoint has no entry in the method map, rather than
                    // adding an empty one.
                    const auto& methods = info.methods.at(endpoint);
                    // The first method follows a space and later ones a comma: `user: get, set`.
                    // An endpoint with an empty method list prints as `user:`.
                    for (size_t i = 0; i < methods.size(); ++i)
                        io.out << (i == 0 ? " " : ", ") << methods[i];
                    io.out << "\n";
                }
                return 0;
            }};
}

} // namespace quorvane::cli
