#pragma once

// Kept sessions: sessions the user chose to keep, stored on the local disk so that they outlive the
// server's log (cleared or rotated), the server's restarts and the application's restarts.
//
// One file per session, written atomically, under
//   <data folder>/kept-sessions/<project folder>/<run mode>/session-<id>.json
// where the project folder is the project's name plus a short hash of its directory, so two projects
// that share a name never share their kept sessions. A file holds
//   {"format":1,"sessionId":..,"projectName":..,"projectPath":..,"runMode":..,"keptAt":..,"session":<wire JSON>}
// with the session's wire JSON exactly as the insights service sent it, byte for byte.

#include "serialization/value_kinds.h"
#include "service_client/session_log_records.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvane::service_client {
class Client;
}

namespace quorvane::app {

// The file layout this build writes; a file of a higher one is from a newer version.
inline constexpr std::int64_t kKeptSessionFormat = 1;

struct KeptSession {
    std::int64_t id = 0;
    QString projectName;
    QString projectPath;
    QString runMode;
    serialization::DateTime keptAt;
    std::string wireJson; // the session as the service sent it
    service_client::SessionLogInfo info; // the same, decoded
    QString filePath;
};

// A file in the folder that could not be read, and why.
struct UnreadableKeptSession {
    QString filePath;
    QString reason;
};

// A kept session's file as it was before it was removed, so that the removal can be undone.
struct RemovedKeptSession {
    std::int64_t id = 0;
    QString filePath;
    QByteArray content;
};

struct KeptSessionListing {
    std::vector<KeptSession> sessions; // newest kept first
    std::vector<UnreadableKeptSession> unreadable;
};

// A failure to keep, load or remove a kept session; the message is for the user.
class KeptSessionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The kept sessions of one project and run mode.
class KeptSessionStore {
public:
    // `dataFolder`: the application's data folder (see defaultDataFolder()); `projectPath` the
    // project's directory, `projectName` its name. Nothing is created before the first keep.
    KeptSessionStore(QString dataFolder, QString projectName, QString projectPath, QString runMode);

    // The folder of this project and run mode.
    QString directory() const { return m_directory; }

    // Stores a session given as its wire JSON; a session kept before is replaced. Throws
    // KeptSessionError when the text is not a session with an id or the file cannot be written.
    KeptSession keep(const std::string& wireJson, serialization::DateTime keptAt) const;

    // Every kept session of this project and run mode; files that cannot be read are listed apart.
    KeptSessionListing list() const;

    // The session with this id; none when it is not kept. Throws KeptSessionError when its file
    // cannot be read.
    std::optional<KeptSession> load(std::int64_t id) const;

    // Deletes the session's file; false when it was not kept. Throws KeptSessionError when the
    // file exists and cannot be deleted.
    bool remove(std::int64_t id) const;

    // Deletes the session's file and returns what it held (readable or not); none when it was not
    // kept. Throws KeptSessionError when the file cannot be read or deleted.
    std::optional<RemovedKeptSession> take(std::int64_t id) const;
    // Writes a taken file back, byte for byte, where it was. Throws KeptSessionError when it cannot.
    static void putBack(const RemovedKeptSession& removed);

    QString filePath(std::int64_t id) const;

private:
    KeptSession read(const QString& path) const; // throws KeptSessionError

    QString m_projectName;
    QString m_projectPath;
    QString m_runMode;
    QString m_directory;
};

// The application's data folder: QUORVANE_DATA_DIR when set (a demo or a test keeps to a folder of
// its own), otherwise the platform's application data location of Quorvane Insights, the same for
// the window and the command-line tool.
QString defaultDataFolder();

// The session's wire JSON exactly as the insights service sends it: the session with this id,
// sliced out of the service's answer without decoding and encoding it again. Throws
// KeptSessionError when the service's log no longer holds it; failures of the call propagate.
QCoro::Task<std::string> fetchSessionWireJson(service_client::Client& client, std::int64_t id);

// The exact text of the first element of the "sessionLog" list in a getSessionLog answer, or none
// when the list is empty. Throws KeptSessionError when the text is not such an answer.
std::optional<std::string> firstSessionWireJson(const std::string& answer);

} // namespace quorvane::app
