// "Keep Session" from the session table: its context menu and Ctrl+K, against the development server.

#include "logs_fixture.h"

#include "app/business/kept_session_state.h"
#include "app/business/session_log.h"
#include "app/models/session_log_table_model.h"
#include "app/widgets/logs/log_viewer.h"
#include "app/widgets/logs/session_log_table.h"

#include "quorvane_client/wait.h"
#include "service_client/client.h"

#include <QMenu>

#include <algorithm>
#include <QMessageBox>

namespace quorvane::app::testing {
namespace {

// Selects a session in a shown viewer, has it kept, and polls the kept sessions until the expected
// ids appear, since keeping ends some time after the key or click. One helper turns the kept list
// into ids that compare with a plain vector, the other finds a menu entry by its visible text. The
// failure case empties the server's log between selecting and keeping, so the table still offers a
// session the server no longer has.
class KeepSessionTest : public LogsFixture {
protected:
    // Gives an empty vector both when there is no kept store and when nothing is kept.
    std::vector<std::int64_t> keptIds(cells::Store& store) {
        std::vector<std::int64_t> ids;
        const auto kept = selectedKeptSessionStore(store);
        if (kept)
            for (const auto& s : kept->list().sessions)
                ids.push_back(s.id);
        // Sorted so that the comparisons do not depend on the order in which the store lists its
        // sessions.
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    static QAction* action(QMenu* menu, const QString& text) {
        for (QAction* a : menu->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    }
};

TEST_F(KeepSessionTest, TheTableKeepsTheSelectedSessionOrTheRowUnderTheMenu) {
    const auto first = addSession("greeting", "hello");
    const auto second = addSession("orders", "getOrder");
    cells::Store store;
    connect(store);
    LogViewer viewer(store);
    ASSERT_NO_FATAL_FAILURE(openAndSelect(viewer, 0));
    auto* table = viewer.table();
    const SessionLogInfoPtr selected = store.read(selectedLogEntryProvider);
    ASSERT_TRUE(selected);
    const std::int64_t selectedId = *selected->sessionLogEntry.id;

    table->setFocus();
    QTest::keyClick(table, Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return keptIds(store) == std::vector<std::int64_t>{selectedId}; }, 5000));

    // The menu is asked for over row 1 while row 0 was the one selected, so the second id can only
    // come from the row under the menu.
    emit table->customContextMenuRequested(table->visualRect(table->model()->index(1, 2)).center());
    auto* menu = table->findChild<QMenu*>();
    ASSERT_TRUE(menu);
    QAction* keep = action(menu, QStringLiteral("Keep Session"));
    ASSERT_TRUE(keep);
    EXPECT_EQ(keep->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_K));
    keep->trigger();
    std::vector<std::int64_t> both{first, second};
    ASSERT_TRUE(waitFor([&] { return keptIds(store) == both; }, 5000));
    menu->close();
}

TEST_F(KeepSessionTest, ASessionGoneFromTheServerIsANotice) {
    addSession("greeting", "hello");
    cells::Store store;
    connect(store);
    LogViewer viewer(store);
    ASSERT_NO_FATAL_FAILURE(openAndSelect(viewer, 0));
    auto* table = viewer.table();
    ASSERT_TRUE(store.read(selectedLogEntryProvider));

    client::waitForTask(store.read(projectConfigProvider)->client().insights.clearAllLogs(), std::chrono::seconds(10));
    table->setFocus();
    QTest::keyClick(table, Qt::Key_K, Qt::ControlModifier);
    QMessageBox* box = nullptr;
    // The assignment inside the condition keeps the box that was found for the checks below.
    ASSERT_TRUE(waitFor([&] { return (box = table->findChild<QMessageBox*>()) != nullptr; }, 5000));
    EXPECT_TRUE(box->text().startsWith(QStringLiteral("The session could not be kept: No session with ID ")))
        << box->text().toStdString();
    EXPECT_TRUE(keptIds(store).empty());
    box->close();
}

} // namespace
} // namespace quorvane::app::testing
