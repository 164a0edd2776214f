/*
 * Drives the sessions page against a running demo server. A test puts sessions straight into the
 * server's store, opens a page on a new cell store, and then types, clicks or ticks as a user or
 * the timer would. Outcomes are read from the table's model, from the selected entry in the store
 * and from the inspector, which have to agree. Loads and searches finish later, so most results
 * are waited for. The server sends the newest session first, so expected rows run opposite to the
 * order of the add calls.
 */
#include "logs_fixture.h"

#include "app/business/desktop_habits.h"
#include "app/business/live_tail.h"
#include "app/business/session_log.h"
#include "app/business/session_search.h"
#include "app/models/log_entry_list_model.h"
#include "app/models/session_filter_proxy_model.h"
#include "app/models/session_log_table_model.h"
#include "app/widgets/logs/live_tail_toggle.h"
#include "app/widgets/logs/log_entry_dialogs.h"
#include "app/widgets/logs/log_entry_list_prop.h"
#include "app/widgets/logs/log_tiles.h"
#include "app/widgets/logs/log_viewer.h"
#include "app/widgets/logs/search_field.h"
#include "app/widgets/exceptions/exception_property.h"
#include "app/widgets/logs/search_highlight.h"
#include "app/widgets/logs/session_context_menus.h"
#include "app/widgets/logs/session_log_filter_panel.h"
#include "app/widgets/logs/session_log_properties.h"
#include "app/widgets/logs/session_log_table.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDialog>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QSplitter>

namespace quorvane::app::testing {
namespace {

using service_client::LogEntry;
using service_client::QueryLogEntry;

// Simulation stays off here, so the table holds just the sessions a test adds and row counts can
// be compared exactly.
class SessionsPageTest : public LogsFixture {
protected:
    // A finished session with log entries and queries.
    std::int64_t addRichSession(const std::string& endpoint, const std::vector<std::string>& logs,
                                const std::vector<std::string>& queries, double duration = 0.05) {
        service_client::SessionLogInfo info;
        info.sessionLogEntry.serverId = "default";
        info.sessionLogEntry.endpoint = endpoint;
        info.sessionLogEntry.method = "call";
        info.sessionLogEntry.duration = duration;
        // The entry carries its query count in a field of its own, so it has to be set to match
        // the list.
        info.sessionLogEntry.numQueries = static_cast<std::int64_t>(queries.size());
        info.sessionLogEntry.isOpen = false;
        // One counter runs through the logs and then the queries: two logs and one query get the
        // orders 0, 1 and 2.
        std::int64_t order = 0;
        for (const auto& text : logs) {
            LogEntry log;
            log.serverId = "default";
            log.message = text;
            log.order = order++;
            info.logs.push_back(log);
        }
        for (const auto& text : queries) {
            QueryLogEntry query;
            query.serverId = "default";
            query.query = text;
            query.order = order++;
            info.queries.push_back(query);
        }
        return m_server->store().addSession(info);
    }


    // Gives the display texts from top to bottom as the model has them now, so on the table's
    // model it reflects both filter and sort.
    static QStringList column(const QAbstractItemModel* model, int column) {
        QStringList values;
        for (int row = 0; row < model->rowCount(); ++row)
            values << model->index(row, column).data().toString();
        return values;
    }

    // Replaces the text and commits it, which skips the typing pause. An empty text therefore
    // clears the search at once.
    static void search(LogViewer& viewer, const QString& text) {
        SearchField* field = viewer.filterPanel()->searchField();
        field->clear();
        QTest::keyClicks(field, text);
        field->commit();
    }

    // The row counts shown rows, after filter and sort. Nothing scrolls here, so the row must
    // already be in the visible part for the click to land.
    static void clickRow(SessionLogTable* table, int row) {
        const QRect cell = table->visualRect(table->model()->index(row, SessionLogTableModel::endpoint));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    }
};

// The sessions hold the searched words in different places: endpoint, log message, query text and
// error text.
TEST_F(SessionsPageTest, SearchNarrowsTheTableAndMarksTheMatchingEntries) {
    addRichSession("orders", {"Checking basket", "Reserved 3 items"}, {"SELECT * FROM stock WHERE id = 4"});
    addRichSession("inventory", {"Counting shelves"}, {"UPDATE stock SET count = 2", "SELECT 1"});
    addSession("greeting", "hello", false, true); // error "StateError: out of stock"
    addRichSession("chat", {"Hello there"}, {});
    cells::Store store;
    connect(store);
    auto viewer = showViewer(store);
    auto* table = viewer->table();
    // Watches the model's signals and indexes for consistency through each filter change below.
    QAbstractItemModelTester tester(table->model());
    ASSERT_EQ(table->model()->rowCount(), 4);

    struct Case {
        const char* text;
        QStringList endpoints; // newest first, as the server sends them
    };
    // STOCK finds greeting through its error and the other two through their SQL, whatever the
    // case of the letters. CHAT finds a session by its endpoint alone.
    const std::vector<Case> cases = {
        {"STOCK", {"greeting", "inventory", "orders"}},
        {"basket", {"orders"}},
        {"shelves", {"inventory"}},
        {"state", {"greeting"}},
        {"CHAT", {"chat"}},
        {"no such text", {}},
        {"", {"chat", "greeting", "inventory", "orders"}},
    };
    for (const auto& c : cases) {
        search(*viewer, QString::fromUtf8(c.text));
        // The wait compares the whole list, because a row count would not tell one case from the
        // next: basket, shelves, state and CHAT each leave one row.
        ASSERT_TRUE(waitFor([&] { return column(table->model(), SessionLogTableModel::endpoint) == c.endpoints; }))
            << c.text << ": " << column(table->model(), SessionLogTableModel::endpoint).join(u',').toStdString();
    }

    // The inspector marks the entries holding the text.
    search(*viewer, QStringLiteral("stock"));
    ASSERT_TRUE(waitFor([&] { return table->model()->rowCount() == 3; }));
    clickRow(table, 1); // inventory
    auto* highlighter = viewer->properties()->searchHighlighter();
    EXPECT_EQ(viewer->properties()->valueText(QStringLiteral("Endpoint")), QStringLiteral("inventory"));
    // Hits are positions in the session's own lists. Only the UPDATE at position 0 names stock;
    // SELECT 1 at position 1 does not.
    EXPECT_EQ(highlighter->hits().queries, std::vector<std::size_t>{0});
    EXPECT_TRUE(highlighter->marksQueryRow(0));
    EXPECT_FALSE(highlighter->marksQueryRow(1));
    EXPECT_FALSE(highlighter->marksLogRow(0));
    // Another text re-marks the same session; clearing marks nothing.
    search(*viewer, QStringLiteral("shelves"));
    // There is no wait after the search, so the marks must be renewed within the commit itself.
    EXPECT_TRUE(highlighter->marksLogRow(0));
    EXPECT_FALSE(highlighter->marksQueryRow(0));
    search(*viewer, QString());
    EXPECT_FALSE(highlighter->marksLogRow(0));
    // The selection outlived the filtering and its row is highlighted again once shown.
    ASSERT_TRUE(waitFor([&] { return table->model()->rowCount() == 4; }));
    // Inventory was row 1 among the three results and is row 2 among all four, so its row is taken
    // from the current index.
    EXPECT_EQ(table->sessionAtRow(table->currentIndex().row())->sessionLogEntry.endpoint, "inventory");
}

TEST_F(SessionsPageTest, ALargeListIsIndexedOnAWorkerAndStillFilters) {
    // Over the size indexed in place: the index is built off the UI thread.
    const std::string bulk(120 * 1024, 'x');
    // Each session carries 122,880 filler characters, about 360 KB for the three. This needle
    // comes after the filler, so it is found only if the whole message is indexed.
    addRichSession("orders", {bulk + " needle-one"}, {});
    addRichSession("inventory", {bulk}, {"SELECT needle-two"});
    addRichSession("chat", {bulk}, {});
    cells::Store store;
    connect(store);
    // The text is set before the page exists, so the page must take up a search already in force
    // and show it in its field.
    store.set(sessionSearchTextProvider, QStringLiteral("NEEDLE"));
    auto viewer = showViewer(store);
    auto* table = viewer->table();
    // The third session has the filler but no needle, so two of the three remain.
    ASSERT_TRUE(waitFor([&] { return table->model()->rowCount() == 2; }));
    EXPECT_EQ(column(table->model(), SessionLogTableModel::endpoint), (QStringList{"inventory", "orders"}));
    EXPECT_EQ(viewer->filterPanel()->searchField()->text(), QStringLiteral("NEEDLE"));
}

TEST_F(SessionsPageTest, TypingWaitsForAPauseAndUpDownMoveThroughTheResults) {
    addRichSession("orders", {"a"}, {});
    addRichSession("orders", {"b"}, {});
    addRichSession("greeting", {"c"}, {});
    cells::Store store;
    connect(store);
    auto viewer = showViewer(store);
    SearchField* field = viewer->filterPanel()->searchField();
    field->setFocus();
    // The keys are sent without a commit here, because the pause itself is under test.
    QTest::keyClicks(field, QStringLiteral("ord"));
    // Nothing is searched while the user is still typing.
    EXPECT_TRUE(field->hasPendingText());
    EXPECT_EQ(store.read(sessionSearchTextProvider), QString());
    // The text reaches the store by itself once the pause has run out; the table follows in a
    // separate wait.
    ASSERT_TRUE(waitFor([&] { return store.read(sessionSearchTextProvider) == QStringLiteral("ord"); }, 3000));
    ASSERT_TRUE(waitFor([&] { return viewer->table()->model()->rowCount() == 2; }));

    // Down from the field selects the first result and the inspector follows; focus stays.
    QTest::keyClick(field, Qt::Key_Down);
    ASSERT_TRUE(store.read(selectedLogEntryProvider));
    // Remembered by id, so that going down and back up is checked against the session and not
    // against a row number.
    const auto first = store.read(selectedLogEntryProvider)->sessionLogEntry.id;
    QTest::keyClick(field, Qt::Key_Down);
    // Two sessions match, so the second Down must reach the other one.
    EXPECT_NE(store.read(selectedLogEntryProvider)->sessionLogEntry.id, first);
    EXPECT_EQ(store.read(selectedLogEntryProvider)->sessionLogEntry.endpoint, "orders");
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(store.read(selectedLogEntryProvider)->sessionLogEntry.id, first);
    EXPECT_EQ(viewer->properties()->valueText(QStringLiteral("Session ID")), QString::number(*first));

    // Escape empties the field and shows every session again.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(field->text().isEmpty());
    // Escape empties the stored text at once, with no typing pause. Only the refilled table is
    // waited for.
    EXPECT_EQ(store.read(sessionSearchTextProvider), QString());
    ASSERT_TRUE(waitFor([&] { return viewer->table()->model()->rowCount() == 3; }));
}

TEST_F(SessionsPageTest, HeaderClicksSortAscendingDescendingThenServerOrder) {
    // Names, durations and ids each give a different order from the server's, and each step below
    // expects another order than the step before it, so a click without effect fails.
    addRichSession("b-orders", {}, {}, 0.5);
    addRichSession("a-chat", {}, {}, 2.0);
    addRichSession("c-greeting", {}, {}, 0.01);
    cells::Store store;
    connect(store);
    auto viewer = showViewer(store);
    auto* table = viewer->table();
    QAbstractItemModelTester tester(table->model());
    QHeaderView* header = table->horizontalHeader();
    auto clickHeader = [&](int section) {
        // Twenty pixels in from the left edge of the section keeps the press away from the border,
        // where it would start a resize.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(section) + 20, header->height() / 2));
    };
    const QStringList server = {"c-greeting", "a-chat", "b-orders"};
    ASSERT_EQ(column(table->model(), SessionLogTableModel::endpoint), server);

    struct Step {
        int section;
        QStringList endpoints;
        bool indicator;
    };
    // The third click on a column drops the sort and hides the indicator. Moving to another column
    // starts ascending again, even straight from a sorted one.
    const std::vector<Step> steps = {
        {SessionLogTableModel::duration, {"c-greeting", "b-orders", "a-chat"}, true},
        {SessionLogTableModel::duration, {"a-chat", "b-orders", "c-greeting"}, true},
        {SessionLogTableModel::duration, server, false},
        {SessionLogTableModel::endpoint, {"a-chat", "b-orders", "c-greeting"}, true},
        {SessionLogTableModel::sessionId, {"b-orders", "a-chat", "c-greeting"}, true},
    };
    for (const auto& step : steps) {
        clickHeader(step.section);
        // Read straight after the click: sorting works on the loaded rows and needs no new answer
        // from the server.
        EXPECT_EQ(column(table->model(), SessionLogTableModel::endpoint), step.endpoints) << step.section;
        EXPECT_EQ(header->isSortIndicatorShown(), step.indicator);
    }

    // A click on a sorted row reports that row's session, and the sort survives a refresh.
    clickRow(table, 0);
    // Row 0 is b-orders in the sorted view but c-greeting in the server's order, so a shown row
    // mistaken for a source row would be noticed.
    EXPECT_EQ(store.read(selectedLogEntryProvider)->sessionLogEntry.endpoint, "b-orders");
    viewer->refresh();
    ASSERT_TRUE(waitFor([&] { return viewer->showing() == LogViewer::Showing::loaded; }));
    EXPECT_EQ(column(table->model(), SessionLogTableModel::endpoint), (QStringList{"b-orders", "a-chat", "c-greeting"}));
}

TEST_F(SessionsPageTest, LiveTailKeepsTheSelectionAndStopsWhenOffOrHidden) {
    for (int i = 0; i < 40; ++i)
        addRichSession("orders", {"line " + std::to_string(i)}, {});
    const auto watched = addRichSession("inventory", {"Counting shelves"}, {});
    // Ten later sessions put the watched one at row 10 of 51, since the newest comes first.
    for (int i = 0; i < 10; ++i)
        addRichSession("orders", {"later " + std::to_string(i)}, {});
    cells::Store store;
    connect(store);
    auto viewer = showViewer(store);
    // A low window makes the list taller than its view, so there is something to scroll.
    viewer->resize(1300, 400);
    LiveTailTimer* tail = viewer->liveTail();
    auto* toggle = viewer->filterPanel()->liveTailToggle();
    auto* table = viewer->table();

    // Off by default: no timer, and a tick does nothing.
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(tail->isRunning());
    EXPECT_FALSE(tail->tick());

    toggle->click();
    EXPECT_TRUE(store.read(liveTailProvider));
    EXPECT_TRUE(tail->isRunning());
    EXPECT_EQ(tail->intervalMs(), 5000);

    // Select the watched session and scroll it to the middle of the view.
    const int row = 10;
    // The click below goes by row, so the row is first confirmed to hold the watched session.
    ASSERT_EQ(table->sessionAtRow(row)->sessionLogEntry.id, watched);
    clickRow(table, row);
    // The value is 149, five more than a multiple of 24, so the position check below covers more
    // than whole steps of 24.
    table->verticalScrollBar()->setValue(24 * 6 + 5);
    const int topBefore = table->rowAt(0);
    // Two new sessions will push each row down by two, so the top row is remembered by id and not
    // by number.
    const auto topId = table->sessionAtRow(topBefore)->sessionLogEntry.id;
    const int topY = table->rowViewportPosition(topBefore);

    addRichSession("greeting", {"new"}, {});
    addRichSession("greeting", {"newer"}, {});
    // Ticking by hand starts the load now instead of five seconds later; true tells that a load
    // was started.
    ASSERT_TRUE(tail->tick());
    // The list stays on screen while the quiet load runs.
    EXPECT_EQ(viewer->showing(), LogViewer::Showing::loaded);
    // The 51 sessions and the two new ones.
    ASSERT_TRUE(waitFor([&] { return table->model()->rowCount() == 53; }));
    ASSERT_TRUE(store.read(selectedLogEntryProvider));
    EXPECT_EQ(store.read(selectedLogEntryProvider)->sessionLogEntry.id, watched);
    // The current row must move along with the session, from 10 to 12, or the highlight would sit
    // on a different one.
    EXPECT_EQ(table->sessionAtRow(table->currentIndex().row())->sessionLogEntry.id, watched);
    EXPECT_EQ(viewer->properties()->valueText(QStringLiteral("Endpoint")), QStringLiteral("inventory"));
    // The same session sits at the same place at the top edge.
    EXPECT_EQ(table->sessionAtRow(table->rowAt(0))->sessionLogEntry.id, topId);
    EXPECT_EQ(table->rowViewportPosition(table->rowAt(0)), topY);

    // While a dialog is open the tail waits.
    QDialog dialog(viewer.get());
    dialog.setModal(true);
    dialog.show();
    // The tail is asked only once Qt reports the dialog as the active modal widget, as showing it
    // may not take effect at once.
    ASSERT_TRUE(waitFor([&] { return QApplication::activeModalWidget() == &dialog; }));
    EXPECT_FALSE(tail->tick());
    dialog.close();
    // The dialog must be gone before the page is hidden, or it could be the reason the next tick
    // is refused.
    ASSERT_TRUE(waitFor([&] { return QApplication::activeModalWidget() == nullptr; }));

    // Hidden page: the timer stops; shown again: it runs.
    viewer->hide();
    // Hiding stops the timer but leaves the toggle on, which is why showing the page starts it
    // again without a click.
    EXPECT_FALSE(tail->isRunning());
    EXPECT_FALSE(tail->tick());
    viewer->show();
    EXPECT_TRUE(tail->isRunning());

    // A manual refresh still clears the selection.
    viewer->refresh();
    // The selection goes as soon as the refresh starts, before the new list has arrived.
    EXPECT_EQ(store.read(selectedLogEntryProvider), nullptr);
    ASSERT_TRUE(waitFor([&] { return viewer->showing() == LogViewer::Showing::loaded; }));
    EXPECT_TRUE(viewer->properties()->showsNothingSelected());

    // Off again: no timer.
    toggle->click();
    EXPECT_FALSE(store.read(liveTailProvider));
    EXPECT_FALSE(tail->isRunning());
}

TEST_F(SessionsPageTest, LiveTailDropsASelectionThatLeftTheListAndKeepsOneAFilterChangeStillLists) {
    const auto old = addRichSession("orders", {"old"}, {});
    cells::Store store;
    connect(store);
    store.set(liveTailProvider, true);
    auto viewer = showViewer(store);
    clickRow(viewer->table(), 0);
    ASSERT_EQ(store.read(selectedLogEntryProvider)->sessionLogEntry.id, old);

    // This removes the only session, so the next answer no longer holds the selected id.
    m_server->store().clearAllLogs();
    addRichSession("greeting", {"fresh"}, {});
    ASSERT_TRUE(viewer->liveTail()->tick());
    // There is one row before and after the load, so the wait also looks at the endpoint to know
    // that the new list is in.
    ASSERT_TRUE(waitFor([&] {
        return viewer->table()->model()->rowCount() == 1 &&
               viewer->table()->sessionAtRow(0)->sessionLogEntry.endpoint == "greeting";
    }));
    EXPECT_EQ(store.read(selectedLogEntryProvider), nullptr);
    EXPECT_TRUE(viewer->properties()->showsNothingSelected());

    // A filter change during a quiet load is an ordinary reload with the busy indicator; its answer is
    // merged, so the selected session, still listed, stays selected.
    clickRow(viewer->table(), 0);
    const auto fresh = store.read(selectedLogEntryProvider)->sessionLogEntry.id;
    ASSERT_TRUE(viewer->liveTail()->tick());
    // Set without returning to the event loop after the tick, so the quiet load is still under way
    // when the filter changes.
    store.set(session_log_filter::endpointProvider, QStringLiteral("greeting"));
    // A tick leaves the page on loaded, whereas the filter change switches it to loading at once.
    EXPECT_EQ(viewer->showing(), LogViewer::Showing::loading);
    ASSERT_TRUE(waitFor([&] { return viewer->showing() == LogViewer::Showing::loaded; }));
    // Checked apart from the id, because the next line reads through the pointer.
    ASSERT_NE(store.read(selectedLogEntryProvider), nullptr);
    EXPECT_EQ(store.read(selectedLogEntryProvider)->sessionLogEntry.id, fresh);
}

TEST_F(SessionsPageTest, TheLiveTailIntervalIsAPreference) {
    cells::Store store;
    connect(store);
    auto viewer = showViewer(store);
    store.set(liveTailProvider, true);
    EXPECT_EQ(viewer->liveTail()->intervalMs(), 5000);
    QMenu* menu = viewer->filterPanel()->liveTailToggle()->menu();
    // Four intervals, then "Notify me of" below a separator.
    ASSERT_EQ(menu->actions().size(), 6);
    EXPECT_TRUE(menu->actions()[4]->isSeparator());
    EXPECT_EQ(menu->actions()[5]->text(), QStringLiteral("Notify me of"));
    menu->actions()[2]->trigger(); // every 10 s
    ASSERT_TRUE(waitFor([&] { return viewer->liveTail()->intervalMs() == 10000; }));
    auto reopened = reopenedPreferences();
    // The preference is kept in seconds and the timer runs in milliseconds, so the same choice
    // reads as 10 here and 10000 above.
    EXPECT_EQ(QCoro::waitFor(loadLiveTailInterval(reopened)), 10);
    EXPECT_TRUE(menu->actions()[2]->isChecked());
    EXPECT_FALSE(menu->actions()[1]->isChecked());
}

TEST_F(SessionsPageTest, ContextMenusCopyCellsRowsQueriesAndErrors) {
    addRichSession("orders", {"Checking basket"}, {"SELECT * FROM stock WHERE id = 4"});
    addSession("greeting", "hello", true, true);
    cells::Store store;
    connect(store);
    auto viewer = showViewer(store);
    auto* table = viewer->table();
    // Finds the action by its title and gives false when the menu has none, so a missing entry
    // fails the assertion around the call.
    auto trigger = [](QMenu* menu, const QString& title) {
        for (QAction* action : menu->actions())
            if (action->text() == title) {
                action->trigger();
                return true;
            }
        return false;
    };
    QClipboard* clipboard = QApplication::clipboard();

    // The caller owns the menu that the builder returns. Each reset below deletes the previous
    // one.
    std::unique_ptr<QMenu> menu(buildSessionTableMenu(table, table->model()->index(0, SessionLogTableModel::method)));
    ASSERT_TRUE(trigger(menu.get(), QStringLiteral("Copy Cell")));
    EXPECT_EQ(clipboard->text(), QStringLiteral("hello"));
    ASSERT_TRUE(trigger(menu.get(), QStringLiteral("Copy Row")));
    const QStringList cells = clipboard->text().split(u'\t');
    // The row is copied as tab-separated cells; the size is asserted before single cells are read.
    ASSERT_EQ(cells.size(), 7);
    EXPECT_EQ(cells[1], QStringLiteral("greeting"));
    // A session added as slow gets a duration of 2.5, which is shown with two decimals.
    EXPECT_EQ(cells[3], QStringLiteral("2.50"));
    menu.reset(buildSessionTableMenu(table, table->model()->index(0, SessionLogTableModel::indicator)));
    ASSERT_TRUE(trigger(menu.get(), QStringLiteral("Copy Cell")));
    // The session was added as both failed and slow, and the indicator column copies as words for
    // both.
    EXPECT_EQ(clipboard->text(), QStringLiteral("Error, Slow"));

    // The session's error.
    clickRow(table, 0);
    auto* panel = viewer->properties();
    // The error widget appears in the inspector only after the selection, and it is needed below
    // to find the point to ask at.
    ASSERT_TRUE(waitFor([&] { return panel->exceptionProperty() != nullptr; }));
    deliverQueuedEvents();
    QWidget* errorWidget = panel->exceptionProperty();
    // The builder takes a point in the panel's coordinates and picks the menu by what lies there,
    // so a point inside a child has to be mapped first.
    menu.reset(buildInspectorMenu(panel, errorWidget->mapTo(panel, QPoint(10, 10))));
    ASSERT_TRUE(menu);
    ASSERT_TRUE(trigger(menu.get(), QStringLiteral("Copy Error")));
    EXPECT_EQ(clipboard->text(), QStringLiteral("StateError: out of stock"));

    // A query's SQL and a log entry's message.
    clickRow(table, 1);
    TileListView* queries = panel->queriesView();
    ASSERT_TRUE(waitFor([&] { return queries->model()->rowCount() > 0; }));
    // The list needs its layout before the item's rectangle gives a real place to point at.
    deliverQueuedEvents();
    // visualRect answers in the viewport's coordinates, so the mapping starts from the viewport
    // and not from the list view.
    const QPoint queryAt = queries->viewport()->mapTo(panel, queries->visualRect(queries->model()->index(0, 0)).center());
    menu.reset(buildInspectorMenu(panel, queryAt));
    ASSERT_TRUE(menu);
    ASSERT_TRUE(trigger(menu.get(), QStringLiteral("Copy SQL")));
    EXPECT_EQ(clipboard->text(), QStringLiteral("SELECT * FROM stock WHERE id = 4"));
    TileListView* logs = panel->logEntries()->view();
    const QPoint logAt = logs->viewport()->mapTo(panel, logs->visualRect(logs->model()->index(0, 0)).center());
    menu.reset(buildInspectorMenu(panel, logAt));
    ASSERT_TRUE(menu);
    ASSERT_TRUE(trigger(menu.get(), QStringLiteral("Copy Message")));
    EXPECT_EQ(clipboard->text(), QStringLiteral("Checking basket"));
    // Empty space has no menu.
    EXPECT_EQ(buildInspectorMenu(panel, QPoint(panel->width() - 2, panel->height() - 2)), nullptr);
}

TEST_F(SessionsPageTest, TheInspectorWidthSurvivesARestart) {
    cells::Store store;
    connect(store);
    {
        auto viewer = showViewer(store);
        EXPECT_EQ(viewer->splitter()->sizes().value(1), kSessionLogPropertiesWidth);
        viewer->splitter()->setSizes({700, 560});
        // Setting sizes in code does not send this signal, as a drag would, so the test sends it
        // to have the width noted.
        emit viewer->splitter()->splitterMoved(700, 1);
        // Saved when the page goes, even before the pause after dragging ran out.
    }
    // Read through a new preference store on the same file, so the width must have been written
    // out and not just held in memory.
    const auto width = QCoro::waitFor(loadInspectorWidth(std::make_shared<prefs::SettingsPreferenceStore>(m_iniFile)));
    ASSERT_TRUE(width);
    const int saved = *width;
    // The splitter may adjust the 560 asked for to the room it has, so the width is compared with
    // the default, and the restored page with what was saved.
    EXPECT_GT(saved, kSessionLogPropertiesWidth);

    // A new store and page stand for the next start, with only the saved preferences in common.
    cells::Store next;
    connect(next);
    auto viewer = showViewer(next);
    EXPECT_EQ(viewer->splitter()->sizes().value(1), saved);
    // Resizing the window leaves the inspector as wide as it was.
    viewer->resize(1600, 700);
    deliverQueuedEvents();
    // The 300 pixels gained by the window must all go to the table side.
    EXPECT_EQ(viewer->splitter()->sizes().value(1), saved);
}

} // namespace
} // namespace quorvane::app::testing
