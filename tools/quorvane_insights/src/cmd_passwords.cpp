/*
 * Prints the names of the passwords loaded for a project and run mode, leaving their values out of
 * the output. The command is one lambda: it resolves the project choice, loads the map and writes
 * its keys.
 */
#include "commands.h"
#include "project_loading.h"

#include <ostream>

namespace quorvane::cli {

Command passwordsCommand() {
    return {"passwords", "List the names of a project's passwords for a run mode",
            "Usage: quorvane-insights passwords --project DIR [--run-mode MODE]\n"
            "\n"
            "Loads a project's passwords as the application does (config/passwords.yaml in the project's\n"
            "server directory, then the QUORVANE_ password variables) and prints their names, one per\n"
            "line, sorted. The passwords themselves are never printed.\n"
            "\n"
            "Options:\n"
            "  --project DIR    the project's server directory (the one holding config/)\n"
            "  --run-mode MODE  the run mode whose passwords to load (default: development)\n",
            [](const std::vector<std::string>& words, Io& io) {
                // Of each entry just the key is written; keep it so when changing the output. A
                // project without passwords prints nothing and still returns 0.
                const ProjectChoice choice = projectChoice(Args(words, {"project", "run-mode"}, {}));
                // The map is ordered by name already.
                for (const auto& entry : loadProjectPasswords(choice))
                    io.out << entry.first << "\n";
                return 0;
            }};
}

} // namespace quorvane::cli
