/*
 * Checks the text search over sessions at three levels: which parts of one session a text hits,
 * whether the session matches at all, and which rows of a list are found through an index. The
 * sessions are built in memory, so neither a store nor a server takes part. The main table
 * compares the hits, the yes or no answer and the command-line tool's answer for the same text,
 * which keeps them from drifting apart. An index is built once from a list and searched with
 * several texts, and a result can also be asked about sessions from a later list.
 */
#include "app/business/session_search.h"

#include "session_report/session_search.h"

#include <gtest/gtest.h>

namespace quorvane::app::testing {
namespace {

using service_client::LogEntry;
using service_client::MessageLogEntry;
using service_client::QueryLogEntry;

// A session with one value in every searchable field, each text distinct.
SessionLogInfo richSession(std::int64_t id = 1) {
    // Positions matter as well as texts, because the tests name hits by index. The first log and
    // the first query carry no error, so a hit on an error or stack trace can only be index 1
    // there.
    SessionLogInfo s;
    s.sessionLogEntry.id = id;
    s.sessionLogEntry.serverId = "server-alpha"; // not searched
    s.sessionLogEntry.endpoint = "inventory";
    s.sessionLogEntry.method = "reserveStock";
    s.sessionLogEntry.error = "StateError: Out of Stock";
    s.sessionLogEntry.stackTrace = "#0 Warehouse.reserve (package:shop/warehouse.dart:42:7)";
    MessageLogEntry message;
    message.sessionLogId = id;
    message.messageId = 3;
    message.endpoint = "chat";
    message.messageName = "PostMessage";
    message.error = "FormatException: bad emoji";
    message.stackTrace = "#0 Emoji.parse (package:shop/emoji.dart:9:1)";
    s.messages = {message};
    LogEntry first;
    first.message = "Checking basket";
    LogEntry second;
    second.message = "Charging card ending 4242";
    second.error = "PaymentDeclined";
    second.stackTrace = "#0 Gateway.charge (package:shop/payments.dart:88:3)";
    s.logs = {first, second};
    QueryLogEntry select;
    select.query = "SELECT * FROM \"stock\" WHERE id = 7";
    QueryLogEntry update;
    update.query = "UPDATE orders SET state = 'held'";
    update.error = "deadlock detected";
    update.stackTrace = "#0 Repo.save (package:shop/repo.dart:12:5)";
    s.queries = {select, update};
    return s;
}

TEST(SessionSearch, MatchesEverySearchableFieldIgnoringCase) {
    struct Case {
        const char* name;
        QString text;
        // Hits in the session's own fields are a single flag, while the other three kinds are
        // lists of positions in the session's vectors, in ascending order.
        bool session;
        std::vector<std::size_t> logs, queries, messages;
    };
    // The text "stock" is in the method and the error of the session and in the first query, which
    // gives one flag and query 0. The text "ing" is in Checking and in Charging, which gives logs
    // 0 and 1.
    const std::vector<Case> cases = {
        {"endpoint", "INVENTORY", true, {}, {}, {}},
        {"method", "reservestock", true, {}, {}, {}},
        {"session error", "out of stock", true, {}, {}, {}},
        {"session stack trace", "warehouse.dart:42", true, {}, {}, {}},
        {"message name as endpoint.name", "chat.postmessage", false, {}, {}, {0}},
        {"message error", "Bad Emoji", false, {}, {}, {0}},
        {"message stack trace", "emoji.dart", false, {}, {}, {0}},
        {"log message", "checking BASKET", false, {0}, {}, {}},
        {"log error", "paymentdeclined", false, {1}, {}, {}},
        {"log stack trace", "payments.dart", false, {1}, {}, {}},
        {"query text", "from \"STOCK\"", false, {}, {0}, {}},
        {"query error", "DEADLOCK", false, {}, {1}, {}},
        {"query stack trace", "repo.dart", false, {}, {1}, {}},
        {"several kinds at once", "stock", true, {}, {0}, {}},
        {"a text in two log entries", "ing", false, {0, 1}, {}, {}},
        {"no match", "refund", false, {}, {}, {}},
        {"the server id is not searched", "server-alpha", false, {}, {}, {}},
        {"no match across two fields", "inventoryreservestock", false, {}, {}, {}},
    };
    const SessionLogInfo session = richSession();
    for (const auto& c : cases) {
        const auto hits = findSearchHits(session, c.text);
        EXPECT_EQ(hits.sessionFields, c.session) << c.name;
        EXPECT_EQ(hits.logs, c.logs) << c.name;
        EXPECT_EQ(hits.queries, c.queries) << c.name;
        EXPECT_EQ(hits.messages, c.messages) << c.name;
        // The expected answer is worked out from the row itself, so the yes or no search must
        // agree with the detailed hits in every case.
        const bool any = c.session || !c.logs.empty() || !c.queries.empty() || !c.messages.empty();
        EXPECT_EQ(sessionMatchesSearch(session, c.text), any) << c.name;
        // The command-line tool's search agrees.
        EXPECT_EQ(session_report::sessionMatches(session, c.text.toStdString()), any) << c.name;
    }
}

TEST(SessionSearch, FoldsCaseBeyondAscii) {
    SessionLogInfo s;
    s.sessionLogEntry.endpoint = "Größe";
    s.logs.push_back({});
    s.logs[0].message = "ΣΥΝΔΕΣΗ ολοκληρώθηκε";
    EXPECT_TRUE(sessionMatchesSearch(s, QStringLiteral("GRÖßE")));
    EXPECT_TRUE(sessionMatchesSearch(s, QStringLiteral("größe")));
    EXPECT_TRUE(sessionMatchesSearch(s, QStringLiteral("συνδεση")));
    EXPECT_TRUE(sessionMatchesSearch(s, QStringLiteral("ΟΛΟΚΛΗΡΏΘΗΚΕ")));
    // Folding changes case only: ß does not become ss and ö does not become o, so the plain
    // spelling is not found.
    EXPECT_FALSE(sessionMatchesSearch(s, QStringLiteral("grosse")));
}

TEST(SessionSearch, EmptyTextMatchesEverythingAndHighlightsNothing) {
    const SessionLogInfo session = richSession();
    EXPECT_TRUE(sessionMatchesSearch(session, QString()));
    // An empty text keeps each session in the list but marks nothing in it. This is why the match
    // cannot simply be read off the hits.
    EXPECT_FALSE(findSearchHits(session, QString()).any());
    SessionLogInfo empty;
    EXPECT_TRUE(sessionMatchesSearch(empty, QString()));
    EXPECT_FALSE(sessionMatchesSearch(empty, QStringLiteral("x")));
}

TEST(SessionSearch, ARecordedNulNeverLetsAMatchSpanTwoFields) {
    SessionLogInfo s;
    s.sessionLogEntry.endpoint = "abc";
    s.sessionLogEntry.method = "def";
    s.logs.push_back({});
    // The length is given because the text would otherwise end at the NUL. It counts four letters,
    // the NUL and five letters, ten in all.
    s.logs[0].message = std::string("left\0right", 10);
    // The endpoint ends in c and the method starts with d, so this text would be found if the
    // fields were joined by a NUL and the search text were used as it is. A recorded NUL is found
    // by typing a space instead.
    EXPECT_FALSE(sessionMatchesSearch(s, QString::fromUtf8("c\0d", 3)));
    EXPECT_TRUE(sessionMatchesSearch(s, QStringLiteral("left right")));
}

TEST(SessionSearch, IndexKeepsRowsForItsListAndIdsForANewerOne) {
    auto list = std::make_shared<std::vector<SessionLogInfo>>();
    list->push_back(richSession(10));
    SessionLogInfo plain;
    plain.sessionLogEntry.id = 11;
    plain.sessionLogEntry.endpoint = "greeting";
    list->push_back(plain);
    SessionLogInfo withoutId;
    withoutId.sessionLogEntry.endpoint = "inventory";
    list->push_back(withoutId);
    const SessionLogList shown = list;
    const SessionSearchIndex index(shown);
    ASSERT_EQ(index.size(), 3u);

    const auto result = searchSessions(index, QStringLiteral("Inventory"));
    // There is one flag for each session in list order, and the third is set although that session
    // has no id.
    EXPECT_EQ(result->rows, (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(result->matches((*shown)[0]));
    EXPECT_FALSE(result->matches((*shown)[1]));
    EXPECT_TRUE(result->matches((*shown)[2])); // same list: by row, even without an id

    // A reloaded list, newest first: the same sessions are found again by id.
    auto reloaded = std::make_shared<std::vector<SessionLogInfo>>();
    SessionLogInfo newer;
    newer.sessionLogEntry.id = 12;
    newer.sessionLogEntry.endpoint = "inventory";
    reloaded->push_back(newer);
    reloaded->push_back(richSession(10));
    reloaded->push_back(plain);
    const SessionLogList next = reloaded;
    // This list is another object, so the answer goes by id: 10 was found before, 11 was searched
    // and not found, and 12 was not in the index at all even though its endpoint would match.
    EXPECT_FALSE(result->matches((*next)[0])); // not indexed yet
    EXPECT_TRUE(result->matches((*next)[1]));
    EXPECT_FALSE(result->matches((*next)[2]));
    // The variable is a separate copy and not an element of the indexed list, so its row cannot be
    // used, although its twin in that list was a hit.
    EXPECT_FALSE(result->matches(withoutId)); // another list and no id to find it by

    EXPECT_EQ(searchSessions(index, QString())->rows, (std::vector<bool>{true, true, true}));
    // A null list counts as an empty one, so an index can be built before there is a list.
    EXPECT_EQ(SessionSearchIndex(nullptr).size(), 0u);
}

} // namespace
} // namespace quorvane::app::testing
