/*
 * Exercises the session log user interface at two levels. The filter panel and viewer tests run
 * against the fixture's server: sessions are added there, a store is connected to it, and clicks
 * on the widgets change providers in that store, which lead to a new query and new table rows. The
 * other tests build a table, an inspector or a text helper directly from handmade data and check
 * widths, pixels, dialogs and line breaks. Results from the server arrive asynchronously, so those
 * tests wait for a state before they read rows, while provider values are read straight after a
 * click.
 */
#include "logs_fixture.h"
#include "widgets/shell_fixture.h"

#include "app/business/session_log.h"
#include "app/models/log_entry_list_model.h"
#include "app/models/session_log_table_model.h"
#include "app/widgets/logs/list_property_row.h"
#include "app/widgets/logs/log_entry_list_prop.h"
#include "app/widgets/common/log_level_icon.h"
#include "app/widgets/logs/log_tiles.h"
#include "app/widgets/logs/log_viewer.h"
#include "app/widgets/logs/query_status_label.h"
#include "app/widgets/logs/session_log_filter_panel.h"
#include "app/widgets/common/containers.h"
#include "app/widgets/exceptions/exception_property.h"
#include "app/widgets/pages/error_page.h"
#include "app/widgets/logs/session_log_properties.h"
#include "app/widgets/logs/session_log_table.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

namespace quorvane::app::testing {
namespace {

using namespace session_log_filter;
using service_client::LogEntry;
using service_client::LogLevel;
using service_client::MessageLogEntry;
using service_client::QueryLogEntry;

// Returns the texts in display order, so a comparison with a list checks the order and the absence
// of extra entries as well as the content.
QStringList items(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// Picks an item the way a user does with the keyboard, so that the drop-down reports a choice.
void choose(QComboBox* box, const QString& text) {
    const int target = box->findText(text);
    // A fatal assertion in a helper leaves only the helper. After a missing text the calling test
    // goes on with the old choice, and its later expectations fail too.
    ASSERT_GE(target, 0) << text.toStdString();
    box->setFocus();
    // The keys are sent until the index matches, so the loops rely on each key press moving the
    // current item by one. At most one of the two loops runs.
    while (box->currentIndex() < target)
        QTest::keyClick(box, Qt::Key_Down);
    while (box->currentIndex() > target)
        QTest::keyClick(box, Qt::Key_Up);
}

// Adds nothing to the fixture; it only gives these tests a suite name of their own while they
// share the server set-up.
class FilterPanelTest : public LogsFixture {};

TEST_F(FilterPanelTest, DropDownsFollowTheProtocolAndTheRules) {
    cells::Store store;
    connect(store);
    SessionLogFilterPanel panel(store);
    panel.resize(panel.sizeHint()); // room for every control at its own width
    panel.show();
    // Before the protocol arrives only "Any" is offered.
    EXPECT_EQ(items(panel.endpointBox()), QStringList{"Any"});
    // More than one item means that the protocol has been received and the endpoints were added
    // after "Any".
    ASSERT_TRUE(waitFor([&] { return panel.endpointBox()->count() > 1; }));
    EXPECT_EQ(items(panel.endpointBox()), (QStringList{"Any", "greeting", "inventory", "orders", "chat"}));
    EXPECT_EQ(items(panel.methodBox()), QStringList{"Any"});
    // With nothing chosen there is no filter at all, rather than a filter with empty fields.
    EXPECT_EQ(store.read(sessionLogFilterProvider), std::nullopt);
    EXPECT_EQ(panel.endpointBox()->width(), 150);

    choose(panel.endpointBox(), QStringLiteral("orders"));
    EXPECT_EQ(store.read(endpointProvider), QStringLiteral("orders"));
    EXPECT_EQ(items(panel.methodBox()), (QStringList{"Any", "placeOrder", "getOrder", "listOrders", "cancelOrder"}));
    choose(panel.methodBox(), QStringLiteral("getOrder"));
    EXPECT_EQ(store.read(methodProvider), QStringLiteral("getOrder"));
    // The arrow dereferences the optional filter, which holds a value here because an endpoint and
    // a method are set.
    EXPECT_EQ(store.read(sessionLogFilterProvider)->method, "getOrder");

    // Another endpoint resets the method to "Any".
    choose(panel.endpointBox(), QStringLiteral("inventory"));
    // The provider holds an empty string for "Any"; the word itself exists only in the drop-down.
    // Without this reset the filter would still ask for "getOrder" at an endpoint that was chosen
    // afterwards.
    EXPECT_EQ(store.read(methodProvider), QString());
    EXPECT_EQ(panel.methodBox()->currentText(), QStringLiteral("Any"));
    // "Any" and the four methods of "inventory".
    EXPECT_EQ(items(panel.methodBox()).size(), 5);
    // "Any" as endpoint leaves only "Any" for the method.
    choose(panel.endpointBox(), QStringLiteral("Any"));
    EXPECT_EQ(items(panel.methodBox()), QStringList{"Any"});
    // Clearing the endpoint brings back the state without a filter, since the method was reset
    // along with it.
    EXPECT_EQ(store.read(sessionLogFilterProvider), std::nullopt);
}

TEST_F(FilterPanelTest, OpenDisablesSlowAndErrorButKeepsTheirMarks) {
    cells::Store store;
    connect(store);
    SessionLogFilterPanel panel(store);
    // No wait for the protocol is needed here: the three check boxes work without the endpoint
    // list.
    panel.show();
    // A check box reacts only on its indicator and label, and the widget can be wider than both.
    // The click therefore goes to the left edge at half height instead of the default centre.
    QTest::mouseClick(panel.slowBox(), Qt::LeftButton, {}, QPoint(4, panel.slowBox()->height() / 2));
    QTest::mouseClick(panel.errorBox(), Qt::LeftButton, {}, QPoint(4, panel.errorBox()->height() / 2));
    EXPECT_TRUE(store.read(slowProvider));
    EXPECT_TRUE(store.read(sessionLogFilterProvider)->error);
    QTest::mouseClick(panel.openBox(), Qt::LeftButton, {}, QPoint(4, panel.openBox()->height() / 2));
    EXPECT_FALSE(panel.slowBox()->isEnabled());
    EXPECT_FALSE(panel.errorBox()->isEnabled());
    EXPECT_TRUE(panel.slowBox()->isChecked());
    EXPECT_TRUE(panel.errorBox()->isChecked());
    // The marks on the boxes and the filter differ on purpose: the boxes stay checked, but while
    // "Open" is set the filter leaves out slow and error.
    auto filter = store.read(sessionLogFilterProvider);
    EXPECT_TRUE(filter->open);
    EXPECT_FALSE(filter->slow);
    EXPECT_FALSE(filter->error);
    QTest::mouseClick(panel.openBox(), Qt::LeftButton, {}, QPoint(4, panel.openBox()->height() / 2));
    EXPECT_TRUE(panel.slowBox()->isEnabled());
    // Slow returns to the filter without another click, because its mark was kept while the box
    // was disabled.
    EXPECT_TRUE(store.read(sessionLogFilterProvider)->slow);
}

TEST_F(FilterPanelTest, AnEndpointUnknownToTheProtocolKeepsOnlyAnyForMethods) {
    cells::Store store;
    connect(store);
    // Set before the panel is built, so the panel has to take over a value that is already in the
    // store instead of starting at "Any".
    store.set(endpointProvider, QStringLiteral("billing")); // say, chosen in another project
    SessionLogFilterPanel panel(store);
    // "Any" and the preset "billing" could make two items on their own, so only a third one shows
    // that the protocol's endpoints have arrived.
    ASSERT_TRUE(waitFor([&] { return panel.endpointBox()->count() > 2; }));
    EXPECT_EQ(panel.endpointBox()->currentText(), QStringLiteral("billing"));
    EXPECT_EQ(items(panel.methodBox()), QStringList{"Any"});
    // The unknown endpoint still takes part in the filter; it is not silently dropped when the
    // protocol does not list it.
    EXPECT_EQ(store.read(sessionLogFilterProvider)->endpoint, "billing");
}

class LogViewerTest : public LogsFixture {};

TEST_F(LogViewerTest, FiltersChangeWhatTheServerReturnsAndTheTableShows) {
    // The four sessions are chosen so that the row count changes with every step below: 4, then 2
    // slow ones, 1 slow in "orders", 0 open, 2 in "orders", 1 failed. Two equal counts in a row
    // would let a wait succeed on the old rows.
    addSession("greeting", "hello");
    addSession("orders", "placeOrder", /*slow*/ true);
    addSession("orders", "getOrder", false, /*failed*/ true);
    addSession("inventory", "listItems", true, true);
    cells::Store store;
    connect(store);
    LogViewer viewer(store);
    viewer.resize(1200, 700);
    viewer.show();
    EXPECT_EQ(viewer.showing(), LogViewer::Showing::loading);
    ASSERT_TRUE(waitFor([&] { return viewer.showing() == LogViewer::Showing::loaded; }));
    // The pointer is used through all the reloads below, so the test depends on the table keeping
    // the same model object when a new list comes in.
    auto* model = viewer.table()->sessionModel();
    EXPECT_EQ(model->rowCount(), 4);

    // Reads one column from top to bottom through the model's display data, so the comparisons
    // below also check the sort order.
    auto column = [&](int c) {
        QStringList out;
        for (int r = 0; r < model->rowCount(); ++r)
            out << model->index(r, c).data().toString();
        return out;
    };
    // Slow only.
    QTest::mouseClick(viewer.filterPanel()->slowBox(), Qt::LeftButton, {}, QPoint(4, 8));
    // Right after the click the viewer may still show the former result as loaded. The row count
    // is part of the condition so that the wait ends only with the new one.
    ASSERT_TRUE(waitFor([&] { return viewer.showing() == LogViewer::Showing::loaded && model->rowCount() == 2; }));
    // "inventory" was added after "orders" and stands above it: the newest session comes first.
    EXPECT_EQ(column(SessionLogTableModel::endpoint), (QStringList{"inventory", "orders"}));
    // Slow sessions of "orders".
    ASSERT_TRUE(waitFor([&] { return viewer.filterPanel()->endpointBox()->count() > 1; }));
    choose(viewer.filterPanel()->endpointBox(), QStringLiteral("orders"));
    ASSERT_TRUE(waitFor([&] { return viewer.showing() == LogViewer::Showing::loaded && model->rowCount() == 1; }));
    EXPECT_EQ(column(SessionLogTableModel::method), QStringList{"placeOrder"});
    // "Open" overrides "Slow": no session is open.
    QTest::mouseClick(viewer.filterPanel()->openBox(), Qt::LeftButton, {}, QPoint(4, 8));
    // The "Slow" mark is still set here. It takes no part in the filter as long as "Open" is
    // checked.
    ASSERT_TRUE(waitFor([&] { return viewer.showing() == LogViewer::Showing::loaded && model->rowCount() == 0; }));
    // Back to every "orders" session, failed ones included.
    QTest::mouseClick(viewer.filterPanel()->openBox(), Qt::LeftButton, {}, QPoint(4, 8));
    // "Open" has to be cleared first, because "Slow" is disabled until then and would ignore the
    // click. Between the two clicks the filter is slow sessions of "orders", which gives 1 row, so
    // a count of 2 proves that both clicks took effect.
    QTest::mouseClick(viewer.filterPanel()->slowBox(), Qt::LeftButton, {}, QPoint(4, 8));
    ASSERT_TRUE(waitFor([&] { return viewer.showing() == LogViewer::Showing::loaded && model->rowCount() == 2; }));
    EXPECT_EQ(column(SessionLogTableModel::method), (QStringList{"getOrder", "placeOrder"}));
    QTest::mouseClick(viewer.filterPanel()->errorBox(), Qt::LeftButton, {}, QPoint(4, 8));
    ASSERT_TRUE(waitFor([&] { return viewer.showing() == LogViewer::Showing::loaded && model->rowCount() == 1; }));
    EXPECT_EQ(column(SessionLogTableModel::method), QStringList{"getOrder"});
}

TEST_F(LogViewerTest, SelectingShowsTheSessionAndRefreshClearsIt) {
    // Added first, so it is the older of the two and ends up in row 1, the row that is clicked
    // below.
    const auto id = addSession("orders", "placeOrder");
    addSession("greeting", "hello");
    cells::Store store;
    connect(store);
    LogViewer viewer(store);
    ASSERT_TRUE(showLoaded(viewer));
    EXPECT_TRUE(viewer.properties()->showsNothingSelected());

    auto* table = viewer.table();
    const QRect row1 = table->visualRect(table->model()->index(1, 2));
    // Item views receive mouse events on their viewport, and visualRect uses the viewport's
    // coordinates, so the click is sent there and not to the table itself.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, row1.center());
    ASSERT_FALSE(viewer.properties()->showsNothingSelected());
    EXPECT_EQ(viewer.properties()->valueText(QStringLiteral("Session ID")), QString::number(id));
    EXPECT_EQ(viewer.properties()->valueText(QStringLiteral("Endpoint")), QStringLiteral("orders"));
    EXPECT_EQ(store.read(selectedLogEntryProvider)->sessionLogEntry.method, "placeOrder");

    QTest::mouseClick(viewer.filterPanel()->refreshButton(), Qt::LeftButton);
    // Read without waiting: the refresh click itself clears the selection, before the reloaded
    // list arrives. Otherwise the inspector could go on showing a session that the new list no
    // longer has.
    EXPECT_EQ(store.read(selectedLogEntryProvider), nullptr);
    ASSERT_TRUE(waitFor([&] { return viewer.showing() == LogViewer::Showing::loaded; }));
    EXPECT_TRUE(viewer.properties()->showsNothingSelected());
    EXPECT_FALSE(table->selectionModel()->hasSelection());
}

TEST_F(LogViewerTest, WithoutAProjectShowsTheError) {
    cells::Store store;
    // Only provide() is called, not connect(), so the store has no config and the log provider
    // ends in an error instead of a list.
    provide(store);
    LogViewer viewer(store);
    viewer.show();
    ASSERT_TRUE(waitFor([&] { return viewer.showing() == LogViewer::Showing::error; }));
    // The cast gives null for any other widget, so this checks the kind of view as well as its
    // presence before its children are searched.
    ASSERT_TRUE(qobject_cast<ErrorPage*>(viewer.errorView()));
    EXPECT_EQ(store.read(sessionLogProvider).error().message, QStringLiteral("Config is not set"));
    // The title is found by its text among all labels below the error view, so its position in the
    // layout does not matter.
    bool titled = false;
    for (const auto* label : viewer.errorView()->findChildren<QLabel*>())
        titled = titled || label->text() == QStringLiteral("Some exception happened");
    EXPECT_TRUE(titled);
}

TEST_F(LogViewerTest, AServerThatIsDownShowsTheErrorAndRefreshTriesAgain) {
    addSession("greeting", "hello");
    cells::Store store;
    connect(store);
    // The server goes away only after the store has been connected. The store thus has a config,
    // unlike in the test above, and the error comes from the request itself.
    m_server.reset();
    LogViewer viewer(store);
    viewer.show();
    ASSERT_TRUE(waitFor([&] { return viewer.showing() == LogViewer::Showing::error; }, 30000));
    // The server has to be back before the click, since the refresh sends its request then.
    restartServer();
    QTest::mouseClick(viewer.filterPanel()->refreshButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return viewer.showing() == LogViewer::Showing::loaded; }));
    // The session was added before the server went down, so finding it again shows that the log
    // outlives the server object.
    EXPECT_EQ(viewer.table()->sessionModel()->rowCount(), 1);
}

// ---------------------------------------------------------------------------------------------

SessionLogList tableSessions() {
    // Each call builds a new list, so a second setSessions gets another object with equal content.
    // Row i has the id 10 + i, which lets a test tell from a reported id which row was clicked:
    // row 2 gives 12.
    auto list = std::make_shared<std::vector<SessionLogInfo>>(3);
    for (int i = 0; i < 3; ++i) {
        (*list)[i].sessionLogEntry.id = 10 + i;
        (*list)[i].sessionLogEntry.serverId = "default";
        (*list)[i].sessionLogEntry.endpoint = "orders";
    }
    return list;
}

TEST(SessionLogTable, ColumnsRowsAndClicks) {
    std::vector<std::int64_t> reported;
    // The callback dereferences the optional id, so the sessions passed to this table must have
    // one.
    SessionLogTable table([&](SessionLogInfoPtr s) { reported.push_back(*s->sessionLogEntry.id); });
    // Created while the model is still empty, so that it watches the change from no rows to three.
    // In fatal mode an inconsistent index or signal ends the run at once.
    QAbstractItemModelTester tester(table.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    table.resize(900, 400);
    table.show();
    // An empty list: the header and no rows.
    EXPECT_EQ(table.model()->rowCount(), 0);
    EXPECT_FALSE(table.horizontalHeader()->isHidden());

    table.setSessions(tableSessions());
    // With room to spare the columns have their own widths and the last one takes the rest.
    const std::vector<int> initial = {39, 90, 150, 150, 80, 80, 180};
    for (int c = 0; c < 7; ++c)
        EXPECT_EQ(table.columnWidth(c), initial[c]) << c;
    // 769 is the sum of the seven widths above: 39 + 90 + 150 + 150 + 80 + 80 + 180.
    EXPECT_EQ(table.columnWidth(7), table.viewport()->width() - 769);
    EXPECT_EQ(table.rowHeight(0), 24);
    EXPECT_EQ(table.horizontalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    // Resizing clamps to the column's bounds (never narrower than its title); the others make way.
    table.horizontalHeader()->resizeSection(1, 10);
    EXPECT_GE(table.columnWidth(1), 50);
    EXPECT_GE(table.columnWidth(1), table.horizontalHeader()->fontMetrics().horizontalAdvance(QStringLiteral("Session ID")));
    // Shows that the drag to 10 did shrink the column from its initial 90, and was not merely
    // refused.
    EXPECT_LT(table.columnWidth(1), 90);
    table.horizontalHeader()->resizeSection(2, 1000);
    EXPECT_EQ(table.columnWidth(2), 400);
    // However the columns are resized, together they still fill the view exactly: what one gains
    // or loses is balanced by the others.
    EXPECT_EQ(table.horizontalHeader()->length(), table.viewport()->width());

    const QPoint row2 = table.visualRect(table.model()->index(2, 3)).center();
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, row2);
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, row2);
    // The second click hits a row that is already selected and must be reported again. More than
    // two reports are allowed; the last two must name row 2, which has the id 12.
    ASSERT_GE(reported.size(), 2u);
    EXPECT_EQ(reported.back(), 12);
    EXPECT_EQ(reported[reported.size() - 2], 12);
    EXPECT_EQ(table.selectionModel()->selectedRows().size(), 1);

    // A new list starts without a selection and with the initial widths.
    table.setSessions(tableSessions());
    EXPECT_FALSE(table.selectionModel()->hasSelection());
    EXPECT_EQ(table.columnWidth(2), 150);
}

// The sum of the column widths, and whether each lies within its bounds.
int columnsLength(const SessionLogTable& table) {
    // The callers compare the sum with the viewport's width: equal means that the columns fill the
    // view, more means that the table has to scroll.
    int sum = 0;
    for (int c = 0; c < 8; ++c)
        sum += table.columnWidth(c);
    return sum;
}

TEST(SessionLogTable, ColumnsShrinkToTheViewBeforeItScrolls) {
    SessionLogTable table([](SessionLogInfoPtr) {});
    table.resize(1200, 300);
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    table.setSessions(tableSessions());
    const auto& bounds = sessionLogColumnWidths();
    // The last value is the server column, which has no fixed upper limit in the loop below
    // because it takes the room left over.
    const std::vector<int> initial = {39, 90, 150, 150, 80, 80, 180, 80};

    struct Case {
        const char* name;
        int width;
        bool scrolls;
    };
    for (const Case& c : {Case{"wide", 1200, false}, Case{"the default window's table", 790, false},
                          Case{"narrow", 600, false}, Case{"narrower than every minimum", 300, true}}) {
        table.resize(c.width, 300);
        // The new widths may be applied by queued events after the resize, so these are delivered
        // before anything is measured.
        deliverQueuedEvents();
        const int available = table.viewport()->width();
        for (int col = 0; col < 8; ++col) {
            // Column widths are whole pixels, so the minimum is rounded before the comparison.
            EXPECT_GE(table.columnWidth(col), std::lround(bounds[col].minimum)) << c.name << " column " << col;
            // The server column is left out: in the wide case the other seven take at most 769 and
            // it receives all the rest.
            if (col < 7) {
                EXPECT_LE(table.columnWidth(col), initial[col]) << c.name << " column " << col;
            }
        }
        if (c.scrolls) {
            // Below the sum of the minimums the columns stop shrinking, so they extend past the
            // view and the scroll bar gets a range.
            EXPECT_GT(columnsLength(table), available) << c.name;
            EXPECT_GT(table.horizontalScrollBar()->maximum(), 0) << c.name;
        } else {
            EXPECT_EQ(columnsLength(table), available) << c.name;
            EXPECT_EQ(table.horizontalScrollBar()->maximum(), 0) << c.name;
        }
    }

    // At the default window's width every column gives way in proportion to its room above its
    // minimum: the wide time column more than the narrow duration column; the server column stays
    // readable.
    table.resize(790, 300);
    deliverQueuedEvents();
    // The initial widths add up to 849, so in a table 790 wide at least 59 pixels have to be given
    // up. These two values are the shares of the time and duration columns.
    const int timeLoss = 180 - table.columnWidth(SessionLogTableModel::time);
    const int durationLoss = 80 - table.columnWidth(SessionLogTableModel::duration);
    EXPECT_GT(timeLoss, 2 * durationLoss);
    EXPECT_GE(table.columnWidth(SessionLogTableModel::server), 70);
    saveShots(&table, QStringLiteral("session-table-790"));

    // Dragging the endpoint column's edge wider takes room from the others, not from the view.
    QHeaderView* header = table.horizontalHeader();
    const int endpoint = SessionLogTableModel::endpoint;
    const int before = table.columnWidth(endpoint);
    // The last pixel inside the section, close enough to its border for the header to start a
    // resize instead of a click on the title.
    const QPoint edge(header->sectionViewportPosition(endpoint) + before - 1, header->height() / 2);
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, edge);
    // The pointer moves in steps of 5 up to 40, as in a real drag, so the widths are redistributed
    // several times and rounding in the steps must not add up to an error in the final width.
    for (int dx = 5; dx <= 40; dx += 5)
        QTest::mouseMove(header->viewport(), edge + QPoint(dx, 0));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, edge + QPoint(40, 0));
    deliverQueuedEvents();
    EXPECT_EQ(table.columnWidth(endpoint), before + 40);
    EXPECT_EQ(columnsLength(table), table.viewport()->width());

    // Room again: the dragged width stays and the last column takes what is left.
    table.resize(1400, 300);
    deliverQueuedEvents();
    EXPECT_EQ(table.columnWidth(endpoint), before + 40);
    EXPECT_EQ(columnsLength(table), table.viewport()->width());
}

TEST(SessionLogTable, TextCellsHaveAnInnerMarginOfEightUnits) {
    // The theme is fixed because the search below depends on the contrast between text and
    // background.
    applyTheme(Brightness::light);
    SessionLogTable table([](SessionLogInfoPtr) {});
    table.resize(1200, 300);
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    table.setSessions(tableSessions());
    deliverQueuedEvents();
    const QImage image = table.viewport()->grab().toImage();
    for (int column : {int(SessionLogTableModel::sessionId), int(SessionLogTableModel::endpoint),
                       int(SessionLogTableModel::server)}) {
        const QRect cell = table.visualRect(table.model()->index(0, column));
        // The background is sampled one pixel inside the cell's corner, where the margin keeps the
        // text away.
        const QColor ground = image.pixelColor(cell.left() + 1, cell.top() + 1);
        // -1 means that no text was found yet. Columns of pixels are scanned from the left and the
        // outer loop ends on the first hit, so the result is the leftmost pixel of the text.
        int firstInk = -1;
        for (int x = cell.left(); x <= cell.right() && firstInk < 0; ++x)
            for (int y = cell.top(); y <= cell.bottom(); ++y) {
                // The cell is measured in widget coordinates while the image may have more pixels
                // per unit, hence the scaling.
                const QColor c = image.pixelColor(x * image.devicePixelRatio(), y * image.devicePixelRatio());
                // The threshold skips faint edge pixels from smoothing, which would make the text
                // seem to start too early.
                if (std::abs(c.lightness() - ground.lightness()) > 60) {
                    firstInk = x;
                    break;
                }
            }
        ASSERT_GE(firstInk, 0) << column;
        EXPECT_GE(firstInk - cell.left(), 8) << column;
        // Two units of tolerance, since a glyph may leave some space of its own before its first
        // dark pixel.
        EXPECT_LE(firstInk - cell.left(), 10) << column;
    }
}

TEST(SessionLogTable, IndicatorMarksAndColours) {
    // The status flags are error, slow and open, in that order. The colour is a function of the
    // accent colours and not a fixed value, so one case can be checked in both themes.
    struct Case {
        const char* name;
        SessionStatus status;
        std::vector<IndicatorMark> marks;
        QColor (*color)(const AccentColors&);
    };
    // Error outranks slow, and slow outranks open. An open session with an error shows only the
    // alert in red, and an open slow one shows no open mark. Open and finished sessions share
    // green and differ only in the mark.
    const std::vector<Case> cases = {
        {"error and slow", {true, true, false}, {IndicatorMark::alert, IndicatorMark::slow},
         [](const AccentColors& c) { return c.red; }},
        {"error only", {true, false, true}, {IndicatorMark::alert}, [](const AccentColors& c) { return c.red; }},
        {"open and slow", {false, true, true}, {IndicatorMark::slow}, [](const AccentColors& c) { return c.orange; }},
        {"open", {false, false, true}, {IndicatorMark::openMark}, [](const AccentColors& c) { return c.green; }},
        {"finished", {false, false, false}, {IndicatorMark::dot}, [](const AccentColors& c) { return c.green; }},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(indicatorMarks(c.status), c.marks) << c.name;
        for (Brightness b : {Brightness::light, Brightness::dark})
            EXPECT_EQ(indicatorColor(b, c.status), c.color(accentColors(b))) << c.name;
    }
    // The two themes really have different reds, so the loop above would notice an indicator that
    // ignored the brightness.
    EXPECT_NE(accentColors(Brightness::light).red, accentColors(Brightness::dark).red);
}

// ---------------------------------------------------------------------------------------------

LogEntry logEntry(std::int64_t order, std::optional<std::int64_t> messageId, std::string text,
                  LogLevel level = LogLevel::info) {
    // An entry without a message id belongs to the session as a whole; with an id it is listed
    // under that message. The session id 7 matches the sessions built in the tests below.
    LogEntry e;
    e.sessionLogId = 7;
    e.messageId = messageId;
    e.order = order;
    e.logLevel = level;
    e.message = std::move(text);
    e.serverId = "default";
    return e;
}

TEST(SessionLogProperties, RowsOfASession) {
    cells::Store store;
    SessionLogProperties panel(store);
    panel.resize(400, 900);
    panel.show();
    EXPECT_EQ(panel.width(), 400);
    EXPECT_TRUE(panel.showsNothingSelected());

    auto session = std::make_shared<SessionLogInfo>();
    session->sessionLogEntry.id = 7;
    session->sessionLogEntry.endpoint = "orders";
    session->sessionLogEntry.method = "placeOrder";
    session->logs = {logEntry(1, std::nullopt, "first"), logEntry(2, std::nullopt, "second")};
    panel.setSession(session);
    EXPECT_FALSE(panel.showsNothingSelected());
    EXPECT_EQ(panel.valueText(QStringLiteral("Session ID")), QStringLiteral("7"));
    EXPECT_EQ(panel.valueText(QStringLiteral("Method")), QStringLiteral("placeOrder"));
    EXPECT_FALSE(panel.showsErrorRow());
    EXPECT_TRUE(panel.logEntries()->row()->showsList());
    // The session has no messages, and entries without a message id are then listed directly.
    EXPECT_EQ(panel.logEntries()->model()->rowCount(), 2);
    EXPECT_FALSE(panel.queriesRow()->showsList());
    EXPECT_EQ(panel.queriesRow()->emptyLabel()->text(), QStringLiteral("No queries were captured for this session."));

    // A copy, so the panel receives a different object and the session it was given before stays
    // unchanged.
    auto failed = std::make_shared<SessionLogInfo>(*session);
    failed->sessionLogEntry.error = "StateError: out of stock";
    failed->sessionLogEntry.stackTrace = "#0 main (file:///srv/lib/server.dart:10:5)";
    failed->logs.clear();
    QueryLogEntry q;
    q.query = "SELECT * FROM orders";
    q.duration = 0.0004;
    failed->queries = {q};
    panel.setSession(failed);
    EXPECT_TRUE(panel.showsErrorRow());
    ASSERT_TRUE(panel.exceptionProperty());
    EXPECT_EQ(panel.exceptionProperty()->errorBox()->text(), QStringLiteral("StateError: out of stock"));
    EXPECT_TRUE(panel.exceptionProperty()->stackTracePanel());
    EXPECT_FALSE(panel.logEntries()->row()->showsList());
    EXPECT_EQ(panel.logEntries()->row()->emptyLabel()->text(),
              QStringLiteral("No log entries were captured for this session."));
    EXPECT_TRUE(panel.queriesRow()->showsList());

    // A null session is a valid argument and takes the panel back to its state without a
    // selection.
    panel.setSession(nullptr);
    EXPECT_TRUE(panel.showsNothingSelected());
}

TEST(SessionLogProperties, TheErrorStandsAtTheInspectorsMarginAndRowsEndInADivider) {
    applyTheme(Brightness::light);
    cells::Store store;
    SessionLogProperties panel(store);
    panel.resize(400, 900);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    auto session = std::make_shared<SessionLogInfo>();
    session->sessionLogEntry.id = 7;
    session->sessionLogEntry.error = "StateError: out of stock";
    session->logs = {logEntry(1, std::nullopt, "first"), logEntry(2, std::nullopt, "second")};
    QueryLogEntry q;
    q.query = "SELECT * FROM orders";
    q.duration = 0.002;
    // The same query twice, because the divider check below looks at two rows in both lists.
    session->queries = {q, q};
    panel.setSession(session);
    deliverQueuedEvents();

    // The error box lines up with the labels of the rows above it: one margin, not two.
    ASSERT_TRUE(panel.exceptionProperty());
    // The box and the label may have different parents, so both positions are mapped to the panel
    // before they are compared.
    const int errorLeft = panel.exceptionProperty()->errorBox()->mapTo(&panel, QPoint()).x();
    QLabel* idLabel = nullptr;
    for (auto* label : panel.findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Session ID"))
            idLabel = label;
    ASSERT_TRUE(idLabel);
    EXPECT_EQ(errorLeft, idLabel->mapTo(&panel, QPoint()).x());

    saveShots(&panel, QStringLiteral("inspector"));

    // Every row of the log entry and query lists ends in a divider line.
    const QColor divider = panel.palette().color(QPalette::Mid);
    for (TileListView* view : {panel.logEntries()->view(), panel.queriesView()}) {
        const QImage image = view->viewport()->grab().toImage();
        for (int row = 0; row < 2; ++row) {
            const QRect rect = view->visualRect(view->model()->index(row, 0));
            // bottom() is the last pixel line that still belongs to the row, so the divider must
            // be drawn inside the tile. The point lies about a quarter of the way across. Row 1 is
            // the last one and needs its line too.
            EXPECT_EQ(image.pixelColor(rect.center().x() / 2, rect.bottom()).rgb(), divider.rgb()) << row;
        }
    }
}

TEST(SessionLogProperties, OnlyRowsThatHaveDetailsOpenADialog) {
    auto session = std::make_shared<SessionLogInfo>();
    MessageLogEntry quiet, failing;
    quiet.sessionLogId = failing.sessionLogId = 7;
    quiet.messageId = 1;
    failing.messageId = 2;
    quiet.endpoint = failing.endpoint = "chat";
    quiet.messageName = "Hello";
    failing.messageName = "Post";
    failing.error = "lost";
    // Expected rows: 0 "Hello", 1 its entry "under hello", 2 "Post", 3 its entry "under post".
    // Once a session has messages, entries are reached only through them, so "nowhere" is left
    // out.
    session->messages = {quiet, failing};
    session->logs = {logEntry(1, 1, "under hello"), logEntry(2, std::nullopt, "nowhere"), logEntry(3, 2, "under post")};
    cells::Store store;
    LogEntryListProp prop(store, 200, true, 3);
    prop.resize(400, 260);
    prop.show();
    prop.setSession(session);
    ASSERT_EQ(prop.model()->rowCount(), 4); // the entry without a message is not listed
    EXPECT_EQ(prop.model()->index(1, 0).data().toString(), QStringLiteral("under hello"));

    // The title of the dialog that a click opened (closing it again), or nothing.
    auto openedTitle = [](int& width) {
        // The click must return while the dialog is still open; a dialog that blocked inside the
        // click would never reach this point. Delivering the events first lets an opening that was
        // queued take place.
        deliverQueuedEvents();
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // The width is left untouched when no dialog is open, so callers set it beforehand.
        if (!dialog)
            return QString();
        const QString title = dialog->windowTitle();
        width = dialog->width();
        // Without closing it, the next call would find this dialog instead of the one its own
        // click opened.
        dialog->reject();
        deliverQueuedEvents();
        return title;
    };
    auto tap = [&](int row) {
        const QRect rect = prop.view()->visualRect(prop.model()->index(row, 0));
        QTest::mouseClick(prop.view()->viewport(), Qt::LeftButton, {}, rect.center());
        int width = 0;
        return openedTitle(width);
    };
    EXPECT_EQ(tap(0), QString());                           // a message without an error
    EXPECT_EQ(tap(1), QStringLiteral("Log Entry Details")); // a log entry
    EXPECT_EQ(tap(2), QStringLiteral("Message Error"));     // a message with an error
    ASSERT_TRUE(prop.expandButton());
    QTest::mouseClick(prop.expandButton(), Qt::LeftButton);
    int width = 0;
    EXPECT_EQ(openedTitle(width), QStringLiteral("Expanded Log Viewer"));
    // The dialog has its own width and does not follow the list, which is 400 wide here.
    EXPECT_EQ(width, 800);
}

TEST(LogTiles, LongMessagesAreCutWithAnEllipsis) {
    const QFontMetricsF metrics(Fonts::forBrightness(Brightness::light).codeStyle.font);
    // The code font is monospaced, so the width of 20 letters holds 20 characters of any text used
    // here.
    const qreal width = metrics.horizontalAdvance(QLatin1Char('M')) * 20;
    const QString longText = QStringLiteral("one\ntwo\nthree\nfour\nfive");
    auto three = wrapMonospaced(longText, metrics, width, 3);
    // Five lines with a limit of three: the third line carries the ellipsis as a sign that more
    // follows. With a limit of 12 all five fit and none is added.
    ASSERT_EQ(three.size(), 3);
    EXPECT_EQ(three[0], QStringLiteral("one"));
    EXPECT_TRUE(three[2].endsWith(QChar(0x2026)));
    EXPECT_EQ(wrapMonospaced(longText, metrics, width, 12).size(), 5);
    EXPECT_FALSE(wrapMonospaced(longText, metrics, width, 12).last().endsWith(QChar(0x2026)));
    // A word longer than the line breaks at the width.
    const auto wrapped = wrapMonospaced(QString(45, QLatin1Char('x')), metrics, width, 12);
    // 45 characters at 20 per line give 20, 20 and 5.
    EXPECT_EQ(wrapped.size(), 3);
    EXPECT_EQ(wrapped[0].size(), 20);
    const auto cut = wrapMonospaced(QString(100, QLatin1Char('x')), metrics, width, 3);
    EXPECT_EQ(cut.size(), 3);
    EXPECT_TRUE(cut[2].endsWith(QChar(0x2026)));
    // The ellipsis takes the place of text instead of being added to a full line; 100 characters
    // would need five lines, and the third would otherwise be one character too wide.
    EXPECT_LE(metrics.horizontalAdvance(cut[2]), width);
}

TEST(LogTiles, TextWrapsAtWordBoundaries) {
    const QFontMetricsF metrics(Fonts::forBrightness(Brightness::light).codeStyle.font);
    const qreal advance = metrics.horizontalAdvance(QLatin1Char('M'));
    // Spaces at a break are dropped, but leading ones stay. Punctuation remains with the text
    // before it: "WHERE id IN (1," has 15 characters, and "2," would make 17 where 16 fit. A word
    // too long for a line starts on a new one and is then cut at the width, so 30 letters after
    // "hello" become 20 and 10.
    const struct {
        QString text;
        int columns;
        QStringList lines;
    } cases[] = {
        {QStringLiteral("the payment provider answered with status 502"), 20,
         {QStringLiteral("the payment provider"), QStringLiteral("answered with status"), QStringLiteral("502")}},
        {QStringLiteral("aaaa bbbb"), 4, {QStringLiteral("aaaa"), QStringLiteral("bbbb")}},
        {QStringLiteral("a.very.long.dotted.path.name"), 20,
         {QStringLiteral("a.very.long.dotted."), QStringLiteral("path.name")}},
        {QStringLiteral("SELECT count(distinct userName) FROM users"), 20,
         {QStringLiteral("SELECT count("), QStringLiteral("distinct userName)"), QStringLiteral("FROM users")}},
        {QStringLiteral("WHERE id IN (1,2,3,4,5,6,7,8,9)"), 16,
         {QStringLiteral("WHERE id IN (1,"), QStringLiteral("2,3,4,5,6,7,8,9)")}},
        {QStringLiteral("hello ") + QString(30, u'x'), 20,
         {QStringLiteral("hello"), QString(20, u'x'), QString(10, u'x')}},
        {QStringLiteral("  indented text stays"), 30, {QStringLiteral("  indented text stays")}},
    };
    // Half a character of slack keeps a line of exactly the given length, such as "the payment
    // provider" with 20, from failing on rounding, yet leaves no room for one more character.
    for (const auto& c : cases)
        EXPECT_EQ(wrapMonospaced(c.text, metrics, advance * (c.columns + 0.5), 12), c.lines) << c.text.toStdString();
}

TEST(LogTiles, QueryBadgeAndLevelBadge) {
    struct Case {
        double seconds;
        const char* text;
    };
    // Seconds are shown as whole milliseconds, with halves rounded up: 0.0005 s is 0.5 ms and
    // becomes 1, 0.0125 s is 12.5 ms and becomes 13, while 0.4 ms becomes 0. Long times are not
    // converted to seconds.
    for (const Case& c : {Case{0.0004, "0 ms"}, Case{1.2, "1200 ms"}, Case{0.0005, "1 ms"}, Case{0.0125, "13 ms"}})
        EXPECT_EQ(queryDurationText(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
    // The position in the list is the level number passed to both functions. The leading ff of the
    // colours is the alpha value, which rgba() includes in the comparison.
    const std::vector<std::pair<QRgb, char>> levels = {
        {0xff757575, 'D'}, {0xff1976d2, 'I'}, {0xffbd5200, 'W'}, {0xffd32f2f, 'E'}, {0xffb71c1c, 'F'}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(logLevelColor(i).rgba(), levels[i].first) << i;
        EXPECT_EQ(logLevelLetter(i), QLatin1Char(levels[i].second)) << i;
    }
    // The badge paints its colour whatever the theme.
    LogLevelIcon icon(2);
    const QImage image = icon.grab().toImage();
    // A pixel near the corner shows the badge's ground, away from the letter in the middle. Level
    // 2 is the "W" entry of the list above.
    EXPECT_EQ(image.pixelColor(1, 1).rgb(), QColor(0xbd5200).rgb());
}

} // namespace
} // namespace quorvane::app::testing
