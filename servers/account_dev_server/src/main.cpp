// quorvane-account-dev-server: a local account service for demos and end-to-end tests.

#include "account_dev_server/account_http_server.h"
#include "account_dev_server/account_service.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage = R"(Usage: quorvane-account-dev-server --port N --db FILE --outbox DIR [options]

A local account service speaking the account service's wire form on 127.0.0.1. Accounts live in the
SQLite file; e-mails (verification and reset codes) are written as files to the outbox folder.

Options:
  --port N                 port to listen on; 0 picks a free one
  --db FILE                SQLite database file (created when missing)
  --outbox DIR             folder for outgoing messages (created when missing)
  --host ADDRESS           address to listen on (default 127.0.0.1)
  --demo-account EMAIL     make sure this account exists at start-up ...
  --demo-password-file F   ... with the password in this file (first line)
  --help                   show this text
)";

// A signal handler receives no context, so the running server is reached through this pointer. It
// does not own the server, which lives on main's stack.
quorvane::account_server::AccountHttpServer* g_server = nullptr;

void onSignal(int) {
    if (g_server)
        g_server->stop();
}

// Returns the exit status so that main can report and leave in one statement.
int usageError(const std::string& message) {
    std::cerr << "quorvane-account-dev-server: " << message << "\nRun with --help for usage.\n";
    return 1;
}

} // namespace

// Reads the options, opens the service, optionally makes sure of the demo account, then serves
// until stopped. Returns 0 after a normal stop or --help, and 1 for bad usage or an exception.
int main(int argc, char** argv) {
    std::map<std::string, std::string> options;
    const std::vector<std::string> known = {"--port", "--db",           "--outbox",
                                            "--host", "--demo-account", "--demo-password-file"};
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--help") {
            std::cout << kUsage;
            return 0;
        }
        if (std::find(known.begin(), known.end(), word) == known.end())
            return usageError("unknown argument '" + word + "'");
        if (i + 1 >= argc)
            return usageError(word + " needs a value");
        // Takes the next word as the value whatever it looks like, so "--port --db" makes "--db"
        // the port and fails at the number check. A repeated option keeps its last value.
        options[word] = argv[++i];
    }
    for (const char* required : {"--port", "--db", "--outbox"})
        if (!options.count(required))
            return usageError(std::string("missing ") + required);
    // count on a map is 0 or 1, so unequal counts mean that just one of the pair was given.
    if (options.count("--demo-account") != options.count("--demo-password-file"))
        return usageError("--demo-account and --demo-password-file go together");

    int port = -1;
    try {
        size_t used = 0;
        port = std::stoi(options["--port"], &used);
        // stoi stops at the first character that is not a digit: "80x" gives 80 with used at 2 of
        // 3 characters and is rejected. Text without a number, or one too large for int, throws
        // and leaves port at -1.
        if (used != options["--port"].size())
            port = -1;
    } catch (...) {
    }
    if (port < 0 || port > 65535)
        return usageError("--port must be a number from 0 to 65535");

    try {
        quorvane::account_server::ServiceOptions serviceOptions;
        serviceOptions.databaseFile = options["--db"];
        serviceOptions.outboxDir = options["--outbox"];
        serviceOptions.log = [](const std::string& line) { std::cout << line << std::endl; };
        quorvane::account_server::AccountService service(serviceOptions);

        if (options.count("--demo-account")) {
            std::ifstream in(options["--demo-password-file"]);
            std::string password;
            if (!in || !std::getline(in, password))
                return usageError("cannot read the password file " + options["--demo-password-file"]);
            // getline removes only the line feed, so a password file with CRLF line ends would
            // otherwise add a carriage return to the password.
            if (!password.empty() && password.back() == '\r')
                password.pop_back();
            // False from the first call may just mean that the account exists, as on any later
            // start with the same database, so a sign-in tells whether the password still fits. It
            // is a real sign-in: success stores another key, and a wrong password counts towards
            // the lockout. A mismatch is only printed and the server starts anyway.
            if (service.createAccountDirectly("Demo", options["--demo-account"], password))
                std::cout << "Created the account " << options["--demo-account"] << std::endl;
            else if (!service.authenticate(options["--demo-account"], password, "127.0.0.1").account)
                std::cout << "The account " << options["--demo-account"]
                          << " exists with another password, or the address or password is not acceptable"
                          << std::endl;
        }

        // Declared after service, and so destroyed before it, which keeps the service alive for as
        // long as the server refers to it.
        quorvane::account_server::AccountHttpServer server(
            service, [](const std::string& line) { std::cerr << line << std::endl; });
        const std::string host = options.count("--host") ? options["--host"] : "127.0.0.1";
        server.bind(host, port);
        // Set before the handlers are installed, so a signal arriving right after that finds a
        // server to stop.
        g_server = &server;
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
        // Printed once bind has returned, so a script can wait for this line to learn the address;
        // endl flushes it even when the output is a pipe.
        std::cout << "Account service listening on " << server.baseUrl() << std::endl;
        server.serve();
        // The server is destroyed at the end of this block while the handlers stay installed; a
        // late signal then finds null and does nothing.
        g_server = nullptr;
    } catch (const std::exception& e) {
        // Start-up failures arrive here as exceptions, such as an outbox folder that cannot be
        // created or a damaged code key file.
        std::cerr << "quorvane-account-dev-server: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
