#include "app/models/log_entry_list_model.h"
#include "app/models/session_log_table_model.h"

#include <QAbstractItemModelTester>
#include <QStringList>

#include <gtest/gtest.h>

namespace quorvane::app {
namespace {

using service_client::LogLevel;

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
    EXPECT_EQ(text(0, SessionLogTableModel::duration), "0.50");
    EXPECT_EQ(text(0, SessionLogTableModel::queries), "3");
    EXPECT_EQ(text(0, SessionLogTableModel::server), "default");
    EXPECT_FALSE(text(0, SessionLogTableModel::time).isEmpty());
    for (int c : {SessionLogTableModel::sessionId, SessionLogTableModel::endpoint, SessionLogTableModel::method,
                  SessionLogTableModel::duration, SessionLogTableModel::queries})
        EXPECT_EQ(text(1, c), "") << c;
    EXPECT_EQ(model.index(0, 0).data(SessionLogTableModel::StatusRole).toInt(),
              SessionLogTableModel::errorBit | SessionLogTableModel::slowBit);
    EXPECT_EQ(model.index(1, 0).data(SessionLogTableModel::StatusRole).toInt(), SessionLogTableModel::openBit);

    // A row handed out keeps its list alive after the model moved on.
    SessionLogInfoPtr kept = model.sessionAt(1);
    model.setSessions(std::make_shared<std::vector<SessionLogInfo>>());
    sessions.reset();
    EXPECT_EQ(kept->sessionLogEntry.serverId, "other");
    EXPECT_EQ(model.sessionAt(0), nullptr);
    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
}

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
    session->logs = {log(1, std::nullopt, LogLevel::debug), log(2, 5, LogLevel::fatal), log(3, std::nullopt)};
    session->logs[1].error = "bad";
    session->logs[1].stackTrace = "#0 main";

    // No messages: every entry, in order.
    model.setSession(session);
    ASSERT_EQ(model.rowCount(), 3);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(model.kindAt(r), LogEntryListModel::Kind::logEntry);
    EXPECT_EQ(model.index(0, 0).data().toString(), "entry 1");
    EXPECT_EQ(model.index(0, 0).data(LogEntryListModel::LogLevelRole).toInt(), 0);
    EXPECT_EQ(model.index(1, 0).data(LogEntryListModel::LogLevelRole).toInt(), 4);
    EXPECT_TRUE(model.index(1, 0).data(LogEntryListModel::HasErrorRole).toBool());
    EXPECT_TRUE(model.index(1, 0).data(LogEntryListModel::HasStackTraceRole).toBool());
    EXPECT_FALSE(model.index(0, 0).data(LogEntryListModel::HasStackTraceRole).toBool());

    // With a message: only the entries tied to a message are listed, under it.
    auto streaming = std::make_shared<SessionLogInfo>(*session);
    MessageLogEntry m;
    m.sessionLogId = 1;
    m.messageId = 5;
    m.endpoint = "chat";
    m.messageName = "ChatMessage";
    m.error = "lost";
    streaming->messages = {m};
    model.setSession(streaming);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.kindAt(0), LogEntryListModel::Kind::message);
    EXPECT_EQ(model.index(0, 0).data().toString(), "chat.ChatMessage");
    EXPECT_TRUE(model.index(0, 0).data(LogEntryListModel::HasErrorRole).toBool());
    EXPECT_EQ(model.messageAt(0)->messageName, "ChatMessage");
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
    QueryLogEntry failed = ok;
    failed.query = "SELECT broken";
    failed.error = "syntax";
    failed.duration = 1.2;
    session->queries = {ok, failed};
    model.setSession(session);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.index(0, 0).data().toString(), "SELECT 1");
    EXPECT_TRUE(model.index(0, 0).data(QueryLogListModel::SuccessRole).toBool());
    EXPECT_FALSE(model.index(1, 0).data(QueryLogListModel::SuccessRole).toBool());
    EXPECT_DOUBLE_EQ(model.index(1, 0).data(QueryLogListModel::DurationRole).toDouble(), 1.2);
    model.setSession(nullptr);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.queryAt(0), nullptr);
}

} // namespace
} // namespace quorvane::app
