/*
 * Runs the kept-session store against a test server: sessions are recorded there, fetched as raw
 * JSON text, written to files and read back. The fixture builds a new store object for each call,
 * so what one call knows of an earlier one has come through the files. Text passes from the fetch
 * to keep and returns through list or load, where it is compared both as bytes and as decoded
 * data. Later tests damage the files by hand and check the reported reason. The last two need no
 * server and check text slicing and directory names alone.
 */
#include "dev_server_fixture.h"
#include "session_records.h"

#include "app/business/kept_sessions.h"

#include "service_client/client.h"
#include "service_client/protocol.h"

#include <QDir>
#include <QFile>

namespace quorvane::app::testing {
namespace {

using serialization::DateTime;
using service_client::LogEntry;
using service_client::LogLevel;
using service_client::QueryLogEntry;
using service_client::SessionLogInfo;

class KeptSessions : public DevServerFixture {
protected:
    // A recorded session with text that a re-encoding would not reproduce byte for byte (escapes,
    // text outside ASCII); returns its id.
    std::int64_t record(const char* endpoint, const char* method) {
        // This time text is fixed because a later test searches the kept JSON for it and replaces
        // it, which yields a different session under the same ID.
        SessionLogInfo info = quorvane::test::recordedSession(endpoint, method, "2026-03-05T07:00:00Z");
        info.sessionLogEntry.duration = 0.25;
        // Quotes, a tab, a slash, a backslash and a two-byte UTF-8 letter can be spelled in JSON
        // in more than one way, so decoding and encoding again could change the bytes but not the
        // meaning.
        info.sessionLogEntry.error = "StateError: \"cart\" is empty \xC3\xA9\t/\\";
        LogEntry log;
        log.serverId = "default";
        log.time = DateTime::parse("2026-03-05T07:00:00.100Z");
        log.logLevel = LogLevel::warning;
        log.message = "Cart checked \xE2\x9C\x93";
        info.logs = {log};
        QueryLogEntry q;
        q.serverId = "default";
        q.query = "SELECT * FROM item WHERE name = 'a\"b'";
        q.duration = 0.002;
        info.queries = {q};
        return m_server->store().addSession(info);
    }

    // The service's answer for the one session, as raw text.
    std::string rawAnswer(std::int64_t id) {
        service_client::SessionLogFilter filter;
        // The bound is exclusive: for ID 2 the limit is 3, and with one entry requested the answer
        // holds session 2 even if session 3 was recorded later.
        filter.lastSessionLogId = id + 1;
        client::EndpointArgs args;
        args.insertOrAssign("numEntries", std::int64_t{1});
        args.insertOrAssign("filter", std::optional<service_client::SessionLogFilter>(filter));
        // Calling by name returns the undecoded answer, whereas the typed getSessionLog would hand
        // over objects from which the exact bytes cannot be recovered.
        return await(client().insights.caller().callServerEndpointText("insights", "getSessionLog", std::move(args)));
    }

    // A new object over the same folder each time, so no test can pass on state cached in memory.
    KeptSessionStore store(const QString& runMode = QStringLiteral("development")) const {
        return KeptSessionStore(m_services->dataFolder, QStringLiteral("demo"),
                                QString::fromStdString(m_demo.directory.string()), runMode);
    }

    // The session must still exist on the server when this runs. The time is passed in, not read
    // from a clock, so that keptAt and the listing order can be checked exactly.
    KeptSession keep(std::int64_t id, DateTime at = DateTime::utc(2026, 3, 5, 8)) {
        return store().keep(await(fetchSessionWireJson(client(), id)), at);
    }
};

TEST_F(KeptSessions, SurviveClearingTheServersLogsByteForByte) {
    record("orders", "list");
    // The wanted session lies between two others, so a fetch that took simply the newest or the
    // oldest entry would bring back a different one.
    const std::int64_t id = record("orders", "getOrder");
    record("users", "get");
    const std::string answer = rawAnswer(id);

    const KeptSession kept = keep(id);
    EXPECT_EQ(kept.id, id);
    EXPECT_EQ(kept.info.sessionLogEntry.endpoint, "orders");
    // The stored text is a slice of the service's own answer, not a re-encoding.
    EXPECT_NE(answer.find(kept.wireJson), std::string::npos) << kept.wireJson;
    // With the search above, this fixes where the slice begins: neither leading spaces nor the
    // bracket of the list may be part of it.
    EXPECT_EQ(kept.wireJson.front(), '{');

    await(client().insights.clearAllLogs());
    EXPECT_TRUE(await(client().insights.getSessionLog(100, std::nullopt)).sessionLog.empty());
    // A session the server no longer has makes the fetch throw, so the reads below can only be
    // served by the kept file.
    EXPECT_THROW(await(fetchSessionWireJson(client(), id)), KeptSessionError);

    // A store made afresh, as after a restart, reads it back whole.
    const KeptSessionListing listing = store().list();
    ASSERT_EQ(listing.sessions.size(), 1u);
    EXPECT_TRUE(listing.unreadable.empty());
    const KeptSession& again = listing.sessions.front();
    EXPECT_EQ(again.wireJson, kept.wireJson);
    EXPECT_EQ(again.info, kept.info);
    EXPECT_EQ(again.projectName, QStringLiteral("demo"));
    EXPECT_EQ(again.runMode, QStringLiteral("development"));
    EXPECT_EQ(again.keptAt, DateTime::utc(2026, 3, 5, 8));
    EXPECT_EQ(again.info, service_client::Protocol::instance().decode<SessionLogInfo>(kept.wireJson));

    const auto loaded = store().load(id);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->wireJson, kept.wireJson);
    // An ID without a file gives an empty result. A file that exists but cannot be read makes load
    // throw instead.
    EXPECT_FALSE(store().load(id + 100));

    // Another run mode keeps its own sessions.
    EXPECT_TRUE(store(QStringLiteral("staging")).list().sessions.empty());
}

TEST_F(KeptSessions, KeepingAgainReplacesAndRemovingDeletes) {
    const std::int64_t first = record("orders", "getOrder");
    const std::int64_t second = record("orders", "list");
    keep(first, DateTime::utc(2026, 3, 5, 8));
    keep(second, DateTime::utc(2026, 3, 5, 9));
    // Three keeps of two sessions leave two files. The first session's time moves from 8 to 10
    // o'clock, past the second's 9, so it leads the listing; with its old time it would come last.
    keep(first, DateTime::utc(2026, 3, 5, 10));

    auto listing = store().list();
    ASSERT_EQ(listing.sessions.size(), 2u);
    EXPECT_EQ(listing.sessions[0].id, first); // newest kept first
    EXPECT_EQ(listing.sessions[1].id, second);

    EXPECT_TRUE(store().remove(first));
    // The result tells whether there was a file to delete, so a repeated removal is false and not
    // an error.
    EXPECT_FALSE(store().remove(first));
    listing = store().list();
    ASSERT_EQ(listing.sessions.size(), 1u);
    EXPECT_EQ(listing.sessions[0].id, second);
    // No temporary files are left behind by the atomic writes.
    EXPECT_EQ(QDir(store().directory()).entryList(QDir::Files), QStringList{QStringLiteral("session-%1.json").arg(second)});
}

// A server whose log database was recreated counts its IDs from 1 again: keeping its session 3
// must not overwrite the session 3 kept earlier, nor a kept file that cannot be read.
TEST_F(KeptSessions, AnotherSessionWithAKeptIdNeverOverwritesTheKeptFile) {
    const std::int64_t id = record("orders", "getOrder");
    keep(id, DateTime::utc(2026, 3, 5, 8));
    const QString path = store().filePath(id);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    std::string later = store().list().sessions.at(0).wireJson;
    // Each occurrence is changed, the log's time included, whose .100Z ending stays in place. The
    // loop ends because the new text has another day and no longer matches; 19 is the length of
    // the searched text.
    for (auto at = later.find("2026-03-05T07:00:00"); at != std::string::npos; at = later.find("2026-03-05T07:00:00"))
        later.replace(at, 19, "2026-03-06T07:00:00");
    // The ID is equal but the times differ, so comparing IDs alone would take this for the same
    // session and replace the file.
    EXPECT_THROW(store().keep(later, DateTime::utc(2026, 3, 6, 8)), KeptSessionError);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    file.close();

    // The same session kept again refreshes its file.
    EXPECT_NO_THROW(store().keep(store().list().sessions.at(0).wireJson, DateTime::utc(2026, 3, 5, 9)));

    // From an incomplete object the store cannot tell which session the file held, so keeping
    // under that ID has to fail and leave even these few bytes alone.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("{\"format\":1,");
    file.close();
    EXPECT_THROW(store().keep(later, DateTime::utc(2026, 3, 6, 8)), KeptSessionError);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("{\"format\":1,"));
}

TEST_F(KeptSessions, UnreadableFilesAreListedWithTheirReasonBesideTheGoodOnes) {
    const std::int64_t a = record("orders", "getOrder");
    const std::int64_t b = record("orders", "list");
    keep(a);
    keep(b);
    QFile good(store().filePath(a));
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray text = good.readAll();
    good.close();

    struct Case {
        const char* name;
        QByteArray content;
        QString reason;
    };
    QByteArray newer = text;
    // This relies on the store writing the key and number without a space. With other spacing
    // nothing would be replaced, and the case would fail with a different reason.
    newer.replace("\"format\":1", "\"format\":7");
    QByteArray otherId = text;
    otherId.replace(QByteArray("\"sessionId\":").append(QByteArray::number(a)),
                    QByteArray("\"sessionId\":").append(QByteArray::number(b)));
    QByteArray badSession = text;
    // The text stays valid JSON: the key now holds the number 1 and the real object moves under
    // "x". Parsing therefore succeeds and only decoding the session fails.
    badSession.replace("\"sessionLogEntry\"", "\"sessionLogEntry\":1,\"x\"");
    const std::vector<Case> cases = {
        {"truncated", text.left(text.size() / 2), QStringLiteral("is not valid JSON")},
        {"empty", QByteArray(), QStringLiteral("is not valid JSON")},
        {"edited into a list", "[1,2]", QStringLiteral("is not valid JSON")},
        {"trailing garbage", text + "}", QStringLiteral("is not valid JSON")},
        {"from a newer version", newer, QStringLiteral("newer version of Quorvane Insights (format 7)")},
        {"without a format", "{\"session\":{}}", QStringLiteral("lacks its format number")},
        {"session of another id", otherId, QStringLiteral("holds a session whose ID is not")},
        {"session that does not decode", badSession, QStringLiteral("does not hold a readable session")},
    };
    // The copies made from session a are written under this name although they carry another ID.
    // Their own reasons are still expected, so the content has to be checked before the file name
    // is compared.
    const QString broken = QDir(store().directory()).filePath(QStringLiteral("session-999.json"));
    for (const auto& c : cases) {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.content);
        f.close();
        const auto listing = store().list();
        EXPECT_EQ(listing.sessions.size(), 2u) << c.name;
        ASSERT_EQ(listing.unreadable.size(), 1u) << c.name;
        EXPECT_EQ(listing.unreadable[0].filePath, broken) << c.name;
        EXPECT_TRUE(listing.unreadable[0].reason.contains(c.reason)) << c.name << ": " << listing.unreadable[0].reason.toStdString();
        // load must give the same reason as the listing; an empty result would mean that there is
        // no such file.
        try {
            (void)store().load(999);
            ADD_FAILURE() << c.name << ": loaded";
        } catch (const KeptSessionError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(c.reason)) << c.name << ": " << e.what();
        }
    }
    // A good file copied under another session's name does not pass as that session.
    QFile::remove(broken);
    // QFile::copy does not overwrite, hence the removal first. The copy is readable and consistent
    // in itself, which leaves its name as the one mismatch.
    ASSERT_TRUE(QFile::copy(store().filePath(a), broken));
    const auto listing = store().list();
    EXPECT_EQ(listing.sessions.size(), 2u);
    ASSERT_EQ(listing.unreadable.size(), 1u);
    EXPECT_TRUE(listing.unreadable[0].reason.contains(QStringLiteral("does not match its file name")));
}

TEST(KeptSessionWire, TheFirstSessionIsSlicedExactly) {
    struct Case {
        const char* name;
        std::string answer;
        std::optional<std::string> expected;
    };
    // An empty list is a valid answer without a session, so it gives nullopt and not an exception.
    // In the second case the array under "x" must be passed over, and the escaped quote must not
    // end its string early.
    const std::vector<Case> cases = {
        {"compact", R"({"sessionLog":[{"a":1},{"b":2}]})", R"({"a":1})"},
        {"spaces and escapes kept", "{ \"x\" : [1,{\"y\":2}], \"sessionLog\" : [ {\"m\" : \"\\u00e9\\\"\" , \"n\":[ ]} ] }",
         "{\"m\" : \"\\u00e9\\\"\" , \"n\":[ ]}"},
        {"empty list", R"({"sessionLog":[]})", std::nullopt},
        {"the last of a repeated key", R"({"sessionLog":[{"a":1}],"sessionLog":[{"b":2}]})", R"({"b":2})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(firstSessionWireJson(c.answer), c.expected) << c.name;
    // The last text contains a complete first session but lacks the outer closing brace, so the
    // whole answer has to be parsed before a slice is returned.
    for (const std::string bad : {"", "[]", R"({"sessionLog":{}})", R"({"sessionLog":[1]})", R"({"other":[]})",
                                  R"({"sessionLog":[{"a":1}])"})
        EXPECT_THROW(firstSessionWireJson(bad), KeptSessionError) << bad;
}

TEST(KeptSessionStoreFolders, ProjectsWithOneNameKeepApart) {
    const KeptSessionStore a(QStringLiteral("/data"), QStringLiteral("shop"), QStringLiteral("/work/a/shop"),
                             QStringLiteral("development"));
    const KeptSessionStore b(QStringLiteral("/data"), QStringLiteral("shop"), QStringLiteral("/work/b/shop"),
                             QStringLiteral("development"));
    // Both the name and the run mode contain "..", which would lead out of the data folder if they
    // were used in the path unchanged.
    const KeptSessionStore odd(QStringLiteral("/data"), QStringLiteral("../x y"), QStringLiteral("/p"),
                               QStringLiteral("../prod"));
    EXPECT_NE(a.directory(), b.directory());
    EXPECT_TRUE(a.directory().startsWith(QStringLiteral("/data/kept-sessions/shop-")));
    EXPECT_TRUE(odd.directory().startsWith(QStringLiteral("/data/kept-sessions/"))) << odd.directory().toStdString();
    EXPECT_FALSE(odd.directory().contains(QStringLiteral(".."))) << odd.directory().toStdString();
    // An empty data folder is refused on construction, before a path could be built from it.
    EXPECT_THROW(KeptSessionStore(QString(), QStringLiteral("shop"), QStringLiteral("/p"), QStringLiteral("development")),
                 KeptSessionError);
}

} // namespace
} // namespace quorvane::app::testing
