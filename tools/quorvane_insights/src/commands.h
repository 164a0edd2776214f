#pragma once

#include "cli/cli.h"

namespace quorvane::cli {

// Each subcommand lives in its own source file and exposes its description here.
Command versionCommand();
Command configCommand();
Command passwordsCommand();

inline std::vector<Command> allCommands() {
    return {
        versionCommand(),
        configCommand(),
        passwordsCommand(),
    };
}

} // namespace quorvane::cli
