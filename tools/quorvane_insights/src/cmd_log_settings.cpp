/*
 * Shows the server's runtime log settings, or switches detailed logging on for one endpoint for a
 * limited time and then puts the old override back. The 'detail' path first makes restores that
 * are already due, then starts its own, waits for the end time or Ctrl+C, and restores. What has
 * to be undone is also recorded in the preferences, keyed by project and run mode, so a later run
 * can finish it. 'show' reads the same record to list what is pending, which is why both build the
 * project key through absolutePath.
 */
#include "commands.h"
#include "connection.h"
#include "project_loading.h"

#include "app/business/detailed_logging.h"
#include "app/business/project.h"
#include "app/business/runtime_settings.h"
#include "app/business/log_settings_overrides.h"
#include "serialization/encode.h"
#include "service_client/client.h"

#include <QDateTime>

#include <atomic>
#include <charconv>
#include <chrono>
#include <csignal>
#include <ostream>
#include <thread>

namespace quorvane::cli {

namespace {

using service_client::LogSettings;

constexpr const char* kHelp =
    "Usage: quorvane-insights log-settings show --project DIR [--run-mode MODE] [--json]\n"
    "       quorvane-insights log-settings detail --project DIR [--run-mode MODE] --endpoint E [--method M]\n"
    "                                            --minutes N\n\n"
    "'show' prints the server's runtime log settings: the global settings, each override, and any\n"
    "detailed logging that is still to be turned off.\n"
    "'detail' logs one endpoint (or one method of it) in detail for N minutes: its override gets log\n"
    "level debug with \"Log all sessions\" and \"Log all queries\" on. The command waits; at the end, or\n"
    "at once on Ctrl+C, the override goes back to exactly what it was (or is removed when there was\n"
    "none) and nothing else of the settings is touched. When someone changed that override meanwhile,\n"
    "it is left as it is. The restore is remembered in the preferences: one that could not be made\n"
    "(the server was down, the command was killed) is made by the next 'detail' for the project or\n"
    "when the window's sessions page connects to it;\n"
    "'show' lists the ones still pending.\n\n"
    "Options:\n"
    "  --project DIR    the server directory of the project\n"
    "  --run-mode MODE  development (default), staging or production\n"
    "  --endpoint E     the endpoint to log in detail\n"
    "  --method M       only this method of the endpoint\n"
    "  --minutes N      how long, 1 to 1440\n"
    "  --json           show: the settings as the service sends them\n";

// Set by the signal handler and polled by the wait loop in detail, which clears it before
// installing the handler.
std::atomic<bool> g_interrupted{false};

// A signal handler may do very little, so this one sets the atomic flag and leaves printing and
// restoring to the normal flow in detail. C linkage is what std::signal expects of a handler.
extern "C" void onInterrupt(int) { g_interrupted = true; }

const char* onOff(bool on) { return on ? "on" : "off"; }

std::string levelName(service_client::LogLevel level) {
    // Indexed by the numeric value of the level, so the order must follow the enum. A value past
    // the end, such as 7 from a newer server, gives "unknown" instead of reading outside the
    // array; a negative one becomes huge in the cast and ends there too.
    static const char* const names[] = {"debug", "info", "warning", "error", "fatal"};
    const auto i = static_cast<std::size_t>(level);
    return i < std::size(names) ? names[i] : "unknown";
}

// One line of text for a set of settings. The global settings and the overrides share it, so their
// lines can be compared word by word.
std::string describe(const LogSettings& s) {
    return "log level " + levelName(s.logLevel) + ", all sessions " + onOff(s.logAllSessions) + ", all queries " +
           onOff(s.logAllQueries) + ", slow sessions " + onOff(s.logSlowSessions) + " (" +
           app::millisecondsText(s.slowSessionDuration).toStdString() + " ms), slow queries " +
           onOff(s.logSlowQueries) + " (" + app::millisecondsText(s.slowQueryDuration).toStdString() +
           " ms), failed sessions " + onOff(s.logFailedSessions) + ", failed queries " + onOff(s.logFailedQueries) +
           ", streaming sessions continuously " + onOff(s.logStreamingSessionsContinuously);
}

std::string localTime(const serialization::DateTime& time) {
    return app::detailedLoggingEndText(time).toStdString();
}

// Gives the project key under which restores are stored and looked up. Call it before
// connectToProject, since connecting changes the current directory and a relative --project would
// then mean another place.
QString absolutePath(const ProjectChoice& choice) {
    return QString::fromStdString(app::projectKey(QString::fromStdU16String(choice.directory.u16string())));
}

// Restores what is due for this project and run mode; prints what happened. False when one failed.
bool restoreDue(service_client::Client& client, prefs::PreferenceStore& preferences, const QString& project,
                const QString& runMode, Io& io) {
    // Each attempt carries either an outcome or an error. Successes go to io.out and failures to
    // io.err, and a failure does not stop the remaining attempts from being reported.
    bool ok = true;
    for (const auto& attempt : runToCompletion(app::restoreDueDetailedLogging(
             client, preferences, project, runMode, serialization::DateTime::now().toUtc()))) {
        if (attempt.outcome) {
            io.out << attempt.outcome->message.toStdString() << ".\n";
        } else {
            io.err << attempt.error.toStdString() << "\n";
            ok = false;
        }
    }
    return ok;
}

// Connects and prints the settings, followed by the pending restores from the local preferences.
// With --json it returns before the preferences are opened, so pending restores appear in the text
// form alone.
int show(const Args& args, Io& io) {
    if (args.positional().size() > 1)
        throw UsageError("unexpected argument '" + args.positional()[1] + "'");
    const ProjectChoice choice = projectChoice(args, true);
    const QString project = absolutePath(choice);
    auto handler = connectToProject(args, true);
    const auto settings = runToCompletion(handler->client().insights.getRuntimeSettings());
    if (args.has("json")) {
        io.out << serialization::encode(settings) << "\n";
        return 0;
    }
    io.out << "Global: " << describe(settings.logSettings) << "\n";
    for (const auto& o : settings.logSettingsOverrides)
        io.out << app::displayName(o).toStdString() << ": " << describe(o.logSettings) << "\n";
    if (settings.logSettingsOverrides.empty())
        io.out << "No overrides.\n";
    io.out << "Log service calls: " << onOff(settings.logServiceCalls) << "\n"
           << "Log malformed calls: " << onOff(settings.logMalformedCalls) << "\n";
    const auto preferences = app::openDefaultPreferences();
    // The preferences are shared by projects and run modes, so entries that belong to another pair
    // are skipped. The match is an exact comparison of the project key.
    for (const auto& pending : runToCompletion(app::pendingDetailedLogging(*preferences)))
        if (QString::fromStdString(pending.project) == project && pending.runMode == choice.runMode)
            io.out << "Detailed logging for " << pending.name().toStdString() << " until "
                   << pending.endTime.toIso8601String() << "\n";
    return 0;
}

int minutesValue(const std::string& word) {
    int minutes = 0;
    // from_chars stops at the first character that is no digit, so the end has to be compared as
    // well: "15m" parses as 15 but leaves "m" and is refused. An empty word, "+5" and a number too
    // large for int fail too, as do 0 and 1441, while "1440" is accepted.
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), minutes);
    if (ec != std::errc() || end != word.data() + word.size() || minutes < 1 || minutes > 1440)
        throw UsageError("--minutes must be a whole number from 1 to 1440, not '" + word + "'");
    return minutes;
}

// Runs one detailed logging period from start to restore and blocks for its whole length. Options
// are checked before connecting, so a usage error leaves the server's settings untouched. Returns
// 0 when the restore was made and 1 when it stays pending.
int detail(const Args& args, Io& io) {
    if (args.positional().size() > 1)
        throw UsageError("unexpected argument '" + args.positional()[1] + "'");
    if (args.has("json"))
        throw UsageError("'log-settings detail' has no --json");
    const std::string endpoint = args.required("endpoint");
    if (endpoint.empty())
        throw UsageError("the endpoint must not be empty");
    // No --method means the whole endpoint. An empty one is refused, so that an unset shell
    // variable does not pass for a method name.
    const auto method = args.value("method");
    if (method && method->empty())
        throw UsageError("the method must not be empty");
    const int minutes = minutesValue(args.required("minutes"));
    const ProjectChoice choice = projectChoice(args, true);
    const QString project = absolutePath(choice);
    const QString runMode = QString::fromStdString(choice.runMode);
    const auto preferences = app::openDefaultPreferences();
    auto handler = connectToProject(args, true);
    auto& client = handler->client();

    // Overdue restores go first, so the new period starts from settings in which they have already
    // been made. One that fails is printed by restoreDue and does not prevent the new period.
    restoreDue(client, *preferences, project, runMode, io);
    // Ctrl+C from here on ends the wait (at once, when pressed while starting) and restores.
    g_interrupted = false;
    // The flag is cleared before this call: clearing it afterwards could lose a Ctrl+C pressed in
    // between. The earlier handler is saved because it has to come back on both ways out.
    const auto previous = std::signal(SIGINT, onInterrupt);
    // The end is fixed before the settings are changed, so the time taken by the request counts
    // towards the period. 1440 minutes gives 86400 seconds, one day.
    const auto end = serialization::DateTime::now().toUtc() + serialization::Duration::fromSeconds(60LL * minutes);
    app::DetailedLoggingRestore restore;
    try {
        restore = runToCompletion(app::startDetailedLogging(client, *preferences, project, runMode, endpoint, method, end));
    } catch (...) {
        // When starting fails there is nothing to wait for, so the handler goes back before the
        // error travels on. SIG_ERR means std::signal could not install ours and is no handler
        // itself, so the default is used in its place.
        std::signal(SIGINT, previous == SIG_ERR ? SIG_DFL : previous);
        throw;
    }
    // Flushed because the command now waits for minutes, and buffered text could stay invisible
    // until the end.
    io.out << "Detailed logging for " << restore.name().toStdString() << " until " << localTime(end)
           << ". Press Ctrl+C to stop now.\n"
           << std::flush;

    // Sleeping in steps of 100 ms lets Ctrl+C take effect within about a tenth of a second. A
    // press while startDetailedLogging was running has already set the flag, so the loop is
    // skipped. The clock is read on each pass, so long sleeps do not add up to a drift.
    while (!g_interrupted && serialization::DateTime::now().microsecondsSinceEpoch() < end.microsecondsSinceEpoch())
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Put back before the restore request, so a second Ctrl+C can end the program if that request
    // hangs. The restore then stays pending in the preferences.
    std::signal(SIGINT, previous == SIG_ERR ? SIG_DFL : previous);

    try {
        const auto outcome = runToCompletion(app::restoreDetailedLogging(client, *preferences, restore));
        io.out << outcome.message.toStdString() << ".\n";
        return 0;
    } catch (const std::exception& e) {
        // The error is reported here and not thrown, because the user also needs to know that the
        // restore remains pending and what will complete it.
        io.err << "Detailed logging for " << restore.name().toStdString() << " could not be turned off: " << e.what()
               << "\nIt stays pending and is turned off by the next 'log-settings detail' for this project or when the "
                  "window connects to it.\n";
        return 1;
    }
}

} // namespace

Command logSettingsCommand() {
    return {"log-settings", "Show the server's log settings, or log one endpoint in detail for a while", kHelp,
            [](const std::vector<std::string>& words, Io& io) {
                // One option list serves both subcommands, so each has to refuse what it does not
                // use: the loop below does it for 'show', and detail refuses --json itself.
                const Args args(words, {"project", "run-mode", "endpoint", "method", "minutes"}, {"json"});
                const auto& positional = args.positional();
                if (positional.empty())
                    throw UsageError("'log-settings' needs 'show' or 'detail'");
                if (positional.front() == "show") {
                    for (const char* option : {"endpoint", "method", "minutes"})
                        if (args.value(option))
                            throw UsageError(std::string("'log-settings show' has no --") + option);
                    return show(args, io);
                }
                if (positional.front() == "detail")
                    return detail(args, io);
                throw UsageError("unknown subcommand '" + positional.front() + "' (show or detail)");
            }};
}

} // namespace quorvane::cli
