/*
 * Implements the 'kept' command and the 'sessions keep' action, which work on copies of sessions
 * stored on this computer. The store comes from storeFor, built from the project directory and run
 * mode, so a session written by keepSession is found again by the subcommands when the same
 * options are given. Listing, showing and removing touch the store alone and open no connection;
 * keepSession opens one to fetch the session first. Bad usage and missing sessions are reported by
 * throwing, while success prints to io.out and returns 0.
 */
#include "commands.h"
#include "connection.h"
#include "project_loading.h"

#include "app/business/kept_sessions.h"
#include "app/business/project.h"
#include "serialization/encode.h"
#include "service_client/client.h"
#include "session_report/report.h"

#include <QDir>
#include <QFileInfo>

#include <charconv>
#include <limits>
#include <ostream>

#include "text_table.h"

namespace quorvane::cli {

namespace {

// The text also describes 'sessions keep', which keepSession carries out, although keptCommand
// does not dispatch it.
constexpr const char* kHelp =
    "Usage: quorvane-insights kept list --project DIR [--run-mode MODE] [--json]\n"
    "       quorvane-insights kept show ID --project DIR [--run-mode MODE] [--json]\n"
    "       quorvane-insights kept remove ID --project DIR [--run-mode MODE]\n"
    "       quorvane-insights sessions keep ID --project DIR [--run-mode MODE]\n\n"
    "Kept sessions are copies of sessions stored on this computer, in the application's data folder,\n"
    "one file per session, per project and run mode. They outlive the server's log: clearing the logs,\n"
    "the server's restarts and the application's restarts. The window's \"Keep Session\" and\n"
    "'sessions keep ID' make them; both share the same folder (QUORVANE_DATA_DIR overrides it).\n\n"
    "  list    the kept sessions, newest kept first: id, endpoint, method, start time and when it\n"
    "          was kept (UTC); files that cannot be read are listed after them with the reason\n"
    "  show    the report of one kept session, as 'sessions show' prints it\n"
    "  remove  deletes one kept session\n\n"
    "Options:\n"
    "  --project DIR    the server directory of the project\n"
    "  --run-mode MODE  development (default), staging or production\n"
    "  --json           list: {\"sessions\":[{\"id\",\"projectName\",\"runMode\",\"keptAt\",\"session\"}],\n"
    "                   \"unreadable\":[{\"file\",\"reason\"}]} with each session's wire JSON as the service\n"
    "                   sent it; show: the session's wire JSON exactly as the service sent it\n";

// The kept sessions of --project and --run-mode. Read before connecting, which changes the current
// directory.
app::KeptSessionStore storeFor(const Args& args) {
    // Turns --project and --run-mode into a store, and throws when the directory holds no readable
    // project, so callers never get a store without a project name.
    const ProjectChoice choice = projectChoice(args, true);
    const QString given = QString::fromStdU16String(choice.directory.u16string());
    const QFileInfo info(given);
    // canonicalFilePath resolves links and "..", so different spellings of one directory give the
    // same path and therefore the same store. Qt returns an empty string for a path that does not
    // exist; the absolute path then stands in, and the project check below decides.
    const QString path = info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
    const app::ProjectPtr project = app::readProjectFromDirectory(path);
    if (!project)
        throw std::runtime_error("Not a Quorvane server project: " + choice.directory.string());
    // Name, path and run mode together select the store. Changing how one of them is formed here
    // would make copies kept earlier hard to find again.
    return app::KeptSessionStore(app::defaultDataFolder(), project->name, path, QString::fromStdString(choice.runMode));
}

std::string utf8(const QString& text) { return text.toStdString(); }


// The one positional ID after the subcommand word.
std::int64_t idArgument(const Args& args, const std::string& command) {
    // Index 0 is the subcommand word and index 1 the ID, so "show 42" has two positionals. "show"
    // alone is refused for lacking an ID, and "show 42 43" is refused naming 43. The command
    // parameter serves the error message alone.
    const auto& positional = args.positional();
    if (positional.size() < 2)
        throw UsageError("'" + command + "' needs the ID of a session");
    if (positional.size() > 2)
        throw UsageError("unexpected argument '" + positional[2] + "'");
    return sessionId(positional[1]);
}

// Prints the listing in the order the store returns it, as JSON or as a table. Unreadable files
// are part of the output and not an error: the exit code is 0 with or without them.
int list(const Args& args, Io& io) {
    if (args.positional().size() > 1)
        throw UsageError("unexpected argument '" + args.positional()[1] + "'");
    const app::KeptSessionListing listing = storeFor(args).list();
    if (args.has("json")) {
        std::string text = "{\"sessions\":[";
        for (std::size_t i = 0; i < listing.sessions.size(); ++i) {
            const auto& s = listing.sessions[i];
            // The comma goes before each element but the first, so an empty listing still gives a
            // valid "[]". wireJson is appended as it is because it is already JSON; encoding it
            // would turn the object into a quoted string.
            text += (i ? "," : "") + std::string("{\"id\":") + std::to_string(s.id) +
                    ",\"projectName\":" + serialization::encode(utf8(s.projectName)) +
                    ",\"runMode\":" + serialization::encode(utf8(s.runMode)) +
                    ",\"keptAt\":" + serialization::encode(s.keptAt.toIso8601String()) + ",\"session\":" + s.wireJson + "}";
        }
        text += "],\"unreadable\":[";
        for (std::size_t i = 0; i < listing.unreadable.size(); ++i) {
            const auto& u = listing.unreadable[i];
            text += (i ? "," : "") + std::string("{\"file\":") + serialization::encode(utf8(QDir::toNativeSeparators(u.filePath))) +
                    ",\"reason\":" + serialization::encode(utf8(u.reason)) + "}";
        }
        io.out << text << "]}\n";
        return 0;
    }
    // An empty list does not return early, because there may still be unreadable files to report
    // below.
    if (listing.sessions.empty()) {
        io.out << "No kept sessions.\n";
    } else {
        std::vector<std::vector<std::string>> rows = {{"ID", "Endpoint", "Method", "Time", "Kept"}};
        for (const auto& s : listing.sessions) {
            // Endpoint and method are optional in a log entry; a missing one becomes an empty cell
            // so that the row keeps its five columns.
            const auto& e = s.info.sessionLogEntry;
            rows.push_back({std::to_string(s.id), tableCell(e.endpoint.value_or("")), tableCell(e.method.value_or("")),
                            e.time.toUtc().toIso8601String(), s.keptAt.toIso8601String()});
        }
        printTextTable(rows, io.out);
    }
    if (!listing.unreadable.empty()) {
        io.out << "\nUnreadable files:\n";
        for (const auto& u : listing.unreadable)
            io.out << "  " << utf8(QDir::toNativeSeparators(u.filePath)) << ": " << utf8(u.reason) << "\n";
    }
    return 0;
}

// Reports from the stored copy, so it works while the server is down. The ID is checked before the
// store is opened, so a usage mistake is reported ahead of a wrong project directory.
int show(const Args& args, Io& io) {
    const std::int64_t id = idArgument(args, "kept show");
    const auto kept = storeFor(args).load(id);
    if (!kept)
        throw std::runtime_error("No kept session with ID " + std::to_string(id));
    if (args.has("json")) {
        // Written without decoding and encoding again, which keeps the service's own bytes; just
        // the line end is added.
        io.out << kept->wireJson << "\n";
        return 0;
    }
    io.out << "Kept " << kept->keptAt.toIso8601String() << " from " << utf8(kept->projectName) << " ("
           << utf8(kept->runMode) << ")\n\n"
           << session_report::sessionText(kept->info);
    return 0;
}

int remove(const Args& args, Io& io) {
    // keptCommand accepts --json for its three subcommands alike, so the one without JSON output
    // has to refuse it itself.
    if (args.has("json"))
        throw UsageError("'kept remove' has no --json");
    const std::int64_t id = idArgument(args, "kept remove");
    // The store returns false when it has no such session. That becomes an error, so removing the
    // same ID twice succeeds once and then fails.
    if (!storeFor(args).remove(id))
        throw std::runtime_error("No kept session with ID " + std::to_string(id));
    io.out << "Removed kept session " << id << ".\n";
    return 0;
}

} // namespace

// Fetches one session from the running service and stores it. It takes its own words and parses
// them with no --json flag. A failed fetch throws before store.keep is reached, so nothing is
// written in that case.
int keepSession(const std::vector<std::string>& words, Io& io) {
    const Args args(words, {"project", "run-mode"}, {});
    const std::int64_t id = idArgument(args, "sessions keep");
    // The store must be built before the connection: a relative --project would otherwise be
    // resolved against the directory that connecting switches to.
    const app::KeptSessionStore store = storeFor(args);
    auto handler = connectToProject(args, true);
    const std::string wire = runToCompletion(app::fetchSessionWireJson(handler->client(), id));
    // The wire text is handed over unparsed, which is what lets 'kept show --json' print it
    // unchanged later. The time is taken after the fetch, in UTC.
    const app::KeptSession kept = store.keep(wire, serialization::DateTime::now().toUtc());
    io.out << "Kept session " << id << " of " << utf8(kept.projectName) << " (" << utf8(kept.runMode) << ") in "
           << utf8(QDir::toNativeSeparators(kept.filePath)) << "\n";
    return 0;
}

Command keptCommand() {
    return {"kept", "List, show or remove the sessions kept on this computer", kHelp,
            [](const std::vector<std::string>& words, Io& io) {
                // Parsed once for the three subcommands; the first positional picks the function,
                // which then checks the remaining ones itself.
                const Args args(words, {"project", "run-mode"}, {"json"});
                const auto& positional = args.positional();
                if (positional.empty())
                    throw UsageError("'kept' needs one of list, show or remove");
                if (positional.front() == "list")
                    return list(args, io);
                if (positional.front() == "show")
                    return show(args, io);
                if (positional.front() == "remove")
                    return remove(args, io);
                throw UsageError("unknown subcommand '" + positional.front() + "' (list, show or remove)");
            }};
}

} // namespace quorvane::cli
