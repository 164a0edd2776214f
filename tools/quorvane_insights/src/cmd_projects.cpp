/*
 * Lists, adds and removes the remembered projects in the application's own preference store. Each
 * run loads the list, then the current project looked up against it; `list` prints at once, while
 * `add` and `remove` change the list in memory, store it whole and print the result. A rejected
 * directory or an unknown path ends with exit code 1 before anything is stored. The application's
 * global console is redirected for the length of the run and put back afterwards.
 */
#include "commands.h"

#include "app/business/console.h"
#include "app/business/project.h"

#include <QDir>

#include <qcoro/qcorotask.h>

#include <ostream>

namespace quorvane::cli {

namespace {

// Marks the current project by comparing paths, not pointers, so a separately loaded object still
// matches. A null `current`, or one whose path is not in the list, leaves every row unmarked.
void printProjects(const app::ProjectList& projects, const app::ProjectPtr& current, std::ostream& out) {
    for (const auto& p : projects)
        out << (current && p->path == current->path ? "* " : "  ") << p->name.toStdString() << "  " << p->path.toStdString() << "  ("
            << p->runModes.join(QStringLiteral(", ")).toStdString() << ")\n";
}

} // namespace

Command projectsCommand() {
    return {"projects", "List, add or remove the projects the application remembers",
            "Usage: quorvane-insights projects [list]\n"
            "       quorvane-insights projects add DIR [--select]\n"
            "       quorvane-insights projects remove DIR\n\n"
            "Works on the desktop application's own preference store, with the same rules as its\n"
            "project manager: a project is a server directory whose name ends in _server and that\n"
            "holds pubspec.yaml, config/generator.yaml and config/development.yaml. `add` keeps the\n"
            "list sorted by name; --select also makes the project the current one, which the\n"
            "application opens at its next start. The current project is marked with *.\n",
            [](const std::vector<std::string>& words, Io& io) {
                Args args(words, {}, {"select"});
                const auto& pos = args.positional();
                const std::string action = pos.empty() ? "list" : pos[0];
                const bool takesDir = action == "add" || action == "remove";
                // `add` and `remove` need exactly two words, the action and DIR; otherwise at most
                // the one word `list` may stand there. So `list x` fails on the count and a lone
                // `foo` on the last test.
                if ((takesDir && pos.size() != 2) || (!takesDir && pos.size() > 1) ||
                    (action != "list" && !takesDir))
                    throw UsageError("expected 'list', 'add DIR' or 'remove DIR'");
                if (args.has("select") && action != "add")
                    throw UsageError("--select goes with 'add'");

                // The project rules print why a directory is not a project; show that on stderr.
                const app::Console saved = app::console();
                // The lambda holds a reference to `io`, which belongs to the caller, so it must
                // not stay installed after this command ends.
                app::console().out = [&io](const QString& line) { io.err << line.toStdString() << "\n"; };
                // Puts the console back from its destructor, so that the early returns and any
                // exception undo the redirection too.
                struct Restore {
                    app::Console saved;
                    ~Restore() { app::console() = saved; }
                } restore{saved};

                const auto preferences = app::openDefaultPreferences();
                app::ProjectList projects = QCoro::waitFor(app::loadProjectsFromPrefs(*preferences));
                app::ProjectPtr current = QCoro::waitFor(app::loadCurrentProjectFromPrefs(*preferences, projects));
                if (action == "list") {
                    printProjects(projects, current, io.out);
                    return 0;
                }
                // The stored path is absolute, as the directory picker gives it.
                const QString dir = QDir::cleanPath(QDir(QString::fromStdString(pos[1])).absolutePath());
                if (action == "add") {
                    // Reads and checks the directory before the list is touched; a null result
                    // means that it is no project.
                    auto project = app::readProjectFromDirectory(dir);
                    if (!project) {
                        io.err << "Not a project directory: " << dir.toStdString() << "\n";
                        return 1;
                    }
                    // Adding a path that is listed already replaces it instead of listing it twice.
                    projects.removeIf([&](const app::ProjectPtr& p) { return p->path == dir; });
                    projects.append(project);
                    // The order is that of QString's `<`, which is case-sensitive: `Zeta_server`
                    // comes before `alpha_server`. Being stable, the sort puts the newly appended
                    // project after others of the same name.
                    std::stable_sort(projects.begin(), projects.end(),
                                     [](const auto& a, const auto& b) { return a->name < b->name; });
                    QCoro::waitFor(app::storeProjectsInPrefs(*preferences, projects));
                    if (args.has("select")) {
                        QCoro::waitFor(app::storeCurrentProjectInPrefs(*preferences, project));
                        // Only the local copy changes here, so that the listing below marks the
                        // project just selected.
                        current = project;
                    }
                } else {
                    // An unchanged size after the removal is the sign that no entry had this path;
                    // the store is then not written.
                    const auto before = projects.size();
                    projects.removeIf([&](const app::ProjectPtr& p) { return p->path == dir; });
                    if (projects.size() == before) {
                        io.err << "Not a remembered project: " << dir.toStdString() << "\n";
                        return 1;
                    }
                    QCoro::waitFor(app::storeProjectsInPrefs(*preferences, projects));
                }
                printProjects(projects, current, io.out);
                return 0;
            }};
}

} // namespace quorvane::cli
