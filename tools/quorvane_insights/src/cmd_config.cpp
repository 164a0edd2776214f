/*
 * Prints the configuration that a project's server would use for one run mode. The words are
 * reduced to a project choice, the passwords are loaded for it, and both go into the configuration
 * loader together with the process environment. Nothing is caught here, so a failing step prints
 * no settings and reaches the tool's run function as an exception.
 */
#include "commands.h"
#include "project_loading.h"
#include "quorvane_shared/config.h"
#include "quorvane_shared/environment_variables.h"

#include <ostream>

namespace quorvane::cli {

Command configCommand() {
    return {"config", "Print a project's server configuration for a run mode",
            "Usage: quorvane-insights config --project DIR [--run-mode MODE]\n"
            "\n"
            "Loads the server configuration of a project as the application does: config/<MODE>.yaml and\n"
            "config/passwords.yaml in the project's server directory, overridden by the QUORVANE_\n"
            "environment variables, and validated. Prints one setting per line with passwords masked.\n"
            "When the configuration cannot be loaded, prints the reason and exits with status 1.\n"
            "\n"
            "Options:\n"
            "  --project DIR    the project's server directory (the one holding config/)\n"
            "  --run-mode MODE  the run mode to load (default: development)\n",
            [](const std::vector<std::string>& words, Io& io) {
                const ProjectChoice choice = projectChoice(Args(words, {"project", "run-mode"}, {}));
                // Has to come before the configuration, because load takes the passwords as an
                // argument.
                const shared::Passwords passwords = loadProjectPasswords(choice);
                const shared::QuorvaneConfig config = shared::QuorvaneConfig::load(
                    choice.runMode, passwords, choice.directory, shared::processEnvironment());
                // Reached only when loading succeeded, so the output is never a partly loaded
                // configuration.
                io.out << config.toString();
                return 0;
            }};
}

} // namespace quorvane::cli
