/*
 * Checks the models behind the session views: the table of sessions, the list of messages and log
 * entries of one session, and the list of its queries. The table either takes a new list with a
 * reset or merges it by key, and most of the tests here count the signals of such merges, because
 * views keep selection and scroll position only without a reset. Sessions are handed out as shared
 * pointers that point into the list they came from. The two list models show whichever session was
 * set last and are empty for a null one.
 */
#include "app/models/log_entry_list_model.h"
#include "app/models/session_log_table_model.h"

#include <QAbstractItemModelTester>
#include <QStringList>

#include <gtest/gtest.h>

namespace quorvane::app {
namespace {

using service_client::LogLevel;

// Row 0 has its fields filled in, row 1 lacks the optional ones. The reference to the first
// session must not be used after the second emplace_back, which may move the vector's elements.
SessionLogList sampleSessions() {
    auto list = std::make_shared<std::vector<SessionLogInfo>>();
    auto& full = list->emplace_back();
    full.sessionLogEntry.id = 17;
    full.sessionLogEntry.endpoint = "orders";
    full.sessionLogEntry.method = "placeOrder";
    full.sessionLogEntry.duration = 0.5;
    full.sessionLogEntry.numQueries = 3;
    full.sessionLogEntry.serverId = "default";
    full.sessionLogEntry.time = serialization::DateTime::utc(2024, 3, 5, 12);
    full.sessionLogEntry.slow = true;
    full.sessionLogEntry.error = "failed";
    auto& bare = list->emplace_back(); // every optional field absent
    bare.sessionLogEntry.serverId = "other";
    bare.sessionLogEntry.isOpen = true;
    return list;
}

TEST(SessionLogTableModel, ColumnsAndStatusOfEachRow) {
    SessionLogTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 8);
    // The status column comes first and has an empty header, so the named columns start at index
    // 1.
    const QStringList headers = {"", "Session ID", "Endpoint", "Method", "Duration", "Queries", "Time", "Server"};
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(model.headerData(c, Qt::Horizontal).toString(), headers[c]);

    auto sessions = sampleSessions();
    model.setSessions(sessions);
    ASSERT_EQ(model.rowCount(), 2);
    auto text = [&](int row, int column) { return model.index(row, column).data().toString(); };
    EXPECT_EQ(text(0, SessionLogTableModel::sessionId), "17");
    EXPECT_EQ(text(0, SessionLogTableModel::endpoint), "orders");
    EXPECT_EQ(text(0, SessionLogTableModel::method), "placeOrder");
    // Durations are shown with two decimals, so 0.5 becomes 0.50.
    EXPECT_EQ(text(0, SessionLogTableModel::duration), "0.50");
    EXPECT_EQ(text(0, SessionLogTableModel::queries), "3");
    EXPECT_EQ(text(0, SessionLogTableModel::server), "default");
    EXPECT_FALSE(text(0, SessionLogTableModel::time).isEmpty());
    // An absent value gives an empty cell, not a zero that could be taken for a measured one.
    for (int c : {SessionLogTableModel::sessionId, SessionLogTableModel::endpoint, SessionLogTableModel::method,
                  SessionLogTableModel::duration, SessionLogTableModel::queries})
        EXPECT_EQ(text(1, c), "") << c;
    // The status is a set of bits, so one session can be failed and slow at once.
    EXPECT_EQ(model.index(0, 0).data(SessionLogTableModel::StatusRole).toInt(),
              SessionLogTableModel::errorBit | SessionLogTableModel::slowBit);
    EXPECT_EQ(model.index(1, 0).data(SessionLogTableModel::StatusRole).toInt(), SessionLogTableModel::openBit);

    // A row handed out keeps its list alive after the model moved on.
    SessionLogInfoPtr kept = model.sessionAt(1);
    model.setSessions(std::make_shared<std::vector<SessionLogInfo>>());
    // Drops the test's own hold on the old list. The model has already let go of it, so from here
    // the pointer in kept alone keeps the session valid.
    sessions.reset();
    EXPECT_EQ(kept->sessionLogEntry.serverId, "other");
    // Row 0 does not exist in the empty list, and the answer is null.
    EXPECT_EQ(model.sessionAt(0), nullptr);
    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
}

// Sessions with these ids, newest first; each starts `id` seconds into the hour.
SessionLogInfo sessionWithId(std::int64_t id) {
    SessionLogInfo info;
    info.sessionLogEntry.id = id;
    info.sessionLogEntry.serverId = "default";
    info.sessionLogEntry.endpoint = "orders";
    // The remainder keeps the seconds in their valid range. Two calls with the same id give equal
    // sessions with the same start time, which lets a merge recognise them.
    info.sessionLogEntry.time = serialization::DateTime::utc(2024, 3, 5, 12, 0, static_cast<int>(id % 60));
    return info;
}
// Builds a new list on each call, so two answers with the same ids hold equal sessions at
// different addresses.
SessionLogList answerOf(std::vector<std::int64_t> ids) {
    auto list = std::make_shared<std::vector<SessionLogInfo>>();
    for (auto id : ids)
        list->push_back(sessionWithId(id));
    return list;
}
// Reads the ids row by row through the model; -1 stands for a session without an id.
std::vector<std::int64_t> shownIds(const SessionLogTableModel& model) {
    std::vector<std::int64_t> ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids.push_back(model.sessionAt(row)->sessionLogEntry.id.value_or(-1));
    return ids;
}

// What one merge reported through the item-model signals.
struct MergeSignals {
    // These count signals, not rows: one signal can cover several neighbouring rows.
    int resets = 0, inserted = 0, removed = 0, moved = 0, changed = 0;
    QList<SessionLogInfoPtr> arrived;
};

TEST(SessionLogTableModel, MergesEachAnswerByKeyWithoutAReset) {
    struct Case {
        // The first list is shown, then the answer is merged into it. The numbers are the signals
        // expected from that merge, and the last list holds the ids reported as new, in the
        // answer's order.
        const char* what;
        std::vector<std::int64_t> before, answer;
        int inserted, removed, moved;
        std::vector<std::int64_t> arrived;
    };
    // Neighbouring rows share one signal. From 3, 2, 1 to 5, 4, 3, 2 there is one insertion for
    // the pair 5 and 4 and one removal for 1. Putting 6, 4 and 2 between the rows 5, 3 and 1 fills
    // three separate gaps and takes three insertions. Bringing 1 from the bottom to the top is a
    // single move, not a removal with an insertion, so the session does not count as new.
    const Case cases[] = {
        {"the same answer again", {3, 2, 1}, {3, 2, 1}, 0, 0, 0, {}},
        {"one new session on top", {3, 2, 1}, {4, 3, 2, 1}, 1, 0, 0, {4}},
        {"new on top, the oldest rotated out", {3, 2, 1}, {5, 4, 3, 2}, 1, 1, 0, {5, 4}},
        {"one vanished in the middle", {4, 3, 2, 1}, {4, 2, 1}, 0, 1, 0, {}},
        {"everything replaced", {2, 1}, {9, 8}, 1, 1, 0, {9, 8}},
        {"into an empty list", {}, {2, 1}, 1, 0, 0, {2, 1}},
        {"to an empty answer", {2, 1}, {}, 0, 1, 0, {}},
        {"a session moved up", {3, 2, 1}, {1, 3, 2}, 0, 0, 1, {}},
        {"new sessions between shown ones", {5, 3, 1}, {6, 5, 4, 3, 2, 1}, 3, 0, 0, {6, 4, 2}},
        // A faulty answer that repeats a key shows it twice, and later once again.
        {"a repeated key", {2, 1}, {2, 2, 1}, 1, 0, 0, {2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SessionLogTableModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        // Done before the signals are connected, so the reset of this first fill is not counted.
        model.setSessions(answerOf(c.before));
        MergeSignals seen;
        QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++seen.resets; });
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] { ++seen.inserted; });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&] { ++seen.removed; });
        QObject::connect(&model, &QAbstractItemModel::rowsMoved, [&] { ++seen.moved; });
        QObject::connect(&model, &QAbstractItemModel::dataChanged, [&] { ++seen.changed; });
        QObject::connect(&model, &SessionLogTableModel::answerMerged,
                         [&](const QList<SessionLogInfoPtr>& arrived, const QList<SessionLogInfoPtr>&) {
                             seen.arrived = arrived;
                         });
        // Kept in a variable because the last check compares addresses inside this very list.
        const SessionLogList answer = answerOf(c.answer);
        model.merge(answer);
        // Whatever signals were used, the rows must end up in exactly the answer's order, repeated
        // ids included.
        EXPECT_EQ(shownIds(model), c.answer);
        EXPECT_EQ(seen.resets, 0);
        EXPECT_EQ(seen.inserted, c.inserted);
        EXPECT_EQ(seen.removed, c.removed);
        EXPECT_EQ(seen.moved, c.moved);
        // Equal sessions change no cell.
        EXPECT_EQ(seen.changed, 0);
        std::vector<std::int64_t> arrived;
        for (const auto& session : seen.arrived)
            arrived.push_back(*session->sessionLogEntry.id);
        EXPECT_EQ(arrived, c.arrived);
        // Every row is the answer's own session now, so older answers are not kept alive by the model.
        for (int row = 0; row < model.rowCount(); ++row)
            EXPECT_EQ(model.sessionAt(row).get(), &(*answer)[static_cast<std::size_t>(row)]);
    }
}

TEST(SessionLogTableModel, AChangedSessionReportsOnlyItsChangedCells) {
    SessionLogTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    auto before = std::make_shared<std::vector<SessionLogInfo>>(std::vector{sessionWithId(3), sessionWithId(2), sessionWithId(1)});
    (*before)[1].sessionLogEntry.isOpen = true;
    model.setSessions(before);

    // The open session closed with a duration and two queries; another gained a log entry only.
    auto answer = std::make_shared<std::vector<SessionLogInfo>>(*before);
    // Refers into the answer, which is a copy, so the list the model is showing keeps its old
    // values and the merge has a difference to find.
    auto& closed = (*answer)[1].sessionLogEntry;
    closed.isOpen = false;
    closed.duration = 0.25;
    closed.numQueries = 2;
    (*answer)[2].logs.emplace_back();
    // Plain model indexes hold good only while rows stay where they are. This merge adds, removes
    // and moves none, so they can still be compared afterwards.
    std::vector<std::pair<QModelIndex, QModelIndex>> changed;
    QObject::connect(&model, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& from, const QModelIndex& to) { changed.emplace_back(from, to); });
    QList<SessionLogInfoPtr> updated;
    QObject::connect(&model, &SessionLogTableModel::answerMerged,
                     [&](const QList<SessionLogInfoPtr>&, const QList<SessionLogInfoPtr>& u) { updated = u; });
    model.merge(answer);

    // The status indicator, then Duration and Queries, of row 1 only.
    ASSERT_EQ(changed.size(), 2u);
    // Duration and Queries are neighbouring columns and share one range. The indicator is
    // separated from them by columns that did not change, so it gets a signal of its own.
    EXPECT_EQ(changed[0].first, model.index(1, SessionLogTableModel::indicator));
    EXPECT_EQ(changed[0].second, model.index(1, SessionLogTableModel::indicator));
    EXPECT_EQ(changed[1].first, model.index(1, SessionLogTableModel::duration));
    EXPECT_EQ(changed[1].second, model.index(1, SessionLogTableModel::queries));
    EXPECT_EQ(model.index(1, SessionLogTableModel::duration).data().toString(), "0.25");
    // Both changed sessions are reported, the one whose change no cell shows too.
    ASSERT_EQ(updated.size(), 2);
    // The pointers lead into the new answer, so a receiver sees the new values. The sessions come
    // in row order.
    EXPECT_EQ(updated[0].get(), &(*answer)[1]);
    EXPECT_EQ(updated[1].get(), &(*answer)[2]);
}

TEST(SessionLogTableModel, SessionsAreMatchedByIdAndStartTime) {
    SessionLogTableModel model;
    // Both lists hold the ids 2 and 1; only the start time of session 2 is about to differ.
    model.setSessions(answerOf({2, 1}));
    // The same id with another start time is another session (a server whose log was reset).
    auto answer = std::make_shared<std::vector<SessionLogInfo>>(std::vector{sessionWithId(2), sessionWithId(1)});
    (*answer)[0].sessionLogEntry.time = serialization::DateTime::utc(2024, 3, 6, 9);
    int inserted = 0, removed = 0;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&] { ++removed; });
    model.merge(answer);
    // The old session 2 goes and the new one comes. Session 1 matches by id and time and stays, so
    // there is one signal of each kind.
    EXPECT_EQ(inserted, 1);
    EXPECT_EQ(removed, 1);
    // A session without an id is found by its start time alone.
    SessionLogInfo anonymous = sessionWithId(5);
    // What is left to identify this session is its start time, five seconds past twelve.
    anonymous.sessionLogEntry.id.reset();
    model.setSessions(std::make_shared<std::vector<SessionLogInfo>>(std::vector{anonymous}));
    EXPECT_EQ(model.rowOf(sessionKey(anonymous)), 0);
    // The same start time with an id is a different key, so a session that has an id is not taken
    // for one without.
    EXPECT_EQ(model.rowOf(sessionKey(sessionWithId(5))), -1);
}

TEST(SessionLogTableModel, AnotherScopeIsShownAfreshTheSameScopeMerged) {
    SessionLogTableModel model;
    int resets = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    // Only the addresses of these two matter: they stand for two different projects in the scope.
    int projectA = 0, projectB = 0;
    model.showAnswer(answerOf({2, 1}), {&projectA, false});
    // Nothing was shown before, so the first answer counts as a new scope and resets the model.
    EXPECT_EQ(resets, 1);
    model.showAnswer(answerOf({3, 2, 1}), {&projectA, false});
    // Project and flag are as before, so this answer is merged and the count stays at 1.
    EXPECT_EQ(resets, 1);
    model.showAnswer(answerOf({3, 2, 1}), {&projectA, true}); // the kept view
    model.showAnswer(answerOf({1}), {&projectB, true});       // another project
    // Each of the last two calls changes one part of the scope, first the flag and then the
    // project, and each adds a reset: 1 + 1 + 1 = 3.
    EXPECT_EQ(resets, 3);
    EXPECT_EQ(shownIds(model), std::vector<std::int64_t>{1});
}

// All entries belong to session 1. The order also goes into the text, so a row can be recognised
// by either; a null message id leaves the entry tied to no message.
LogEntry log(std::int64_t order, std::optional<std::int64_t> messageId, LogLevel level = LogLevel::info) {
    LogEntry e;
    e.sessionLogId = 1;
    e.messageId = messageId;
    e.order = order;
    e.logLevel = level;
    e.message = "entry " + std::to_string(order);
    return e;
}

TEST(LogEntryListModel, MessagesWithTheirEntriesOrAllEntriesWithoutMessages) {
    LogEntryListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    auto session = std::make_shared<SessionLogInfo>();
    // Only the second entry carries a message id. It is also the one with an error and a stack
    // trace, so the other two check that those roles stay false.
    session->logs = {log(1, std::nullopt, LogLevel::debug), log(2, 5, LogLevel::fatal), log(3, std::nullopt)};
    session->logs[1].error = "bad";
    session->logs[1].stackTrace = "#0 main";

    // No messages: every entry, in order.
    model.setSession(session);
    ASSERT_EQ(model.rowCount(), 3);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(model.kindAt(r), LogEntryListModel::Kind::logEntry);
    EXPECT_EQ(model.index(0, 0).data().toString(), "entry 1");
    // The role gives the level as a plain number: debug is 0 and fatal is 4.
    EXPECT_EQ(model.index(0, 0).data(LogEntryListModel::LogLevelRole).toInt(), 0);
    EXPECT_EQ(model.index(1, 0).data(LogEntryListModel::LogLevelRole).toInt(), 4);
    EXPECT_TRUE(model.index(1, 0).data(LogEntryListModel::HasErrorRole).toBool());
    EXPECT_TRUE(model.index(1, 0).data(LogEntryListModel::HasStackTraceRole).toBool());
    EXPECT_FALSE(model.index(0, 0).data(LogEntryListModel::HasStackTraceRole).toBool());

    // With a message: only the entries tied to a message are listed, under it.
    auto streaming = std::make_shared<SessionLogInfo>(*session);
    MessageLogEntry m;
    m.sessionLogId = 1;
    // Equal to the id of the second log entry, which ties the two together. Entries 1 and 3 have
    // no message id and drop out, leaving the message and one entry.
    m.messageId = 5;
    m.endpoint = "chat";
    m.messageName = "ChatMessage";
    m.error = "lost";
    streaming->messages = {m};
    model.setSession(streaming);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.kindAt(0), LogEntryListModel::Kind::message);
    // A message row is titled with its endpoint and its message name, joined by a dot.
    EXPECT_EQ(model.index(0, 0).data().toString(), "chat.ChatMessage");
    EXPECT_TRUE(model.index(0, 0).data(LogEntryListModel::HasErrorRole).toBool());
    EXPECT_EQ(model.messageAt(0)->messageName, "ChatMessage");
    // A row is either a message or a log entry, and asking for the wrong kind gives null. Callers
    // should look at the kind or test the pointer first.
    EXPECT_EQ(model.logEntryAt(0), nullptr);
    EXPECT_EQ(model.logEntryAt(1)->order, 2);

    model.setSession(nullptr);
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(QueryLogListModel, QueriesWithSuccessAndDuration) {
    QueryLogListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    auto session = std::make_shared<SessionLogInfo>();
    QueryLogEntry ok;
    ok.query = "SELECT 1";
    ok.duration = 0.0004;
    // Starts as a copy, so the two queries differ just in the fields set below.
    QueryLogEntry failed = ok;
    failed.query = "SELECT broken";
    failed.error = "syntax";
    failed.duration = 1.2;
    session->queries = {ok, failed};
    model.setSession(session);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.index(0, 0).data().toString(), "SELECT 1");
    // Success is not stored with a query; it follows from the absence of an error.
    EXPECT_TRUE(model.index(0, 0).data(QueryLogListModel::SuccessRole).toBool());
    EXPECT_FALSE(model.index(1, 0).data(QueryLogListModel::SuccessRole).toBool());
    EXPECT_DOUBLE_EQ(model.index(1, 0).data(QueryLogListModel::DurationRole).toDouble(), 1.2);
    model.setSession(nullptr);
    EXPECT_EQ(model.rowCount(), 0);
    // With no session there is no row 0, and the query asked for is null.
    EXPECT_EQ(model.queryAt(0), nullptr);
}

} // namespace
} // namespace quorvane::app
