/*
 * Stores sessions as JSON files, one per session, and cuts a session's exact text out of the
 * insights service's answer. fetchSessionWireJson asks for the session and checks its ID; keep
 * wraps such text in an envelope and writes it; read takes the envelope apart again for list, load
 * and keep's own check of an earlier file. remove, take and putBack work on the file without
 * parsing it, so broken files can be handled too. A store holds its folder and names alone, so
 * each call sees the disk as it is.
 */
#include "app/business/kept_sessions.h"

#include "serialization/encode.h"
#include "service_client/client.h"
#include "service_client/protocol.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <simdjson.h>

#include <algorithm>
#include <limits>
#include <optional>

namespace quorvane::app {

namespace {

namespace od = simdjson::ondemand;

using service_client::SessionLogInfo;

constexpr auto kFolder = "kept-sessions";

// A name that is safe as one folder name on every platform.
QString folderName(const QString& text) {
    // ASCII letters, digits, '-', '_' and '.' stay; everything else becomes '_', so "My App/2"
    // gives "My_App_2".
    QString out;
    for (const QChar c : text)
        out += (c.isLetterOrNumber() && c.unicode() < 0x80) || c == u'-' || c == u'_' || c == u'.' ? c : QChar(u'_');
    // A leading dot would make a hidden folder, and "." or ".." would point elsewhere: ".."
    // becomes "_.".
    while (out.startsWith(u'.'))
        out[0] = u'_';
    return out.isEmpty() ? QStringLiteral("_") : out;
}

QString projectKey(const QString& name, const QString& path) {
    const QFileInfo info(path);
    // canonicalFilePath resolves symbolic links, so a project reached by two paths gets one
    // folder; it is empty when the directory does not exist, and the absolute path then stands in.
    // The first 8 hex digits of the hash go into the folder name, and changing this derivation
    // would leave files already kept out of reach.
    const QString canonical = info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
    const QByteArray hash = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(8);
    return folderName(name) + u'-' + QString::fromLatin1(hash);
}

[[noreturn]] void fail(const QString& message) { throw KeptSessionError(message.toStdString()); }

// The length is passed because a string_view need not end in a null.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Decodes a session's wire JSON; KeptSessionError with the decoder's reason when it is not one.
SessionLogInfo decodeSession(const std::string& wireJson) {
    try {
        return service_client::Protocol::instance().decode<SessionLogInfo>(wireJson);
    } catch (const std::exception& e) {
        // The message has no subject, as it follows the name of a file or "The session to keep" in
        // the caller's text.
        fail(QStringLiteral("does not hold a readable session: ") + QString::fromUtf8(e.what()));
    }
}

// True when the text is one complete JSON value and nothing else. The on-demand walk that slices
// out the raw text reads lazily and would not notice a cut-off end or text after the value.
bool isWholeJson(const simdjson::padded_string& text) {
    simdjson::dom::parser parser;
    return parser.parse(text).error() == simdjson::SUCCESS;
}

// The raw text of an object as the on-demand walk gives it runs up to the next token, so it may
// carry the white space after the closing brace; the value itself ends at the brace.
std::string valueText(std::string_view raw) {
    // These four are all the white space JSON allows. For example, {"id":7} followed by a line
    // break becomes {"id":7}.
    while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t' || raw.back() == '\n' || raw.back() == '\r'))
        raw.remove_suffix(1);
    return std::string(raw);
}

} // namespace

KeptSessionStore::KeptSessionStore(QString dataFolder, QString projectName, QString projectPath, QString runMode)
    : m_projectName(std::move(projectName)), m_projectPath(std::move(projectPath)), m_runMode(std::move(runMode)) {
    if (dataFolder.isEmpty())
        fail(QStringLiteral("No data folder is set for kept sessions"));
    // The parameters have been moved from by now, so the members are used. A project "My App" in
    // run mode "test" gets the folder My_App- plus 8 hex digits, with test inside it.
    m_directory = QDir(dataFolder).filePath(QString::fromLatin1(kFolder) + u'/' + projectKey(m_projectName, m_projectPath) +
                                            u'/' + folderName(m_runMode));
}

QString KeptSessionStore::filePath(std::int64_t id) const {
    // read compares a file's name with this one, so a change here makes existing files unreadable.
    return QDir(m_directory).filePath(QStringLiteral("session-%1.json").arg(id));
}

KeptSession KeptSessionStore::keep(const std::string& wireJson, serialization::DateTime keptAt) const {
    // The text is pasted into the file as it is, and read cuts off white space after the brace, so
    // text with anything around the braces is refused; otherwise it would not come back byte for
    // byte. The empty test comes first because front and back need a character.
    if (wireJson.empty() || wireJson.front() != '{' || wireJson.back() != '}')
        fail(QStringLiteral("The session to keep is not a JSON object"));
    KeptSession kept;
    try {
        kept.info = decodeSession(wireJson);
    } catch (const KeptSessionError& e) {
        fail(QStringLiteral("The session to keep ") + QString::fromUtf8(e.what()));
    }
    if (!kept.info.sessionLogEntry.id || *kept.info.sessionLogEntry.id < 0)
        fail(QStringLiteral("The session to keep has no ID"));
    kept.id = *kept.info.sessionLogEntry.id;
    kept.projectName = m_projectName;
    kept.projectPath = m_projectPath;
    kept.runMode = m_runMode;
    kept.keptAt = keptAt.toUtc();
    kept.wireJson = wireJson;
    kept.filePath = filePath(kept.id);

    // The names go through the encoder for their quotes and backslashes (a Windows path needs it),
    // while the session is pasted raw: decoding and encoding it again could change its bytes.
    std::string text = "{\"format\":" + std::to_string(kKeptSessionFormat) +
                       ",\"sessionId\":" + std::to_string(kept.id) +
                       ",\"projectName\":" + serialization::encode(m_projectName.toStdString()) +
                       ",\"projectPath\":" + serialization::encode(m_projectPath.toStdString()) +
                       ",\"runMode\":" + serialization::encode(m_runMode.toStdString()) +
                       ",\"keptAt\":" + serialization::encode(kept.keptAt.toIso8601String()) +
                       ",\"session\":" + wireJson + "}\n";
    // Keeping a session again refreshes its file; a file of the same ID that holds another session
    // (the server's log was recreated and counts from 1 again) or cannot be read is evidence the
    // user kept, so it is never overwritten.
    if (QFileInfo::exists(kept.filePath)) {
        std::optional<KeptSession> earlier;
        try {
            earlier = read(kept.filePath);
        } catch (const KeptSessionError& e) {
            fail(QStringLiteral("Session %1 cannot be kept: the kept file %2 %3; remove it first")
                     .arg(kept.id)
                     .arg(QDir::toNativeSeparators(kept.filePath), QString::fromUtf8(e.what())));
        }
        // With session 12 from 10:00 kept, session 12 from 10:00 replaces it, and one from 11:00
        // is refused.
        if (earlier->info.sessionLogEntry.time != kept.info.sessionLogEntry.time)
            fail(QStringLiteral("Session %1 cannot be kept: another session with this ID, started at %2, is kept "
                                "already; remove it first")
                     .arg(kept.id)
                     .arg(QString::fromStdString(earlier->info.sessionLogEntry.time.toIso8601String())));
    }
    if (!QDir().mkpath(m_directory))
        fail(QStringLiteral("Cannot create the folder %1").arg(QDir::toNativeSeparators(m_directory)));
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed or short
    // write leaves the earlier file as it was.
    QSaveFile file(kept.filePath);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) || !file.commit())
        fail(QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(kept.filePath), file.errorString()));
    return kept;
}

KeptSession KeptSessionStore::read(const QString& path) const {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot be opened: ") + file.errorString());
    const QByteArray bytes = file.readAll();
    // simdjson reads a little past the end of its input, so the bytes are copied into a padded
    // buffer, which must outlive the walk.
    const simdjson::padded_string padded(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    od::parser parser;
    od::document doc;
    od::object object;
    const QString broken = QStringLiteral("is not valid JSON (it may be truncated or edited by hand)");
    if (!isWholeJson(padded) || parser.iterate(padded).get(doc) || doc.get_object().get(object))
        fail(broken);

    std::optional<std::int64_t> format, sessionId;
    std::optional<std::string> projectName, projectPath, runMode, keptAt, session;
    try {
        // The walk goes through the file once, in whatever order its keys stand. Unknown keys are
        // passed over, and of a repeated key the last value stays.
        for (auto field : object) {
            std::string_view key;
            if (field.unescaped_key().get(key))
                fail(broken);
            od::value value = field.value();
            auto text = [&](std::optional<std::string>& out) {
                std::string_view s;
                if (value.get_string().get(s))
                    fail(QStringLiteral("has a \"%1\" that is not text").arg(qs(key)));
                out = std::string(s);
            };
            auto integer = [&](std::optional<std::int64_t>& out) {
                std::int64_t n = 0;
                if (value.get_int64().get(n))
                    fail(QStringLiteral("has a \"%1\" that is not a whole number").arg(qs(key)));
                out = n;
            };
            if (key == "format")
                integer(format);
            else if (key == "sessionId")
                integer(sessionId);
            else if (key == "projectName")
                text(projectName);
            else if (key == "projectPath")
                text(projectPath);
            else if (key == "runMode")
                text(runMode);
            else if (key == "keptAt")
                text(keptAt);
            else if (key == "session") {
                od::object sessionObject;
                std::string_view raw;
                if (value.get_object().get(sessionObject) || sessionObject.raw_json().get(raw))
                    fail(QStringLiteral("has a \"session\" that is not a JSON object"));
                session = valueText(raw);
            }
        }
    } catch (const simdjson::simdjson_error&) {
        // Stepping to the next field can throw simdjson's own error; a KeptSessionError from fail
        // is no such error and passes through with its wording.
        fail(broken);
    }

    // The format is checked before the other fields are required, so a newer file that dropped one
    // is called newer, not incomplete.
    if (!format)
        fail(QStringLiteral("lacks its format number"));
    if (*format > kKeptSessionFormat)
        fail(QStringLiteral("was written by a newer version of Quorvane Insights (format %1)").arg(*format));
    if (*format < 1)
        fail(QStringLiteral("has an unknown format %1").arg(*format));
    // The project's name and path are not required; they stay empty when absent.
    if (!sessionId || !session || !runMode || !keptAt)
        fail(QStringLiteral("lacks the session, its ID, its run mode or the time it was kept"));
    KeptSession kept;
    kept.id = *sessionId;
    kept.projectName = qs(projectName.value_or(std::string()));
    kept.projectPath = qs(projectPath.value_or(std::string()));
    kept.runMode = qs(*runMode);
    const auto time = serialization::DateTime::tryParse(*keptAt);
    if (!time)
        fail(QStringLiteral("has a time it was kept that is not a date: ") + qs(*keptAt));
    kept.keptAt = time->toUtc();
    kept.wireJson = std::move(*session);
    kept.info = decodeSession(kept.wireJson);
    // The decoded ID is optional, so a session without one fails here too.
    if (kept.info.sessionLogEntry.id != kept.id)
        fail(QStringLiteral("holds a session whose ID is not %1").arg(kept.id));
    // A copy such as "session-7 (1).json" is turned down, so a listed session is one that load and
    // remove find by its ID.
    if (QFileInfo(path).fileName() != QFileInfo(filePath(kept.id)).fileName())
        fail(QStringLiteral("holds session %1, which does not match its file name").arg(kept.id));
    kept.filePath = path;
    return kept;
}

KeptSessionListing KeptSessionStore::list() const {
    KeptSessionListing listing;
    const QDir dir(m_directory);
    if (!dir.exists())
        return listing;
    const auto entries = dir.entryInfoList({QStringLiteral("*.json")}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo& entry : entries) {
        // Each file has its own try, so one broken file goes to unreadable and the rest still
        // load.
        try {
            listing.sessions.push_back(read(entry.filePath()));
        } catch (const KeptSessionError& e) {
            listing.unreadable.push_back({entry.filePath(), QString::fromUtf8(e.what())});
        } catch (const std::exception& e) {
            listing.unreadable.push_back({entry.filePath(), QStringLiteral("cannot be read: ") + QString::fromUtf8(e.what())});
        }
    }
    std::sort(listing.sessions.begin(), listing.sessions.end(), [](const KeptSession& a, const KeptSession& b) {
        // Of two sessions kept at the same microsecond the higher ID comes first, 9 before 5,
        // which gives a fixed order.
        if (a.keptAt.microsecondsSinceEpoch() != b.keptAt.microsecondsSinceEpoch())
            return a.keptAt.microsecondsSinceEpoch() > b.keptAt.microsecondsSinceEpoch();
        return a.id > b.id;
    });
    return listing;
}

std::optional<KeptSession> KeptSessionStore::load(std::int64_t id) const {
    const QString path = filePath(id);
    if (!QFileInfo::exists(path))
        return std::nullopt;
    try {
        return read(path);
    } catch (const KeptSessionError& e) {
        fail(QStringLiteral("The kept session %1 cannot be read: its file %2 ").arg(id).arg(QDir::toNativeSeparators(path)) +
             QString::fromUtf8(e.what()));
    }
}

// The file is not parsed, which is what lets the user clear a broken file that keep refuses to
// overwrite.
bool KeptSessionStore::remove(std::int64_t id) const {
    QFile file(filePath(id));
    if (!file.exists())
        return false;
    if (!file.remove())
        fail(QStringLiteral("Cannot delete %1: %2").arg(QDir::toNativeSeparators(file.fileName()), file.errorString()));
    return true;
}

std::optional<RemovedKeptSession> KeptSessionStore::take(std::int64_t id) const {
    QFile file(filePath(id));
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Cannot read %1: %2").arg(QDir::toNativeSeparators(file.fileName()), file.errorString()));
    // The path goes along with the bytes, so putBack needs no store and works after the project
    // was switched.
    RemovedKeptSession removed{id, file.fileName(), file.readAll()};
    file.close();
    if (!file.remove())
        fail(QStringLiteral("Cannot delete %1: %2").arg(QDir::toNativeSeparators(file.fileName()), file.errorString()));
    return removed;
}

void KeptSessionStore::putBack(const RemovedKeptSession& removed) {
    // The folder may have been deleted since, so it is made again if needed.
    const QString folder = QFileInfo(removed.filePath).absolutePath();
    if (!QDir().mkpath(folder))
        fail(QStringLiteral("Cannot create the folder %1").arg(QDir::toNativeSeparators(folder)));
    QSaveFile file(removed.filePath);
    if (!file.open(QIODevice::WriteOnly) || file.write(removed.content) != removed.content.size() || !file.commit())
        fail(QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(removed.filePath), file.errorString()));
}

QString defaultDataFolder() {
    const QString fromEnvironment = qEnvironmentVariable("QUORVANE_DATA_DIR");
    // An empty variable counts as not set.
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QString app = QStringLiteral("Quorvane Insights");
    const QString organization = QStringLiteral("Quorvane");
    if (QCoreApplication::applicationName() == app && QCoreApplication::organizationName() == organization)
        return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // The command-line tool goes by its own name; ask for the window's folder under the window's names.
    const QString savedApp = QCoreApplication::applicationName();
    const QString savedOrganization = QCoreApplication::organizationName();
    // AppDataLocation is built from the application's and organization's names, which belong to
    // the whole process; they are swapped for the lookup alone and then set back.
    QCoreApplication::setApplicationName(app);
    QCoreApplication::setOrganizationName(organization);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QCoreApplication::setApplicationName(savedApp);
    QCoreApplication::setOrganizationName(savedOrganization);
    return folder;
}

std::optional<std::string> firstSessionWireJson(const std::string& answer) {
    const simdjson::padded_string padded(answer);
    od::parser parser;
    od::document doc;
    od::object object;
    const auto broken = [] { fail(QStringLiteral("The insights service's answer is not a session list")); };
    if (!isWholeJson(padded) || parser.iterate(padded).get(doc) || doc.get_object().get(object))
        broken();
    // The outer optional tells whether "sessionLog" was there, the inner whether the list had an
    // element: {"sessionLog":[]} returns none, while {} fails.
    std::optional<std::optional<std::string>> found;
    try {
        for (auto field : object) {
            std::string_view key;
            if (field.unescaped_key().get(key))
                broken();
            od::value value = field.value();
            if (key != "sessionLog")
                continue;
            // Of a repeated key the last one counts, as when the answer is decoded.
            od::array list;
            if (value.get_array().get(list))
                broken();
            std::optional<std::string> first;
            for (auto element : list) {
                od::object session;
                std::string_view raw;
                // Later elements are passed over: [A, B] gives the text of A.
                if (!first) {
                    if (element.get_object().get(session) || session.raw_json().get(raw))
                        broken();
                    first = valueText(raw);
                }
            }
            found = first;
        }
    } catch (const simdjson::simdjson_error&) {
        broken();
    }
    if (!found)
        broken();
    return *found;
}

QCoro::Task<std::string> fetchSessionWireJson(service_client::Client& client, std::int64_t id) {
    const QString missing = QStringLiteral("No session with ID %1 in the session log").arg(id);
    // The largest ID is refused because id + 1 below would overflow.
    if (id < 0 || id == std::numeric_limits<std::int64_t>::max())
        fail(missing);
    // The newest session whose id is below id + 1: the session itself when the log still holds it.
    service_client::SessionLogFilter filter;
    filter.lastSessionLogId = id + 1;
    client::EndpointArgs args;
    args.insertOrAssign("numEntries", std::int64_t{1});
    args.insertOrAssign("filter", std::optional<service_client::SessionLogFilter>(filter));
    // The answer is taken as text, because a decoded one no longer has the session's exact bytes.
    const std::string answer =
        co_await client.insights.caller().callServerEndpointText(client.insights.name(), "getSessionLog", std::move(args));
    auto wire = firstSessionWireJson(answer);
    // Asked for 41, the filter becomes 42; if 41 is gone, the answer may hold 40, so the ID is
    // compared.
    if (!wire || decodeSession(*wire).sessionLogEntry.id != id)
        fail(missing);
    co_return std::move(*wire);
}

} // namespace quorvane::app
