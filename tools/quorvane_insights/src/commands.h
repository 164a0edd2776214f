#pragma once

#include "cli/cli.h"

namespace quorvane::cli {

// Each subcommand lives in its own source file and exposes its description here.
Command decodeCommand();
Command demoProjectCommand();
Command versionCommand();
Command configCommand();
Command passwordsCommand();
Command protocolCommand();
Command healthCommand();
Command callCommand();
Command projectsCommand();
Command accountCommand();
Command stacktraceCommand();
Command sessionsCommand();
Command keptCommand();
Command logSettingsCommand();
Command problemsCommand();
Command endpointsCommand();
// `sessions keep ID`: keeps one session of the project's log on this computer.
int keepSession(const std::vector<std::string>& words, Io& io);
// A session ID given on the command line; a UsageError unless it is a whole number below the largest.
std::int64_t sessionId(const std::string& word);

inline std::vector<Command> allCommands() {
    return {
        decodeCommand(),
        demoProjectCommand(),
        versionCommand(),
        configCommand(),
        passwordsCommand(),
        protocolCommand(),
        healthCommand(),
        callCommand(),
        projectsCommand(),
        accountCommand(),
        stacktraceCommand(),
        sessionsCommand(),
        keptCommand(),
        logSettingsCommand(),
        problemsCommand(),
        endpointsCommand(),
    };
}

} // namespace quorvane::cli
