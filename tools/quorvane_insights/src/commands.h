#pragma once

#include "cli/cli.h"

namespace quorvane::cli {

// Each subcommand lives in its own source file and exposes its description here.
Command decodeCommand();
Command versionCommand();

inline std::vector<Command> allCommands() {
    return {
        decodeCommand(),
        versionCommand(),
    };
}

} // namespace quorvane::cli
