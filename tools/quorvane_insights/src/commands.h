#pragma once

#include "cli/cli.h"

namespace quorvane::cli {

// Each subcommand lives in its own source file and exposes its description here.
Command decodeCommand();
Command versionCommand();
Command callCommand();
Command accountCommand();

inline std::vector<Command> allCommands() {
    return {
        decodeCommand(),
        versionCommand(),
        callCommand(),
        accountCommand(),
    };
}

} // namespace quorvane::cli
