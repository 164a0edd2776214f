/*
 * Switches an endpoint or method to its most detailed logging for a while and later puts back what
 * was there. startDetailedLogging saves a restore record in the preferences and then changes the
 * server; restoreDetailedLogging undoes that change, and restoreDueDetailedLogging does so for the
 * due records of one project and run mode. Because the record is in the preference store, a later
 * run can finish the job. No timer runs here: a caller has to ask for the due restores.
 */
#include "app/business/detailed_logging.h"

#include "app/business/runtime_settings.h"

#include "serialization/encode.h"
#include "serialization/json_read.h"
#include "service_client/client.h"
#include "service_client/protocol.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace quorvane::app {

namespace {

using service_client::LogLevel;

QString key() { return QString::fromLatin1(kDetailedLoggingKey); }

// Text that cannot be read gives nullopt instead of an exception. pendingDetailedLogging skips
// such an entry, while remember leaves its text in the list.
std::optional<DetailedLoggingRestore> parse(const QString& text) {
    try {
        return serialization::fromJson<DetailedLoggingRestore>(text.toStdString());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QString toText(const DetailedLoggingRestore& restore) {
    return QString::fromStdString(serialization::encode(restore));
}

// Replaces the remembered restore of the same override with `restore`, or removes it when none.
// The list is changed as it is stored now, in one step: the window and the command-line tool both
// write it, and a restore of another endpoint or method is never dropped, whoever wrote it.
QCoro::Task<void> remember(prefs::PreferenceStore& preferences, const DetailedLoggingRestore& which,
                           std::optional<DetailedLoggingRestore> restore) {
    // The lambda captures by reference, which holds because the update is awaited here while this
    // coroutine's frame is alive.
    const bool written = co_await preferences.updateStringList(
        key(), [&](std::optional<QStringList> list) -> std::optional<QStringList> {
            QStringList updated;
            for (const QString& text : list.value_or(QStringList())) {
                const auto entry = parse(text);
                if (entry && entry->sameOverride(which))
                    continue;
                updated << text;
            }
            // The new record goes to the end of the list, whatever the place of the one it
            // replaces.
            if (restore)
                updated << toText(*restore);
            if (updated.isEmpty())
                return std::nullopt;
            return updated;
        });
    if (!written)
        throw std::runtime_error("The preferences could not be written");
}

} // namespace

// Endpoint "session" with method "open" reads "session.open"; without a method it is just
// "session".
QString DetailedLoggingRestore::name() const {
    return QString::fromStdString(method ? endpoint + "." + *method : endpoint);
}

// The canonical path resolves symbolic links and "..", so one project reached by two paths has one
// key. Qt returns an empty canonical path for a file that does not exist, hence the fallback to
// the absolute path.
std::string projectKey(const QString& projectPath) {
    const QFileInfo info(projectPath);
    const QString canonical = info.canonicalFilePath();
    return (canonical.isEmpty() ? info.absoluteFilePath() : canonical).toStdString();
}

QString detailedLoggingEndText(const serialization::DateTime& endTime) {
    const std::int64_t ms = endTime.millisecondsSinceEpoch();
    // Rounds up to a full second, so the text never shows a time before the actual end: 1500 ms
    // has a rest of 500 and becomes 2000. Adding 1000 before the second modulo keeps the rest
    // between 0 and 999 for negative times too.
    const std::int64_t rest = ((ms % 1000) + 1000) % 1000;
    return QDateTime::fromMSecsSinceEpoch(rest ? ms + (1000 - rest) : ms).toString(QStringLiteral("HH:mm:ss"));
}

// Returns the readable records of all projects and run modes, due or not, in stored order;
// filtering is up to the caller.
QCoro::Task<std::vector<DetailedLoggingRestore>> pendingDetailedLogging(prefs::PreferenceStore& preferences) {
    std::vector<DetailedLoggingRestore> out;
    for (const QString& text : (co_await preferences.getStringList(key())).value_or(QStringList()))
        if (auto entry = parse(text))
            out.push_back(std::move(*entry));
    co_return out;
}

// Works in a fixed order: read the server's settings, work out what to go back to, save the
// record, then change the server. The reference parameters are not copied into the coroutine, so
// the caller must keep them alive until the task has finished.
QCoro::Task<DetailedLoggingRestore> startDetailedLogging(service_client::Client& client,
                                                         prefs::PreferenceStore& preferences,
                                                         const QString& projectPath, const QString& runMode,
                                                         const std::string& endpoint,
                                                         const std::optional<std::string>& method,
                                                         serialization::DateTime endTime) {
    if (endpoint.empty())
        throw std::invalid_argument("An endpoint is needed for detailed logging");
    DetailedLoggingRestore restore;
    restore.project = projectKey(projectPath);
    restore.runMode = runMode.toStdString();
    restore.endpoint = endpoint;
    restore.method = method;
    restore.endTime = endTime.toUtc();

    RuntimeSettings settings = co_await client.insights.getRuntimeSettings();
    std::optional<DetailedLoggingRestore> earlier;
    for (auto& pending : co_await pendingDetailedLogging(preferences))
        if (pending.sameOverride(restore))
            earlier = std::move(pending);
    LogSettingsOverride* current = getOverride(settings, endpoint, method);
    // A pending restore whose detailed override is still in place keeps what came before it.
    if (earlier && current && *current == earlier->applied)
        restore.previous = earlier->previous;
    else if (current)
        restore.previous = *current;
    // The override is addressed by position from here on, as adding to the list may invalidate the
    // pointer in current; its value has been copied by now.
    const std::size_t position = addOverride(settings, endpoint, method);
    LogSettingsOverride& target = settings.logSettingsOverrides[position];
    target.logSettings.logLevel = LogLevel::debug;
    target.logSettings.logAllSessions = true;
    target.logSettings.logAllQueries = true;
    // Copies the whole override, including fields not changed here, since the restore later
    // compares all of it with what the server has.
    restore.applied = target;

    // Saved before the server is changed, so that a process ending in between cannot leave
    // detailed logging on without a record. A record whose override never reached the server does
    // no harm: the restore finds no match and just drops it.
    co_await remember(preferences, restore, restore);
    // C++ does not allow co_await inside a catch handler, so the exception is kept and dealt with
    // after it.
    std::exception_ptr failure;
    try {
        co_await client.insights.setRuntimeSettings(settings);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Nothing changed on the server: forget the restore again (or keep the earlier one).
        co_await remember(preferences, restore, earlier);
        std::rethrow_exception(failure);
    }
    co_return restore;
}

// Undoes one override and then forgets its record. An exception from the client leaves before the
// record is removed, so the restore can be tried again later.
QCoro::Task<DetailedLoggingOutcome> restoreDetailedLogging(service_client::Client& client,
                                                           prefs::PreferenceStore& preferences,
                                                           DetailedLoggingRestore restore) {
    RuntimeSettings settings = co_await client.insights.getRuntimeSettings();
    LogSettingsOverride* current = getOverride(settings, restore.endpoint, restore.method);
    DetailedLoggingOutcome outcome;
    // A missing override or one that differs in any compared field means someone has changed it
    // since; their settings win and nothing is sent to the server.
    if (!current || *current != restore.applied) {
        outcome = {DetailedLoggingOutcome::ChangedMeanwhile,
                   QStringLiteral("The log settings of %1 were changed meanwhile, so they were left as they are")
                       .arg(restore.name())};
    } else if (restore.previous) {
        *current = *restore.previous;
        co_await client.insights.setRuntimeSettings(settings);
        outcome = {DetailedLoggingOutcome::Restored,
                   QStringLiteral("Detailed logging for %1 ended; its log settings are back to what they were")
                       .arg(restore.name())};
    } else {
        auto& list = settings.logSettingsOverrides;
        // current points into this same list, so subtracting the list's start gives the index to
        // erase. The pointer must not be used afterwards.
        list.erase(list.begin() + (current - list.data()));
        co_await client.insights.setRuntimeSettings(settings);
        outcome = {DetailedLoggingOutcome::Removed,
                   QStringLiteral("Detailed logging for %1 ended; its log settings override was removed")
                       .arg(restore.name())};
    }
    // All three outcomes end here, so an override that was changed meanwhile is not looked at
    // again.
    co_await remember(preferences, restore, std::nullopt);
    co_return outcome;
}

// Tries each matching record in turn and reports one attempt for each, with either an outcome or
// an error text. Without a value for now, the end time is ignored and every record of the project
// and run mode is restored.
QCoro::Task<std::vector<DetailedLoggingAttempt>> restoreDueDetailedLogging(
    service_client::Client& client, prefs::PreferenceStore& preferences, const QString& projectPath,
    const QString& runMode, std::optional<serialization::DateTime> now) {
    const std::string project = projectKey(projectPath);
    std::vector<DetailedLoggingAttempt> attempts;
    for (auto& pending : co_await pendingDetailedLogging(preferences)) {
        if (pending.project != project || pending.runMode != runMode.toStdString())
            continue;
        // A record is due from its exact end time on: at 12:00:00 one ending at 12:00:00 is
        // restored, one ending at 12:00:01 waits.
        if (now && pending.endTime.microsecondsSinceEpoch() > now->microsecondsSinceEpoch())
            continue;
        // The attempt takes its copy before pending is moved from below, so the error text can
        // still name the endpoint.
        DetailedLoggingAttempt attempt{pending, std::nullopt, QString()};
        // Caught for each record, so one that fails does not keep the following ones from being
        // restored.
        try {
            attempt.outcome = co_await restoreDetailedLogging(client, preferences, std::move(pending));
        } catch (const std::exception& e) {
            attempt.error = QStringLiteral("Detailed logging for %1 could not be turned off: %2")
                                .arg(attempt.restore.name(), QString::fromUtf8(e.what()));
        }
        attempts.push_back(std::move(attempt));
    }
    co_return attempts;
}

} // namespace quorvane::app
