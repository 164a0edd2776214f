#pragma once

#include "cli/cli.h"

namespace quorvane::cli {

// Each subcommand lives in its own source file and exposes its description here.
Command demoProjectCommand();
Command versionCommand();

inline std::vector<Command> allCommands() {
    return {
        demoProjectCommand(),
        versionCommand(),
    };
}

} // namespace quorvane::cli
