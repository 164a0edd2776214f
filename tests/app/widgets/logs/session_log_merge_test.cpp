// Answers merged into the living session-log model: the table keeps its selection, current row and
// place, and the page's selection follows its session.

#include "logs_fixture.h"

#include "app/business/session_log.h"
#include "app/business/session_search.h"
#include "app/models/session_filter_proxy_model.h"
#include "app/models/session_log_table_model.h"
#include "app/widgets/logs/log_viewer.h"
#include "app/widgets/logs/session_log_properties.h"
#include "app/widgets/logs/session_log_table.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QScrollBar>

namespace quorvane::app::testing {
namespace {

// Sessions with ids from `newest` down to 1, newest first, on two endpoints in turn.
SessionLogList answerDownFrom(std::int64_t newest) {
    // Each call builds new session objects, so a later answer shares IDs with an earlier one but
    // no objects.
    auto list = std::make_shared<std::vector<SessionLogInfo>>();
    for (std::int64_t id = newest; id >= 1; --id) {
        SessionLogInfo info;
        info.sessionLogEntry.id = id;
        info.sessionLogEntry.serverId = "default";
        // Odd IDs go to "orders" and even ones to "greeting", so ids 1 to 6 give the orders
        // sessions 1, 3 and 5.
        info.sessionLogEntry.endpoint = id % 2 ? "orders" : "greeting";
        // The time rises with the ID: 65 becomes 12:01:05. Minutes stay in range for IDs below
        // 3600.
        info.sessionLogEntry.time = serialization::DateTime::utc(2024, 3, 5, 12, static_cast<int>(id / 60),
                                                                 static_cast<int>(id % 60));
        list->push_back(info);
    }
    return list;
}

// Gives -1 both for a row without a session and for a session without an ID. The generated IDs
// start at 1, so -1 matches none of them.
std::int64_t idAt(const SessionLogTable& table, int row) {
    const auto session = table.sessionAtRow(row);
    return session ? session->sessionLogEntry.id.value_or(-1) : -1;
}

// Works on the table alone, without server or page: answers are put straight into its source
// model.
class MergedTableTest : public AppFixture {
protected:
    // The callback records each session the table reports. Fatal mode stops the run at the first
    // broken model rule, close to the change that caused it.
    MergedTableTest()
        : m_table([this](SessionLogInfoPtr session) { m_reported.push_back(std::move(session)); }),
          // The testers watch every signal from the first answer on.
          m_sourceTester(m_table.sessionModel(), QAbstractItemModelTester::FailureReportingMode::Fatal),
          m_proxyTester(m_table.proxyModel(), QAbstractItemModelTester::FailureReportingMode::Fatal) {
        // At this height 40 rows do not fit, so there is something to scroll; showing the table
        // gives its rows real positions.
        m_table.resize(900, 300);
        m_table.show();
    }

    // Every answer comes with the same pointer and flag, so successive answers differ only in
    // their lists.
    void answer(const SessionLogList& list) { m_table.sessionModel()->showAnswer(list, {&m_project, false}); }

    // Only the address is used, as an identity that stays the same through a test.
    int m_project = 0;
    // Declared before the table because the table's callback writes to it: members are built in
    // this order and destroyed in reverse. The testers follow the table since they take its
    // models.
    std::vector<SessionLogInfoPtr> m_reported;
    SessionLogTable m_table;
    QAbstractItemModelTester m_sourceTester;
    QAbstractItemModelTester m_proxyTester;
};

TEST_F(MergedTableTest, ANewSessionOnTopKeepsTheSelectionTheCurrentRowAndTheTopRow) {
    answer(answerDownFrom(40));
    // Row 12 of a list that starts at 40 is ID 40 - 12 = 28.
    m_table.showSelected(m_table.sessionAtRow(12).get());
    ASSERT_EQ(idAt(m_table, m_table.currentIndex().row()), 28);
    // Taken after the selection above, so only reports caused by the merges would raise the count.
    const std::size_t reportedBefore = m_reported.size();
    QScrollBar* bar = m_table.verticalScrollBar();
    // Five rows and 7 pixels leave the top row partly cut off, so a merge that snaps to whole rows
    // would be noticed.
    bar->setValue(m_table.verticalHeader()->defaultSectionSize() * 5 + 7);
    const int topRow = m_table.rowAt(0);
    // The row is remembered by ID and pixel offset, as its number changes when rows arrive above
    // it.
    const std::int64_t topId = idAt(m_table, topRow);
    const int topY = m_table.rowViewportPosition(topRow);

    // ID 41 goes in at row 0, which pushes 28 from row 12 to row 13.
    answer(answerDownFrom(41));

    const QModelIndexList selected = m_table.selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(idAt(m_table, selected.front().row()), 28);
    EXPECT_EQ(idAt(m_table, m_table.currentIndex().row()), 28);
    EXPECT_EQ(idAt(m_table, m_table.rowAt(0)), topId);
    EXPECT_EQ(m_table.rowViewportPosition(m_table.rowAt(0)), topY);
    // Nothing was selected anew, so nothing was reported.
    EXPECT_EQ(m_reported.size(), reportedBefore);

    // Sessions that vanish above the top edge take their height with them.
    const SessionLogList latest = answerDownFrom(41);
    // Skipping two entries removes 41 and 40, so the list now starts at 39 and the scroll position
    // must shrink by two rows for the same row to stay on top.
    answer(std::make_shared<std::vector<SessionLogInfo>>(latest->begin() + 2, latest->end()));
    EXPECT_EQ(idAt(m_table, m_table.rowAt(0)), topId);
    EXPECT_EQ(m_table.rowViewportPosition(m_table.rowAt(0)), topY);

    // Scrolled to the very top, new sessions show there.
    bar->setValue(0);
    // Here 42, 41 and 40 arrive at once. At position 0 the view does not hold on to its old top
    // row, yet the current session is still 28.
    answer(answerDownFrom(42));
    EXPECT_EQ(idAt(m_table, m_table.rowAt(0)), 42);
    EXPECT_EQ(idAt(m_table, m_table.currentIndex().row()), 28);
}

TEST_F(MergedTableTest, TheSearchAndTheSortStayAppliedThroughMerges) {
    const SessionLogList first = answerDownFrom(6);
    answer(first);
    m_table.horizontalHeader()->setSortIndicatorShown(true);
    m_table.proxyModel()->cycleSort(SessionLogTableModel::sessionId); // ascending by id
    // The upper-case text finds the endpoint "orders", so the search ignores case.
    m_table.setSearchResult(searchSessions(SessionSearchIndex(first), QStringLiteral("ORDERS")));
    // Reads the IDs through the view's own model, so both filter and sort order are reflected.
    auto shown = [&] {
        std::vector<std::int64_t> ids;
        for (int row = 0; row < m_table.model()->rowCount(); ++row)
            ids.push_back(idAt(m_table, row));
        return ids;
    };
    EXPECT_EQ(shown(), (std::vector<std::int64_t>{1, 3, 5}));

    // The answer with two new sessions: the search computed on the earlier answer still applies.
    const SessionLogList next = answerDownFrom(8);
    answer(next);
    // Session 7 matches too, but the earlier result does not know it, so it stays out until a
    // result for the new answer is set.
    EXPECT_EQ(shown(), (std::vector<std::int64_t>{1, 3, 5}));
    // Its own search result lists the new match in its sorted place.
    m_table.setSearchResult(searchSessions(SessionSearchIndex(next), QStringLiteral("ORDERS")));
    EXPECT_EQ(shown(), (std::vector<std::int64_t>{1, 3, 5, 7}));
    // The sort chosen before the merges is still in force.
    EXPECT_EQ(m_table.proxyModel()->sortColumn(), SessionLogTableModel::sessionId);
}

// Runs the same kind of merge through the whole page and the server.
class MergedPageTest : public LogsFixture {};

TEST_F(MergedPageTest, AVanishedSelectedSessionClearsTheInspectorOnce) {
    addSession("orders", "getOrder");
    const auto greeting = addSession("greeting", "hello");
    addSession("orders", "list");
    cells::Store store;
    connect(store);
    LogViewer viewer(store);
    ASSERT_TRUE(showLoaded(viewer));
    SessionLogTable* table = viewer.table();
    // Finds the row by ID instead of relying on the list order; the assertion below catches a
    // search that ran off the end.
    int row = 0;
    while (row < table->model()->rowCount() && table->sessionAtRow(row)->sessionLogEntry.id != greeting)
        ++row;
    ASSERT_LT(row, table->model()->rowCount());
    // Selects through the store, which both the table and the inspector follow.
    store.set(selectedLogEntryProvider, table->sessionAtRow(row));
    EXPECT_EQ(viewer.properties()->valueText(QStringLiteral("Endpoint")), QStringLiteral("greeting"));

    std::vector<SessionLogInfoPtr> selections;
    // Listening starts after the selection above, so only changes caused by the new filter are
    // recorded.
    auto counting = store.listen(selectedLogEntryProvider,
                                 [&] { selections.push_back(store.read(selectedLogEntryProvider)); });
    // The answer for another filter no longer lists the selected session.
    store.set(session_log_filter::endpointProvider, QStringLiteral("orders"));
    // The page may still show the earlier answer as loaded, so the row count is needed to
    // recognise the filtered one: two of the three sessions are on "orders".
    ASSERT_TRUE(waitFor([&] { return viewer.showing() == LogViewer::Showing::loaded && table->model()->rowCount() == 2; }));
    // Gives a second, late change the chance to arrive before the count is checked.
    deliverQueuedEvents();
    ASSERT_EQ(selections.size(), 1u);
    EXPECT_EQ(selections.front(), nullptr);
    EXPECT_TRUE(table->selectionModel()->selectedRows().isEmpty());
    EXPECT_TRUE(viewer.properties()->showsNothingSelected());
}

TEST_F(MergedPageTest, ASessionThatStaysListedStaysSelectedThroughAnotherFilter) {
    const auto order = addSession("orders", "getOrder");
    addSession("greeting", "hello");
    cells::Store store;
    connect(store);
    LogViewer viewer(store);
    ASSERT_TRUE(showLoaded(viewer));
    SessionLogTable* table = viewer.table();
    // There are just two sessions, so if the order is not in row 0 it is in row 1.
    const int row = table->sessionAtRow(0)->sessionLogEntry.id == order ? 0 : 1;
    store.set(selectedLogEntryProvider, table->sessionAtRow(row));

    store.set(session_log_filter::endpointProvider, QStringLiteral("orders"));
    // The greeting session drops out, and one row remains.
    ASSERT_TRUE(waitFor([&] { return viewer.showing() == LogViewer::Showing::loaded && table->model()->rowCount() == 1; }));
    ASSERT_TRUE(store.read(selectedLogEntryProvider));
    EXPECT_EQ(store.read(selectedLogEntryProvider)->sessionLogEntry.id, order);
    // The current row is checked by ID, because the session's row number can change when the other
    // one is removed.
    EXPECT_EQ(idAt(*table, table->currentIndex().row()), order);
    EXPECT_EQ(viewer.properties()->valueText(QStringLiteral("Endpoint")), QStringLiteral("orders"));
}

} // namespace
} // namespace quorvane::app::testing
