/*
 * Turns command-line arguments into a checked project directory and run mode, from which the
 * project's passwords are then loaded.
 */
#include "project_loading.h"

#include "quorvane_shared/environment_variables.h"
#include "quorvane_shared/password_manager.h"

#include <stdexcept>
#include <system_error>

namespace quorvane::cli {

ProjectChoice projectChoice(const Args& args, bool allowPositional) {
    if (!allowPositional && !args.positional().empty())
        throw UsageError("unexpected argument '" + args.positional().front() + "'");
    ProjectChoice choice;
    const std::string project = args.required("project");
    // The u8string makes the bytes read as UTF-8; a plain std::string would use the native narrow
    // encoding, which can differ on Windows.
    choice.directory = std::filesystem::path(std::u8string(project.begin(), project.end()));
    choice.runMode = args.value("run-mode").value_or("development");
    if (choice.runMode.empty())
        throw UsageError("the run mode must not be empty");
    // With an error code, a path that cannot be examined gives false, not a filesystem_error.
    std::error_code ec;
    if (!std::filesystem::is_directory(choice.directory, ec))
        throw std::runtime_error("Project directory not found: " + project);
    return choice;
}

shared::Passwords loadProjectPasswords(const ProjectChoice& choice) {
    return shared::PasswordManager(choice.runMode)
        .loadPasswords(choice.directory, shared::processEnvironment());
}

} // namespace quorvane::cli
