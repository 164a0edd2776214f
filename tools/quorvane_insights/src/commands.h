#pragma once

#include "cli/cli.h"

namespace quorvane::cli {

// Each subcommand lives in its own source file and exposes its description here.
Command versionCommand();
Command callCommand();

inline std::vector<Command> allCommands() {
    return {
        versionCommand(),
        callCommand(),
    };
}

} // namespace quorvane::cli
