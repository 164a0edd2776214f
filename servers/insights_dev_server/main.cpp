// quorvane-insights-dev-server: a development insights service for a server project.

#include "insights_dev_server/dev_server.h"

#include <csignal>
#include <cstring>
#include <iostream>
#include <optional>
#include <pthread.h>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "Usage: quorvane-insights-dev-server --project DIR [--run-mode MODE] [--db FILE] [--simulate]\n"
    "                                    [--host HOST] [--port PORT] [--server-id ID] [--seed N]\n\n"
    "Serves the insights endpoint of the server project in DIR for the insights application: the\n"
    "session log, health data, runtime log settings and the project's files, stored in SQLite.\n\n"
    "  --project DIR    the server project (its config/ and passwords are read as the server does)\n"
    "  --run-mode MODE  development (default), staging or production\n"
    "  --db FILE        the database file (default DIR/.quorvane_insights/MODE.sqlite)\n"
    "  --simulate       generate realistic sessions and health data continuously\n"
    "  --host HOST      the address to listen on (default 127.0.0.1, loopback only)\n"
    "  --port PORT      listen on PORT instead of the configured insights port (0: any free port)\n"
    "  --server-id ID   the server id recorded with sessions and health data (default: default)\n"
    "  --seed N         seed of the simulation, for reproducible traffic\n\n"
    "Stops cleanly on Ctrl+C (SIGINT) or SIGTERM.\n";

struct UsageError {
    std::string message;
};

std::optional<long long> parseInteger(const std::string& text) {
    try {
        size_t used = 0;
        const long long value = std::stoll(text, &used);
        if (used == text.size())
            return value;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

quorvane::dev_server::DevServerOptions parseArguments(const std::vector<std::string>& args) {
    quorvane::dev_server::DevServerOptions options;
    bool haveProject = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size())
                throw UsageError{"option " + a + " needs a value"};
            return args[++i];
        };
        if (a == "--project") {
            options.projectDir = value();
            haveProject = true;
        } else if (a == "--run-mode") {
            options.runMode = value();
        } else if (a == "--db") {
            options.database = value();
        } else if (a == "--simulate") {
            options.simulate = true;
        } else if (a == "--host") {
            options.host = value();
        } else if (a == "--port") {
            const auto port = parseInteger(value());
            if (!port || *port < 0 || *port > 65535)
                throw UsageError{"--port needs a number from 0 to 65535"};
            options.port = static_cast<int>(*port);
        } else if (a == "--server-id") {
            options.serverId = value();
            if (options.serverId.empty())
                throw UsageError{"--server-id must not be empty"};
        } else if (a == "--seed") {
            const auto seed = parseInteger(value());
            if (!seed || *seed < 0)
                throw UsageError{"--seed needs a non-negative number"};
            options.seed = static_cast<std::uint64_t>(*seed);
        } else {
            throw UsageError{"unknown argument " + a};
        }
    }
    if (!haveProject)
        throw UsageError{"missing --project DIR"};
    return options;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    for (const auto& a : args) {
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        }
    }
    quorvane::dev_server::DevServerOptions options;
    try {
        options = parseArguments(args);
    } catch (const UsageError& e) {
        std::cerr << "quorvane-insights-dev-server: " << e.message << "\n\n" << kUsage;
        return 1;
    }

    // SIGINT and SIGTERM are taken by sigwait below, on this thread, after the server runs; every
    // thread started from here on inherits the blocked mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    try {
        quorvane::dev_server::DevServer server(options);
        const int port = server.start();
        std::cout << "Insights server of " << server.project().packageName << " (" << options.runMode
                  << ") listening on http://" << options.host << ":" << port << "/insights\n"
                  << "Database: " << server.databaseFile().string() << "\n"
                  << (options.simulate ? "Simulating traffic.\n" : "") << "Press Ctrl+C to stop."
                  << std::endl;
        int received = 0;
        sigwait(&signals, &received);
        std::cout << "Stopping (" << (received == SIGINT ? "SIGINT" : "SIGTERM") << ")..." << std::endl;
        server.stop();
        std::cout << "Stopped." << std::endl;
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "quorvane-insights-dev-server: " << e.what() << std::endl;
        return 1;
    }
}
