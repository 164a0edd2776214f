// The kept sessions on the sessions page, against the development server: the "Kept" toggle shows
// them in the same table and inspector, the server's list marks them, "Remove from Kept" can be
// undone, and unreadable files are listed with their reasons.

#include "../../../support/accessible_names.h"
#include "logs_fixture.h"

#include "app/business/kept_session_state.h"
#include "app/business/runtime_settings.h"
#include "app/business/session_log.h"
#include "app/business/session_search.h"
#include "app/business/log_settings_overrides.h"
#include "app/models/session_filter_proxy_model.h"
#include "app/models/session_log_table_model.h"
#include "app/models/unreadable_kept_model.h"
#include "app/widgets/common/accessibility.h"
#include "app/widgets/logs/detailed_logging_bar.h"
#include "app/widgets/logs/kept_notices.h"
#include "app/widgets/logs/live_tail_toggle.h"
#include "app/widgets/logs/log_entry_list_prop.h"
#include "app/widgets/logs/log_tiles.h"
#include "app/widgets/logs/log_viewer.h"
#include "app/widgets/logs/search_field.h"
#include "app/widgets/logs/session_log_filter_panel.h"
#include "app/widgets/logs/session_log_properties.h"
#include "app/widgets/logs/session_log_table.h"

#include "quorvane_client/wait.h"
#include "service_client/client.h"
#include "service_client/protocol.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHeaderView>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

namespace quorvane::app::testing {
namespace {

using service_client::LogEntry;
using service_client::MessageLogEntry;
using service_client::QueryLogEntry;
using service_client::SessionLogInfo;

// Puts sessions into the development server's store, opens a viewer on them and checks what can
// still be seen once they are kept, removed, restored or damaged on disk. Emptying the server's
// log is how the tests show that a row comes from a kept file. Much of the work ends later than
// the click or key that starts it, so a test polls for the expected state before it reads the
// table. The test, the viewer and the keeping functions share one cells::Store, which is connected
// before the viewer is made.
class KeptViewTest : public LogsFixture {
protected:
    // A failed session with a message, log entries under it and queries: everything the inspector shows.
    std::int64_t addRichSession(const std::string& endpoint, const std::string& method) {
        SessionLogInfo info;
        auto& entry = info.sessionLogEntry;
        entry.serverId = "default";
        entry.endpoint = endpoint;
        entry.method = method;
        entry.duration = 0.25;
        // Matches the two queries added below; the count is set by hand, not derived from the
        // list.
        entry.numQueries = 2;
        entry.isOpen = false;
        entry.error = "StateError: order 7 is gone";
        entry.stackTrace = "#0      OrdersEndpoint.getOrder (package:demo_server/src/orders.dart:12:5)";
        MessageLogEntry message;
        message.serverId = "default";
        message.endpoint = endpoint;
        message.messageName = "OrderRequest";
        // The log entries and queries below carry the same messageId 1, which ties them to this
        // message.
        message.messageId = 1;
        message.duration = 0.1;
        message.order = 0;
        info.messages.push_back(message);
        for (int i = 0; i < 3; ++i) {
            LogEntry log;
            log.serverId = "default";
            log.messageId = 1;
            log.message = "step " + std::to_string(i);
            // The order values run over all three lists: the message has 0, the log entries 1 to
            // 3, and the queries start at 10.
            log.order = 1 + i;
            info.logs.push_back(log);
        }
        for (const char* sql : {"SELECT * FROM orders WHERE id = 7", "UPDATE stock SET count = count - 1"}) {
            QueryLogEntry query;
            query.serverId = "default";
            query.messageId = 1;
            query.query = sql;
            query.duration = 0.002;
            // The size is read before the push, so the two queries get 10 and 11.
            query.order = static_cast<std::int64_t>(10 + info.queries.size());
            info.queries.push_back(query);
        }
        const std::int64_t id = m_server->store().addSession(info);
        // The message and its entries belong to the session the server gave them.
        return id;
    }

    // Uses EXPECT_TRUE because the ASSERT macros return without a value and cannot stand in a
    // function that returns a pointer. After a timeout the viewer is still returned, and the test
    // goes on with a recorded failure.
    std::unique_ptr<LogViewer> showViewer(cells::Store& store) {
        auto viewer = std::make_unique<LogViewer>(store);
        viewer->resize(1300, 700);
        viewer->show();
        EXPECT_TRUE(waitFor([&] { return viewer->showing() == LogViewer::Showing::loaded; }));
        return viewer;
    }

    // The shown row of the session with this id, or -1.
    static int rowOf(SessionLogTable* table, std::int64_t id) {
        for (int row = 0; row < table->model()->rowCount(); ++row)
            if (auto session = table->sessionAtRow(row); session && session->sessionLogEntry.id == id)
                return row;
        return -1;
    }

    // The row has to be a shown one: for -1 the index is invalid and its rectangle empty, so the
    // click would not land on the session that was meant.
    static void clickRow(SessionLogTable* table, int row) {
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          table->visualRect(table->model()->index(row, SessionLogTableModel::endpoint)).center());
    }

    // Turns "Kept" on or off from the keyboard, and waits for the list.
    static void toggleKept(LogViewer& viewer, bool on) {
        QToolButton* toggle = viewer.filterPanel()->keptToggle();
        // Space flips the button, so calling this with the state it already has would switch to
        // the wrong list. A failed ASSERT here leaves only this helper, not the test that called
        // it.
        ASSERT_NE(toggle->isChecked(), on);
        toggle->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(toggle->hasFocus());
        QTest::keyClick(toggle, Qt::Key_Space);
        ASSERT_EQ(toggle->isChecked(), on);
        // The previous list may have been loaded too, so this does not prove that the new rows are
        // there; tests that read rows wait for the row count as well.
        ASSERT_TRUE(waitFor([&] { return viewer.showing() == LogViewer::Showing::loaded; }));
    }

    static QAction* action(QMenu* menu, const QString& text) {
        for (QAction* a : menu->actions())
            if (a->text() == text)
                return a;
        // A null result is also an answer: one test uses it to show that the menu has no such
        // entry.
        return nullptr;
    }

    // Opens the table's context menu over a row and returns it (still open).
    static QMenu* contextMenu(SessionLogTable* table, int row) {
        // Emits the signal itself instead of sending a right click; the position alone tells the
        // table which row is meant, whatever is selected.
        emit table->customContextMenuRequested(table->visualRect(table->model()->index(row, 2)).center());
        QMenu* menu = nullptr;
        // A menu closed earlier can still be a child of the table, so only a visible one counts.
        // The result is null if none opened.
        for (QMenu* candidate : table->findChildren<QMenu*>())
            if (candidate->isVisible())
                menu = candidate;
        return menu;
    }

    // Empties the log on the server only. The viewer keeps its rows until it loads again, and the
    // kept files stay.
    void clearServerLogs(cells::Store& store) {
        client::waitForTask(store.read(projectConfigProvider)->client().insights.clearAllLogs(), std::chrono::seconds(10));
    }

    // A file that cannot be opened gives the same empty array as an empty file, so a test that
    // compares contents checks first that there are some.
    static QByteArray fileBytes(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // How many pixels of `color` the rectangle of the image holds.
    static int pixelsOf(const QImage& image, const QRect& rect, const QColor& color) {
        // QRect's right and bottom still belong to the rectangle, hence the <= in both loops. Only
        // exact matches count, so the blended pixels at the edge of a drawn shape are left out.
        int count = 0;
        for (int x = rect.left(); x <= rect.right(); ++x)
            for (int y = rect.top(); y <= rect.bottom(); ++y)
                if (image.pixelColor(x, y).rgb() == color.rgb())
                    ++count;
        return count;
    }
};

TEST_F(KeptViewTest, AKeptSessionOutlivesTheServersLogAndShowsWhole) {
    const std::int64_t kept = addRichSession("orders", "getOrder");
    // Both sessions are failed ones of the same shape, so the "Error" text is common to both rows
    // and "Kept" is the only difference.
    const std::int64_t other = addRichSession("greeting", "hello");
    cells::Store store;
    connect(store);
    // The theme is set before the viewer is painted, because the pixel check below looks for the
    // blue of the light theme.
    applyTheme(Brightness::light);
    auto viewer = showViewer(store);
    SessionLogTable* table = viewer->table();
    SessionLogProperties* inspector = viewer->properties();

    // Kept from the inspector's header.
    clickRow(table, rowOf(table, kept));
    // Held from before the server's log is emptied, as the value that the kept copy has to equal
    // later.
    const SessionLogInfoPtr original = store.read(selectedLogEntryProvider);
    ASSERT_TRUE(original);
    ASSERT_TRUE(inspector->keepButton()->isVisible());
    EXPECT_FALSE(inspector->removeFromKeptButton()->isVisible());
    inspector->keepButton()->click();

    // The server's list marks it: painted at the right of its Session ID, and said in words.
    auto* model = table->sessionModel();
    // The row is looked up again at each poll, since a reload can move it. While the session is
    // not in the table, the row is -1, the invalid index gives no data, and the condition is
    // simply false.
    ASSERT_TRUE(waitFor([&] {
        return table->model()->index(rowOf(table, kept), SessionLogTableModel::sessionId).data(SessionLogTableModel::KeptRole).toBool();
    }, 5000));
    const int keptRow = rowOf(table, kept);
    const int otherRow = rowOf(table, other);
    EXPECT_FALSE(table->model()->index(otherRow, SessionLogTableModel::sessionId).data(SessionLogTableModel::KeptRole).toBool());
    EXPECT_EQ(table->model()->index(keptRow, SessionLogTableModel::indicator).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Error, Kept"));
    EXPECT_EQ(table->model()->index(otherRow, SessionLogTableModel::indicator).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Error"));
    EXPECT_EQ(table->model()->index(keptRow, SessionLogTableModel::sessionId).data(Qt::ToolTipRole).toString(),
              QStringLiteral("Kept"));
    // The click above left the kept row selected, and its highlight must not disturb the count of
    // blue pixels.
    table->selectionModel()->clear();
    const QImage image = table->viewport()->grab().toImage();
    const QColor blue = accentColors(Brightness::light).blue;
    // The strip in which the mark is painted: it ends 8 pixels before the cell's right edge and is
    // kKeptMark wide. Cell rectangles are in logical pixels but the grabbed image is in device
    // pixels, hence the ratio: with a ratio of 2 and a right edge at 299, the strip ends at (299 -
    // 8) * 2 = 582.
    auto markArea = [&](int row) {
        const QRect cell = table->visualRect(table->model()->index(row, SessionLogTableModel::sessionId));
        const qreal ratio = image.devicePixelRatio();
        return QRect(QPoint(int((cell.right() - 8 - SessionTextDelegate::kKeptMark) * ratio), int(cell.top() * ratio)),
                     QPoint(int((cell.right() - 8) * ratio), int(cell.bottom() * ratio)));
    };
    // A low bound instead of an exact number, because smoothed edges and the pixel ratio change
    // how many pixels have the pure colour. The row that is not kept must have none at all.
    EXPECT_GT(pixelsOf(image, markArea(keptRow), blue), 20);
    EXPECT_EQ(pixelsOf(image, markArea(otherRow), blue), 0);
    EXPECT_EQ(model->rowCount(), 2);

    // The server forgets it; "Kept" still shows it, whole, without asking the server.
    clearServerLogs(store);
    viewer->refresh();
    // The viewer was already loaded before the refresh, so only the row count of 0 tells the new
    // answer from the old one.
    ASSERT_TRUE(waitFor([&] { return viewer->showing() == LogViewer::Showing::loaded && model->rowCount() == 0; }));
    toggleKept(*viewer, true);
    ASSERT_TRUE(waitFor([&] { return model->rowCount() == 1; }));
    EXPECT_EQ(viewer->status()->text(), QStringLiteral("1 kept session"));
    // Live view is off limits among the kept sessions; the end of the test checks that it comes
    // back with the server's list.
    EXPECT_FALSE(viewer->filterPanel()->liveTailToggle()->isEnabled());
    clickRow(table, 0);
    const SessionLogInfoPtr shown = store.read(selectedLogEntryProvider);
    ASSERT_TRUE(shown);
    // Compares the sessions by value, since this one was read from the kept file. The next line
    // compares pointers: the inspector shows the very object that is selected.
    EXPECT_EQ(*shown, *original);
    EXPECT_EQ(inspector->session(), shown);
    EXPECT_EQ(inspector->valueText(QStringLiteral("Endpoint")), QStringLiteral("orders"));
    EXPECT_TRUE(inspector->showsErrorRow());
    // The message row and its three log entries.
    EXPECT_EQ(inspector->logEntries()->view()->model()->rowCount(), 4);
    EXPECT_FALSE(inspector->keepButton()->isVisible());
    EXPECT_TRUE(inspector->removeFromKeptButton()->isVisible());
    EXPECT_TRUE(inspector->detailedLoggingButton()->isEnabled());
    // In the kept list every session is kept: no marks.
    EXPECT_FALSE(table->model()->index(0, SessionLogTableModel::sessionId).data(SessionLogTableModel::KeptRole).toBool());

    // Copy works on it: the JSON decodes to the same session.
    QMenu* menu = contextMenu(table, 0);
    ASSERT_TRUE(menu);
    // The entry is absent from the menu, not just disabled, and its counterpart takes its place.
    EXPECT_FALSE(action(menu, QStringLiteral("Keep Session")));
    ASSERT_TRUE(action(menu, QStringLiteral("Remove from Kept")));
    action(menu, QStringLiteral("Copy as JSON"))->trigger();
    menu->close();
    const std::string copied = QApplication::clipboard()->text().toStdString();
    // Decoding before comparing makes the check independent of the layout and key order of the
    // copied text.
    EXPECT_EQ(service_client::Protocol::instance().decode<SessionLogInfo>(copied), *original);

    // Every new control is named for assistive technology.
    EXPECT_EQ(test::unnamedControls(viewer.get()), QStringList());

    // Back to the server's list, which is empty now.
    toggleKept(*viewer, false);
    ASSERT_TRUE(waitFor([&] { return viewer->status()->text() == QStringLiteral("No sessions"); }));
    EXPECT_TRUE(viewer->filterPanel()->liveTailToggle()->isEnabled());
}

TEST_F(KeptViewTest, SearchFiltersAndSortingWorkOnTheKeptSessions) {
    // Each session answers a different question below: a and c share the endpoint, b alone is
    // slow, and a alone has log entries to search.
    const std::int64_t a = addRichSession("orders", "getOrder");
    const std::int64_t b = addSession("greeting", "hello", /*slow*/ true);
    const std::int64_t c = addSession("orders", "listOrders");
    cells::Store store;
    connect(store);
    for (const auto id : {a, b, c})
        client::waitForTask(keepSession(store, id), std::chrono::seconds(10));
    // Emptied before the viewer opens, so the rows counted below can only come from the kept
    // files.
    clearServerLogs(store);
    auto viewer = showViewer(store);
    toggleKept(*viewer, true);
    auto* table = viewer->table();
    ASSERT_TRUE(waitFor([&] { return table->model()->rowCount() == 3; }));

    // The filter bar narrows them as the server would.
    store.set(session_log_filter::endpointProvider, QStringLiteral("orders"));
    // The sessions a and c remain.
    ASSERT_TRUE(waitFor([&] { return viewer->showing() == LogViewer::Showing::loaded && table->model()->rowCount() == 2; }));
    EXPECT_EQ(viewer->status()->text(), QStringLiteral("2 kept sessions"));
    // The endpoint filter is taken off before the slow one is set; together they would leave no
    // row, because the slow session belongs to "greeting".
    store.set(session_log_filter::endpointProvider, QString());
    store.set(session_log_filter::slowProvider, true);
    ASSERT_TRUE(waitFor([&] { return table->model()->rowCount() == 1; }));
    EXPECT_EQ(table->sessionAtRow(0)->sessionLogEntry.id, b);
    store.set(session_log_filter::slowProvider, false);
    ASSERT_TRUE(waitFor([&] { return table->model()->rowCount() == 3; }));

    // The search reaches into log entries.
    QTest::keyClicks(viewer->filterPanel()->searchField(), QStringLiteral("STEP 2"));
    // Typed in capitals although the entry reads "step 2", so the search has to ignore case.
    ASSERT_TRUE(waitFor([&] { return table->model()->rowCount() == 1; }));
    EXPECT_EQ(table->sessionAtRow(0)->sessionLogEntry.id, a);
    EXPECT_EQ(viewer->status()->text(), QStringLiteral("1 kept session"));
    viewer->filterPanel()->searchField()->clear();
    ASSERT_TRUE(waitFor([&] { return table->model()->rowCount() == 3; }));

    // Sorting by Session ID, ascending.
    emit table->horizontalHeader()->sectionClicked(SessionLogTableModel::sessionId);
    std::vector<std::int64_t> ids;
    for (int row = 0; row < 3; ++row)
        ids.push_back(*table->sessionAtRow(row)->sessionLogEntry.id);
    // The sessions were added in this order, so their ids ascend from a to c.
    EXPECT_EQ(ids, (std::vector<std::int64_t>{a, b, c}));
}

TEST_F(KeptViewTest, RemoveFromKeptCanBeUndoneForAFewSeconds) {
    const std::int64_t a = addSession("orders", "getOrder");
    const std::int64_t b = addSession("greeting", "hello");
    cells::Store store;
    connect(store);
    for (const auto id : {a, b})
        client::waitForTask(keepSession(store, id), std::chrono::seconds(10));
    const auto kept = selectedKeptSessionStore(store);
    ASSERT_TRUE(kept);
    // The file's bytes before the removal; undo has to bring back exactly these. The check for
    // emptiness keeps two unreadable files from passing as equal.
    const QByteArray before = fileBytes(kept->filePath(a));
    ASSERT_FALSE(before.isEmpty());
    auto viewer = showViewer(store);
    toggleKept(*viewer, true);
    auto* table = viewer->table();
    ASSERT_TRUE(waitFor([&] { return table->model()->rowCount() == 2; }));
    KeptRemovalNotice* notice = viewer->keptRemovalNotice();
    EXPECT_FALSE(notice->isVisible());

    // From the table's menu; the notice offers to undo it.
    QMenu* menu = contextMenu(table, rowOf(table, a));
    ASSERT_TRUE(menu);
    action(menu, QStringLiteral("Remove from Kept"))->trigger();
    menu->close();
    ASSERT_TRUE(waitFor([&] { return table->model()->rowCount() == 1; }));
    // The file is already gone while undo is still on offer, so the removal is not put off until
    // the notice expires.
    EXPECT_FALSE(QFile::exists(kept->filePath(a)));
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), QStringLiteral("Removed session %1 from Kept.").arg(a));
    EXPECT_EQ(test::unnamedControls(notice), QStringList());
    notice->undoButton()->click();
    ASSERT_TRUE(waitFor([&] { return table->model()->rowCount() == 2; }));
    // Undo restores the old file byte for byte; it does not write a newly made one.
    EXPECT_EQ(fileBytes(kept->filePath(a)), before);
    EXPECT_FALSE(notice->isVisible());

    // From the inspector's header, undone with Ctrl+Z.
    clickRow(table, rowOf(table, b));
    viewer->properties()->removeFromKeptButton()->click();
    ASSERT_TRUE(waitFor([&] { return table->model()->rowCount() == 1; }));
    // The removed session was the one on show, so the inspector has to let go of it.
    EXPECT_TRUE(viewer->properties()->showsNothingSelected());
    // The shortcut is sent to the table, so the focus goes back there after the click on the
    // inspector's button.
    table->setFocus();
    QTest::keyClick(table, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return table->model()->rowCount() == 2; }));
    EXPECT_TRUE(QFile::exists(kept->filePath(b)));

    // With Delete in the table; once the time is up, it stays removed.
    notice->expiry()->setInterval(50);
    clickRow(table, rowOf(table, b));
    table->setFocus();
    QTest::keyClick(table, Qt::Key_Delete);
    ASSERT_TRUE(waitFor([&] { return table->model()->rowCount() == 1; }));
    ASSERT_TRUE(waitFor([&] { return !notice->isVisible(); }, 3000));
    // What undo would restore is dropped when the notice expires, so Ctrl+Z below has nothing left
    // to act on.
    EXPECT_FALSE(store.read(lastRemovedKeptSessionProvider));
    // Undo puts the file back at once, before the list reloads: its absence right after the key says
    // that nothing was undone.
    QTest::keyClick(table, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(QFile::exists(kept->filePath(b)));
    EXPECT_EQ(table->model()->rowCount(), 1);
}

TEST_F(KeptViewTest, UnreadableFilesAreListedWithTheirReasonsBesideTheGoodOnes) {
    const std::int64_t a = addSession("orders", "getOrder");
    cells::Store store;
    connect(store);
    client::waitForTask(keepSession(store, a), std::chrono::seconds(10));
    const auto kept = selectedKeptSessionStore(store);
    ASSERT_TRUE(kept);
    // The damaged files are made from this valid one, so each differs from it in a single known
    // way.
    const QByteArray good = fileBytes(kept->filePath(a));
    // Opening with WriteOnly empties an existing file, so the same helper can replace one later.
    // The file is flushed and closed when the lambda ends, before the viewer reads the folder.
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(kept->directory() + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    // Cut in the middle, so the JSON has no end and cannot be parsed.
    write(QStringLiteral("session-900.json"), good.left(good.size() / 2));
    QByteArray newer = good;
    // Relies on the exact text the store writes. If it were not found, the bytes would stay as
    // they are and the file would be refused for its name instead, with another reason than the
    // one expected below.
    newer.replace("{\"format\":1,", "{\"format\":7,");
    write(QStringLiteral("session-901.json"), newer);

    auto viewer = showViewer(store);
    UnreadableKeptNotice* notice = viewer->unreadableKeptNotice();
    // Only the kept view lists them.
    EXPECT_FALSE(notice->isVisible());
    toggleKept(*viewer, true);
    ASSERT_TRUE(waitFor([&] { return viewer->table()->model()->rowCount() == 1; }));
    EXPECT_EQ(viewer->table()->sessionAtRow(0)->sessionLogEntry.id, a);
    ASSERT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->title(), QStringLiteral("2 kept session files cannot be read:"));
    const QAbstractItemModel* files = notice->list()->model();
    // Asserted because both rows are read next; they are expected in the order of their file
    // names.
    ASSERT_EQ(files->rowCount(), 2);
    EXPECT_EQ(files->index(0, 0).data().toString(),
              QStringLiteral("session-900.json is not valid JSON (it may be truncated or edited by hand)"));
    // This file also holds a session id that does not fit its name, yet the format is the reason
    // given, so the format is judged before the id.
    EXPECT_EQ(files->index(1, 0).data().toString(),
              QStringLiteral("session-901.json was written by a newer version of Quorvane Insights (format 7)"));
    EXPECT_TRUE(files->index(1, 0).data(Qt::ToolTipRole).toString().endsWith(QStringLiteral("session-901.json")));
    EXPECT_EQ(viewer->status()->text(), QStringLiteral("1 kept session, 2 unreadable files"));
    EXPECT_EQ(test::unnamedControls(notice), QStringList());

    // Refresh reads the folder again: a file replaced by hand gets its new reason, a deleted one goes.
    write(QStringLiteral("session-900.json"), good);
    ASSERT_TRUE(QFile::remove(kept->directory() + QStringLiteral("/session-901.json")));
    viewer->filterPanel()->refreshButton()->click();
    // The model is read through the pointer taken before the refresh, so the notice has to update
    // its model and not replace it.
    ASSERT_TRUE(waitFor([&] { return files->rowCount() == 1; }));
    EXPECT_EQ(files->index(0, 0).data().toString(),
              QStringLiteral("session-900.json holds session %1, which does not match its file name").arg(a));
    EXPECT_EQ(viewer->status()->text(), QStringLiteral("1 kept session, 1 unreadable file"));
    EXPECT_EQ(notice->title(), QStringLiteral("1 kept session file cannot be read:"));

    toggleKept(*viewer, false);
    EXPECT_FALSE(notice->isVisible());
}

TEST_F(KeptViewTest, TheInspectorHeaderLogsTheEndpointInDetail) {
    addSession("orders", "getOrder");
    cells::Store store;
    connect(store);
    auto viewer = showViewer(store);
    SessionLogProperties* inspector = viewer->properties();
    // With no session selected there is no endpoint to log, so the button stays hidden.
    EXPECT_FALSE(inspector->detailedLoggingButton()->isVisible());
    clickRow(viewer->table(), 0);
    QToolButton* button = inspector->detailedLoggingButton();
    ASSERT_TRUE(button->isVisible());
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Log in Detail…"));
    QMenu* durations = button->menu();
    ASSERT_TRUE(durations);
    // showMenu() below does not return until the menu is closed, so the checks are queued
    // beforehand and run in the menu's own event loop.
    QTimer::singleShot(0, durations, [durations] {
        // The method and the whole endpoint, each with its durations.
        QStringList texts;
        for (QAction* a : durations->actions())
            texts << a->text();
        EXPECT_EQ(texts, (QStringList{QStringLiteral("Log orders.getOrder in Detail…"),
                                      QStringLiteral("Log All of orders in Detail…")}));
        // Guards the at(0) below, which must not be called on an empty list.
        ASSERT_EQ(durations->actions().size(), 2);
        QMenu* method = durations->actions().at(0)->menu();
        ASSERT_TRUE(method);
        QStringList choices;
        for (QAction* a : method->actions())
            choices << a->text();
        EXPECT_EQ(choices, (QStringList{"5 Minutes", "15 Minutes", "60 Minutes"}));
        // Position 1 is "15 Minutes", the middle of the three choices.
        method->actions().at(1)->trigger();
        // Triggering an action from code does not close an open menu; without this, showMenu()
        // would go on waiting.
        durations->close();
    });
    button->showMenu();
    auto* bar = viewer->findChild<DetailedLoggingBar*>();
    ASSERT_TRUE(bar);
    // The bar appears only after the menu has closed and the new setting has taken effect, hence
    // the longer wait.
    ASSERT_TRUE(waitFor([&] { return bar->isVisible(); }, 5000));
    // Only the beginning is compared, because the text goes on with an end time that differs from
    // run to run.
    EXPECT_TRUE(bar->text().startsWith(QStringLiteral("Detailed logging for orders.getOrder until ")));
    // Asks the server for its settings instead of trusting the bar, so the test shows that the
    // choice arrived there.
    auto settings = client::waitForTask(store.read(projectConfigProvider)->client().insights.getRuntimeSettings(),
                                        std::chrono::seconds(10));
    // Looked up with endpoint and method together, as the choice was made for the single method
    // and not for all of "orders".
    const auto* override = getOverride(settings, std::string("orders"), std::string("getOrder"));
    ASSERT_TRUE(override);
    EXPECT_EQ(override->logSettings.logLevel, service_client::LogLevel::debug);
    EXPECT_TRUE(override->logSettings.logAllSessions);
}

} // namespace
} // namespace quorvane::app::testing
