/*
 * Builds the handler through which commands reach a project's server, from the directory and run
 * mode that `projectChoice` reads from the arguments.
 */
#include "connection.h"

#include "project_loading.h"

namespace quorvane::cli {

std::unique_ptr<app::ConfigHandler> connectToProject(const Args& args, bool allowPositional) {
    const ProjectChoice choice = projectChoice(args, allowPositional);
    // Going through UTF-16 keeps non-ASCII directory names independent of the narrow encoding.
    return std::make_unique<app::ConfigHandler>(QString::fromStdU16String(choice.directory.u16string()),
                                                QString::fromStdString(choice.runMode));
}

} // namespace quorvane::cli
