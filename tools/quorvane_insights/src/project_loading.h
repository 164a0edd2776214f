#pragma once

// Shared by the commands that load a project the way the application does: the project's server
// directory stands in for the current directory, and the process environment applies.

#include "cli/cli.h"
#include "quorvane_shared/config.h"

#include <filesystem>
#include <string>

namespace quorvane::cli {

struct ProjectChoice {
    std::filesystem::path directory;
    std::string runMode;
};

// Reads --project (required) and --run-mode (default "development"); rejects positional words (unless
// the command takes its own) and a
// project directory that does not exist.
ProjectChoice projectChoice(const Args& args, bool allowPositional = false);

// The passwords of the chosen project and run mode.
shared::Passwords loadProjectPasswords(const ProjectChoice& choice);

} // namespace quorvane::cli
