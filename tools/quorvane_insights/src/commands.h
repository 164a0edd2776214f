#pragma once

#include "cli/cli.h"

namespace quorvane::cli {

// Each subcommand lives in its own source file and exposes its description here.
Command demoProjectCommand();
Command versionCommand();
Command configCommand();
Command passwordsCommand();

inline std::vector<Command> allCommands() {
    return {
        demoProjectCommand(),
        versionCommand(),
        configCommand(),
        passwordsCommand(),
    };
}

} // namespace quorvane::cli
