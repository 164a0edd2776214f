// Two sessions side by side from the sessions page, against the development server.

#include "logs_fixture.h"

#include "../../../support/accessible_names.h"

#include "app/business/session_log.h"
#include "app/models/session_comparison_models.h"
#include "app/widgets/logs/log_viewer.h"
#include "app/widgets/logs/session_compare_view.h"
#include "app/widgets/logs/session_log_table.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLabel>
#include <QDateTime>
#include <QMenu>
#include <QTabWidget>
#include <QTableView>

namespace quorvane::app::testing {
namespace {

using service_client::LogEntry;
using service_client::LogLevel;
using service_client::QueryLogEntry;
using service_client::SessionLogInfo;

// Drives a session comparison from the table's selection to the finished dialog and checks what
// its views show. Tests on the fixture put sessions into the development server first, then
// connect a store, show a log viewer and wait for it to load, because clicks need rows to land on.
// The selected rows become two ordered sides, and the dialog's view hands one comparison of them
// to its models. The last two tests need no server: they build a comparison directly and feed it
// to the models and the cell delegate.
class SessionCompareTest : public LogsFixture {
protected:
    // An order lookup; with `perItem`, one query per item (the N+1 pattern) and a log entry more.
    std::int64_t addOrderSession(bool perItem, double orderQuery = 0.004, const char* started = nullptr) {
        SessionLogInfo info;
        // Without a given start the entry keeps its default time; only the test about start order
        // needs fixed times.
        if (started)
            info.sessionLogEntry.time = serialization::DateTime::parse(started);
        info.sessionLogEntry.serverId = "default";
        info.sessionLogEntry.endpoint = "orders";
        info.sessionLogEntry.method = "getOrder";
        info.sessionLogEntry.duration = 0.05;
        // Captures the session by reference, so each call appends to it and must come before the
        // session is added to the store.
        auto query = [&](std::string sql, double duration) {
            QueryLogEntry q;
            q.serverId = "default";
            q.query = std::move(sql);
            q.duration = duration;
            // The size is read before the push, so the order lookup gets 0 and the item lookups 1
            // to 4.
            q.order = static_cast<std::int64_t>(info.queries.size());
            info.queries.push_back(q);
        };
        // Only the duration varies between sessions. The SQL text stays the same, so both sides
        // share this shape and can be compared as faster or slower.
        query("SELECT * FROM \"order\" WHERE id = 7", orderQuery);
        // The four texts differ only in the position literal, so they fall into one shape with
        // four runs and 4 × 2 ms = 8 ms in total.
        if (perItem)
            for (int k = 0; k < 4; ++k)
                query("SELECT * FROM item WHERE order_id = 7 AND position = " + std::to_string(k), 0.002);
        LogEntry log;
        log.serverId = "default";
        log.logLevel = LogLevel::info;
        log.message = "Order loaded";
        info.logs.push_back(log);
        // The list holds a copy of the first entry, so the same object can be changed and pushed
        // again without altering it.
        if (perItem) {
            log.message = "Items loaded one by one";
            log.logLevel = LogLevel::warning;
            info.logs.push_back(log);
        }
        // The returned ID is how the tests later tell which session ended up on which side.
        return m_server->store().addSession(info);
    }

    // A fatal assertion needs a function that returns void, and on failure it leaves this helper,
    // not the calling test.
    void open(LogViewer& viewer) {
        viewer.resize(1200, 700);
        viewer.show();
        // The sessions arrive asynchronously; before this state there may be no rows to click.
        ASSERT_TRUE(waitFor([&] { return viewer.showing() == LogViewer::Showing::loaded; }));
    }

    // Sends the click to the viewport because visualRect() gives viewport coordinates. A plain
    // click replaces the selection, while Ctrl adds the row to it.
    static void click(SessionLogTable* table, int row, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mouseClick(table->viewport(), Qt::LeftButton, modifiers,
                          table->visualRect(table->model()->index(row, 2)).center());
    }

    // Matches the exact text and gives null when there is none, so callers assert the result
    // before they use it.
    static QAction* action(QMenu* menu, const QString& text) {
        for (QAction* a : menu->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    }

    // Looks through the application's top-level windows and skips hidden dialogs, so one that has
    // been closed but still exists does not count as open.
    static SessionCompareDialog* openDialog() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<SessionCompareDialog*>(w); dialog && dialog->isVisible())
                return dialog;
        return nullptr;
    }
};

TEST_F(SessionCompareTest, CtrlClickTwoSessionsAndCompare) {
    // Added first, so it has the lower ID and is listed below the second session, in row 1.
    const auto before = addOrderSession(false);
    // 12 ms against the default 4 ms makes the shared order lookup three times slower.
    const auto after = addOrderSession(true, 0.012);
    cells::Store store;
    connect(store);
    LogViewer viewer(store);
    open(viewer);
    auto* table = viewer.table();

    // One row selected: "Compare" is offered but disabled, and Ctrl+D does nothing.
    click(table, 0);
    // Emitting the signal stands in for a right click on row 0. The menu is then found as a child
    // of the table.
    emit table->customContextMenuRequested(table->visualRect(table->model()->index(0, 2)).center());
    QMenu* menu = table->findChild<QMenu*>();
    ASSERT_TRUE(menu);
    ASSERT_TRUE(action(menu, QStringLiteral("Compare")));
    EXPECT_FALSE(action(menu, QStringLiteral("Compare"))->isEnabled());
    EXPECT_EQ(action(menu, QStringLiteral("Compare"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_D));
    // Removes the popup before the keyboard steps, so no open menu is left when the key press is
    // sent.
    delete menu;
    // Shortcuts tied to a widget depend on focus, so the table gets it before the key is pressed.
    table->setFocus();
    QTest::keyClick(table, Qt::Key_D, Qt::ControlModifier);
    // Shows that the shortcut respects the one-row case too, not just the menu entry.
    EXPECT_EQ(openDialog(), nullptr);

    // Ctrl+click adds the second; the newer (listed first) is compared against the older.
    click(table, 1, Qt::ControlModifier);
    // Fatal, because the next line indexes into the result.
    ASSERT_EQ(selectedSessions(table).size(), 2u);
    // Row 0, the newer session, was clicked first, yet the older one comes first: the order does
    // not follow the clicks.
    EXPECT_EQ(selectedSessions(table)[0]->sessionLogEntry.id, before);
    QTest::keyClick(table, Qt::Key_D, Qt::ControlModifier);
    // The dialog can be looked up straight after the key press because opening it does not block
    // the test.
    SessionCompareDialog* dialog = openDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Compare Sessions"));
    SessionCompareView* view = dialog->view();
    ASSERT_TRUE(view->comparison());
    EXPECT_EQ(view->comparison()->first.id, before);
    EXPECT_EQ(view->comparison()->second.id, after);
    // Both sessions call orders.getOrder, so there is nothing to remark on.
    EXPECT_FALSE(view->noteLabel()->isVisible());
    // The kinds overlap: the item shape counts as both new and repeated, so three marks fall on
    // two shapes. The shared "Order loaded" entry is not counted, which leaves the warning as the
    // one differing entry.
    EXPECT_EQ(view->summaryLabel()->text(),
              QStringLiteral("2 query shapes differ (1 new, 1 slower, 1 repeated), 1 log entry differs."));

    // Queries: the order lookup got 3x slower, the item lookup is new and repeated.
    QAbstractItemModel* queries = view->queriesView()->model();
    ASSERT_EQ(queries->rowCount(), 2);
    // A cell holds the number of runs and their total time: one run of 0.004 s reads "1× 4 ms".
    EXPECT_EQ(queries->index(0, ShapeComparisonModel::first).data().toString(), QStringLiteral("1× 4 ms"));
    EXPECT_EQ(queries->index(0, ShapeComparisonModel::second).data().toString(), QStringLiteral("1× 12 ms"));
    EXPECT_EQ(queries->index(0, ShapeComparisonModel::change).data().toString(), QStringLiteral("slower"));
    // A dash stands for a side on which the shape never ran.
    EXPECT_EQ(queries->index(1, ShapeComparisonModel::first).data().toString(), QStringLiteral("–"));
    // The time is the sum over the four runs, not the time of one.
    EXPECT_EQ(queries->index(1, ShapeComparisonModel::second).data().toString(), QStringLiteral("4× 8 ms"));
    EXPECT_EQ(queries->index(1, ShapeComparisonModel::change).data().toString(), QStringLiteral("new, repeated"));
    // The literals 7 and 0 to 3 are replaced by question marks, which is what folds the four
    // statements into one row.
    EXPECT_EQ(queries->index(1, ShapeComparisonModel::shape).data().toString(),
              QStringLiteral("SELECT * FROM item WHERE order_id = ? AND position = ?"));
    // The two sides carry opposite marks: missing where the shape is absent, only where it is
    // present.
    EXPECT_EQ(queries->index(1, ShapeComparisonModel::first).data(CompareMarkRole).toInt(),
              static_cast<int>(CompareMark::missing));
    EXPECT_EQ(queries->index(1, ShapeComparisonModel::second).data(CompareMarkRole).toInt(),
              static_cast<int>(CompareMark::only));

    // Log entries aligned by message, in two columns.
    QAbstractItemModel* logs = view->logsView()->model();
    ASSERT_EQ(logs->rowCount(), 2);
    EXPECT_EQ(logs->index(0, 0).data().toString(), QStringLiteral("[INFO] Order loaded"));
    EXPECT_EQ(logs->index(0, 1).data().toString(), QStringLiteral("[INFO] Order loaded"));
    // The side without the entry returns no value at all, rather than an empty text.
    EXPECT_FALSE(logs->index(1, 0).data().isValid());
    EXPECT_EQ(logs->index(1, 1).data().toString(), QStringLiteral("[WARNING] Items loaded one by one"));
    // The tab counts the rows that differ, one here, not the two rows listed.
    EXPECT_EQ(view->tabs()->tabText(1), QStringLiteral("Log Entries (1 changed)"));

    // The summary table: both sessions in columns.
    QAbstractItemModel* sessions = view->sessionsView()->model();
    // Column 0 is not a side in this table, so the first session is in column 1 and the second in
    // column 2.
    EXPECT_EQ(sessions->index(1, 1).data().toString(), QStringLiteral("orders.getOrder"));
    EXPECT_EQ(sessions->index(0, 2).data().toString(), QString::number(after));

    // It paints (delegates, no widget per row), names every control for assistive technology,
    // and closes.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
    EXPECT_EQ(test::unnamedControls(dialog), QStringList());
    // Rendering into a pixmap runs the delegates' paint code; the image itself is not examined.
    dialog->grab();
    dialog->close();
    // Handles what closing has queued while the viewer and the store still exist.
    QApplication::processEvents();
}

// A long session can start before one with a lower ID: the older by start time is the first side,
// whichever row was selected first, as `sessions compare` does it; the columns name each side.
TEST_F(SessionCompareTest, TheOlderSessionIsTheFirstSideAndTheSidesAreNamed) {
    // Added first for the lower ID, although it starts five seconds after the other one.
    const auto later = addOrderSession(false, 0.004, "2026-01-01T11:00:05Z");
    const auto earlier = addOrderSession(true, 0.012, "2026-01-01T11:00:00Z");
    // The test proves something only if ID order and start order disagree, so this is checked
    // first.
    ASSERT_GT(earlier, later);
    cells::Store store;
    connect(store);
    LogViewer viewer(store);
    open(viewer);
    auto* table = viewer.table();
    // Tries both click orders: 1 - first picks the other row, so the rounds click 0 then 1, and 1
    // then 0.
    for (int first : {0, 1}) {
        table->clearSelection();
        click(table, first);
        click(table, 1 - first, Qt::ControlModifier);
        const auto sessions = selectedSessions(table);
        ASSERT_EQ(sessions.size(), 2u);
        EXPECT_EQ(sessions[0]->sessionLogEntry.id, earlier) << "selected first: row " << first;
        EXPECT_EQ(sessions[1]->sessionLogEntry.id, later) << "selected first: row " << first;
    }
    // Uses the two rows still selected from the last round.
    SessionCompareDialog* dialog = compareSelectedSessions(table);
    ASSERT_TRUE(dialog);
    SessionCompareView* view = dialog->view();
    ASSERT_TRUE(view->comparison());
    EXPECT_EQ(view->comparison()->first.id, earlier);
    // The older one had the repeated item lookups: they are gone in the newer one.
    EXPECT_EQ(view->queriesView()->model()->index(1, ShapeComparisonModel::change).data().toString(),
              QStringLiteral("gone, repeated"));

    // The headers show local time, so the expected text is converted from UTC as well and holds in
    // any time zone.
    auto local = [](const char* utc) {
        return QDateTime::fromString(QString::fromLatin1(utc), Qt::ISODate).toLocalTime().toString(QStringLiteral("HH:mm:ss"));
    };
    const QString firstLabel = QString::number(earlier) + QStringLiteral(" · ") + local("2026-01-01T11:00:00Z");
    const QString secondLabel = QString::number(later) + QStringLiteral(" · ") + local("2026-01-01T11:00:05Z");
    for (QTableView* side : {view->sessionsView(), view->queriesView(), view->logsView(), view->errorsView()}) {
        // The sessions table has a leading column before its sides, so they start at 1 there and
        // at 0 in the other views.
        const int offset = side == view->sessionsView() ? 1 : 0;
        EXPECT_EQ(side->model()->headerData(offset, Qt::Horizontal).toString(), firstLabel) << side->accessibleName().toStdString();
        EXPECT_EQ(side->model()->headerData(offset + 1, Qt::Horizontal).toString(), secondLabel)
            << side->accessibleName().toStdString();
    }
    dialog->close();
    QApplication::processEvents();
}

// A different endpoint or method does not prevent a comparison; the dialog still opens and
// explains the mismatch.
TEST_F(SessionCompareTest, SessionsOfDifferentCallsCompareWithANote) {
    addSession("greeting", "hello");
    addOrderSession(false);
    cells::Store store;
    connect(store);
    LogViewer viewer(store);
    open(viewer);
    click(viewer.table(), 0);
    click(viewer.table(), 1, Qt::ControlModifier);
    SessionCompareDialog* dialog = compareSelectedSessions(viewer.table());
    ASSERT_TRUE(dialog);
    // isHidden() asks whether the label itself was hidden, regardless of whether its window is on
    // screen yet.
    EXPECT_FALSE(dialog->view()->noteLabel()->isHidden());
    // The calls are named in side order: the greeting session was added first, so it leads.
    EXPECT_EQ(dialog->view()->noteLabel()->text(),
              QStringLiteral("Note: The sessions are of different calls (greeting.hello and orders.getOrder): "
                             "differences are to be expected."));
    dialog->close();
}

TEST(SessionComparisonModels, FollowTheComparisonThroughTheTester) {
    ShapeComparisonModel shapes;
    LogComparisonModel logs;
    ErrorComparisonModel errors;
    ComparisonSummaryModel summary;
    // The testers are attached while the models are empty, so they observe the first fill, the
    // refill and the clearing.
    QAbstractItemModelTester t1(&shapes), t2(&logs), t3(&errors), t4(&summary);

    // The sides share nothing: the error and the log entry are only in a, the query only in b.
    // Each of the three lists therefore has exactly one row.
    SessionLogInfo a, b;
    a.sessionLogEntry.error = "StateError: a";
    QueryLogEntry q;
    q.query = "SELECT 1";
    b.queries = {q};
    LogEntry log;
    log.message = "only first";
    a.logs = {log};
    // One immutable comparison is shared by all four models.
    const auto comparison =
        std::make_shared<const session_report::SessionComparison>(session_report::compareSessions(a, b));
    // The second round replaces the contents of models that are already filled, a different path
    // from filling empty ones.
    for (int round = 0; round < 2; ++round) {
        shapes.setComparison(comparison);
        logs.setComparison(comparison);
        errors.setComparison(comparison);
        summary.setComparison(comparison);
    }
    EXPECT_EQ(shapes.rowCount(), 1);
    EXPECT_EQ(logs.rowCount(), 1);
    EXPECT_EQ(errors.rowCount(), 1);
    // An error of the session itself is listed with the prefix "Session: ".
    EXPECT_EQ(errors.index(0, 0).data().toString(), QStringLiteral("Session: StateError: a"));
    EXPECT_EQ(errors.index(0, 1).data(CompareMarkRole).toInt(), static_cast<int>(CompareMark::missing));
    EXPECT_EQ(summary.rowCount(), 7);
    EXPECT_EQ(summary.index(6, 1).data().toString(), QStringLiteral("failed"));
    // The row is flagged as differing because a has an error and b has none.
    EXPECT_TRUE(summary.index(6, 0).data(DiffersRole).toBool());

    // A null comparison empties the models. Row counts are not negative, so a sum of 0 means each
    // one is empty.
    shapes.setComparison(nullptr);
    logs.setComparison(nullptr);
    errors.setComparison(nullptr);
    summary.setComparison(nullptr);
    EXPECT_EQ(shapes.rowCount() + logs.rowCount() + errors.rowCount() + summary.rowCount(), 0);
}

// Text cells are painted by the delegate itself (many rows repaint): they look as the style paints
// them, right-aligned counts, elided long texts and empty cells alike.
TEST(CompareCellDelegate, PaintsTextCellsAsTheStyleDoes) {
    SessionLogInfo a;
    for (int k = 0; k < 3; ++k) {
        QueryLogEntry q;
        q.query = "SELECT * FROM t" + std::to_string(k) + " WHERE id = 1";
        q.duration = 0.002 * (k + 1);
        a.queries.push_back(q);
        LogEntry log;
        log.logLevel = LogLevel::info;
        // 300 characters cannot fit a column 120 pixels wide, so the middle entry forces an elided
        // text.
        log.message = k == 1 ? std::string(300, 'x') : "Loaded item " + std::to_string(k);
        a.logs.push_back(log);
    }
    const SessionLogInfo b = a; // identical: no cell is tinted
    const auto comparison =
        std::make_shared<const session_report::SessionComparison>(session_report::compareSessions(a, b));
    ShapeComparisonModel shapes;
    LogComparisonModel logs;
    shapes.setComparison(comparison);
    logs.setComparison(comparison);
    // The casts give the list one element type, since the two models are of different classes.
    for (QAbstractItemModel* model : {static_cast<QAbstractItemModel*>(&shapes), static_cast<QAbstractItemModel*>(&logs)}) {
        // Builds a new view for each delegate with identical settings, so the delegate is the only
        // difference between two images. A view does not own its delegate, which is why local ones
        // can be passed.
        auto paint = [&](QAbstractItemDelegate* delegate) {
            QTableView view;
            view.setModel(model);
            view.setItemDelegate(delegate);
            // With wrapping on, a long text could break into lines instead of being elided.
            view.setWordWrap(false);
            view.setShowGrid(false);
            view.setTextElideMode(Qt::ElideRight);
            // Keeps a focus frame out of the images.
            view.setFocusPolicy(Qt::NoFocus);
            view.resize(500, 200);
            for (int column = 0; column < model->columnCount(); ++column)
                view.setColumnWidth(column, 120);
            view.show();
            // Grabs the viewport alone, so headers and scroll bars play no part.
            return view.viewport()->grab().toImage();
        };
        QStyledItemDelegate plain;
        CompareCellDelegate compare(false);
        // The images are compared as a whole; the class name tells which model failed.
        EXPECT_EQ(paint(&compare), paint(&plain)) << model->metaObject()->className();
    }
}

} // namespace
} // namespace quorvane::app::testing
