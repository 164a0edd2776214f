// Copy and export of a session from the table and the inspector, and the inspector's repeated-query
// flags, against the development server.

#include "logs_fixture.h"

#include "app/business/session_export.h"
#include "app/business/session_log.h"
#include "app/models/log_entry_list_model.h"
#include "app/models/repeated_query_model.h"
#include "app/models/session_log_table_model.h"
#include "app/widgets/logs/list_property_row.h"
#include "app/widgets/logs/log_tiles.h"
#include "app/widgets/logs/log_viewer.h"
#include "app/widgets/logs/repeated_query_delegate.h"
#include "app/widgets/logs/session_log_properties.h"
#include "app/widgets/logs/session_log_table.h"

#include "service_client/protocol.h"
#include "session_report/report.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

namespace quorvane::app::testing {
namespace {

class SessionExportTest : public LogsFixture {
protected:
    // A failed session whose item lookups repeat: four queries of one shape, one other, a log entry.
    std::int64_t addLookupSession() {
        SessionLogInfo info;
        info.sessionLogEntry.serverId = "default";
        info.sessionLogEntry.endpoint = "orders";
        info.sessionLogEntry.method = "placeOrder";
        info.sessionLogEntry.duration = 0.25;
        info.sessionLogEntry.numQueries = 5;
        info.sessionLogEntry.error = "StateError: out of stock";
        info.sessionLogEntry.stackTrace = "#0      Stock.take (package:demo_server/src/stock.dart:21:7)";
        LogEntry log;
        log.serverId = "default";
        log.logLevel = service_client::LogLevel::warning;
        log.message = "Item 4 is sold out";
        info.logs = {log};
        const char* sql[] = {"SELECT * FROM item WHERE id = 1", "SELECT * FROM item WHERE id = 2",
                             "SELECT * FROM cart WHERE owner = 'ann'", "SELECT * FROM item WHERE id = 3",
                             "SELECT * FROM item WHERE id = 4"};
        for (const char* s : sql) {
            QueryLogEntry q;
            q.serverId = "default";
            q.query = s;
            q.duration = 0.0015;
            q.order = static_cast<std::int64_t>(info.queries.size());
            info.queries.push_back(q);
        }
        info.queries[3].error = "canceled";
        return m_server->store().addSession(info);
    }

    // A shown page with the given row selected.
    static QAction* action(QMenu* menu, const QString& text) {
        for (QAction* a : menu->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    }

    static QString clipboard() { return QApplication::clipboard()->text(); }
};

TEST_F(SessionExportTest, TableCopiesAndExportsASession) {
    addSession("greeting", "hello");
    const auto id = addLookupSession();
    cells::Store store;
    connect(store);
    LogViewer viewer(store);
    openAndSelect(viewer, 0);
    const SessionLogInfoPtr selected = store.read(selectedLogEntryProvider);
    ASSERT_TRUE(selected);
    ASSERT_EQ(selected->sessionLogEntry.id, id);
    const QString text = QString::fromStdString(session_report::sessionText(*selected));
    EXPECT_TRUE(text.contains(QStringLiteral("Repeated queries\n  4x  SELECT * FROM item WHERE id = ?\n"))) << text.toStdString();

    // Ctrl+C on the table copies the selected session as text, not the current cell.
    QApplication::clipboard()->clear();
    viewer.table()->setFocus();
    QTest::keyClick(viewer.table(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard(), text);

    // The context menu over a row offers the row's session, the other row here.
    auto* table = viewer.table();
    emit table->customContextMenuRequested(table->visualRect(table->model()->index(1, 2)).center());
    auto* menu = table->findChild<QMenu*>();
    ASSERT_TRUE(menu);
    ASSERT_TRUE(action(menu, QStringLiteral("Copy as JSON")));
    action(menu, QStringLiteral("Copy as JSON"))->trigger();
    const auto copied = service_client::Protocol::instance().decode<SessionLogInfo>(clipboard().toStdString());
    EXPECT_EQ(copied, *table->sessionModel()->sessionAt(1));
    EXPECT_EQ(copied.sessionLogEntry.endpoint, "greeting");

    // Export… asks for a file and writes JSON for the JSON filter.
    const QString path = m_dir.filePath(QStringLiteral("exported"));
    m_savePicker->answer = SaveFilePicker::Choice{path, sessionExportFilters().at(1)};
    action(menu, QStringLiteral("Export…"))->trigger();
    EXPECT_EQ(m_savePicker->asked, 1);
    EXPECT_EQ(m_savePicker->lastSuggestedName, QStringLiteral("session-1.txt"));
    QFile file(path + QStringLiteral(".json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), session_report::sessionJson(copied) + "\n");
    menu->close();

    // Over no row there is no menu.
    delete menu;
    emit table->customContextMenuRequested(QPoint(5, table->viewport()->height() - 5));
    EXPECT_FALSE(table->findChild<QMenu*>());
}

TEST_F(SessionExportTest, InspectorCopiesExportsAndFlagsRepeatedQueries) {
    addLookupSession();
    cells::Store store;
    connect(store);
    LogViewer viewer(store);
    openAndSelect(viewer, 0);
    SessionLogProperties* panel = viewer.properties();
    const SessionLogInfoPtr selected = store.read(selectedLogEntryProvider);
    ASSERT_TRUE(selected);

    ASSERT_TRUE(panel->exportButton()->isVisible());
    QMenu* menu = panel->exportButton()->menu();
    emit menu->aboutToShow();
    action(menu, QStringLiteral("Copy as text"))->trigger();
    EXPECT_EQ(clipboard().toStdString(), session_report::sessionText(*selected));

    // A file that cannot be written is reported, not ignored.
    m_savePicker->answer = SaveFilePicker::Choice{m_dir.filePath(QStringLiteral("missing/dir/s.txt")), QString()};
    action(menu, QStringLiteral("Export…"))->trigger();
    QMessageBox* box = nullptr;
    ASSERT_TRUE(waitFor([&] { return (box = panel->findChild<QMessageBox*>()) != nullptr; }, 2000));
    EXPECT_TRUE(box->text().startsWith(QStringLiteral("Cannot write "))) << box->text().toStdString();
    box->close();

    // Four lookups of one shape carry their count; the other query does not.
    RepeatedQueryModel* queries = panel->repeatedQueries();
    std::vector<int> counts;
    for (int row = 0; row < queries->rowCount(); ++row)
        counts.push_back(queries->index(row, 0).data(RepeatedQueryModel::CountRole).toInt());
    EXPECT_EQ(counts, (std::vector<int>{4, 4, 0, 4, 4}));
    ASSERT_TRUE(panel->groupQueriesButton()->isEnabled());
    QTest::mouseClick(panel->groupQueriesButton(), Qt::LeftButton);
    ASSERT_EQ(queries->rowCount(), 2);
    EXPECT_EQ(queries->index(0, 0).data(RepeatedQueryModel::CountRole).toInt(), 4);
    EXPECT_FALSE(queries->index(0, 0).data(QueryLogListModel::SuccessRole).toBool());
    // The badge takes room at the right of the row.
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 380, 40);
    option.font = panel->font();
    const QSizeF badge = RepeatedQueryDelegate::countBadgeSize(option.font, 4);
    EXPECT_GT(badge.width(), 0);
    EXPECT_EQ(RepeatedQueryDelegate::countText(4), QStringLiteral("\u00d74"));

    // Nothing selected: no export button.
    store.set(selectedLogEntryProvider, SessionLogInfoPtr());
    EXPECT_FALSE(panel->exportButton()->isVisible());
}

} // namespace
} // namespace quorvane::app::testing
