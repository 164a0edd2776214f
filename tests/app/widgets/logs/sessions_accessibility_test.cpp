// The sessions page as assistive technology and the keyboard meet it: names of its controls, a row
// chosen through the table's accessible interface, Tab leaving the table, and the count announced
// after a load, a search and a filter change.

#include "logs_fixture.h"

#include "app/business/session_log.h"
#include "app/models/session_log_table_model.h"
#include "app/widgets/common/accessibility.h"
#include "app/widgets/logs/log_viewer.h"
#include "app/widgets/logs/search_field.h"
#include "app/widgets/logs/session_log_filter_panel.h"
#include "app/widgets/logs/session_log_properties.h"
#include "app/widgets/logs/session_log_table.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QToolButton>

namespace quorvane::app::testing {
namespace {

// Qt owns and caches the returned interface, so callers must not delete it. It is null for an
// object that has none, and the tests assert on that before using the pointer.
QAccessibleInterface* accessible(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

// An object without an interface gives a null string. The comparison with the expected name then
// fails as an ordinary check, without a null pointer being used.
QString nameOf(QObject* object) {
    QAccessibleInterface* iface = accessible(object);
    return iface ? iface->text(QAccessible::Name) : QString();
}

class SessionsAccessibilityTest : public LogsFixture {};

TEST_F(SessionsAccessibilityTest, EveryControlOfTheFilterBarAndInspectorHasAName) {
    // One session is enough: it gives the table a row 0, whose indicator cell and inspector values
    // are read further down.
    addSession("orders", "place");
    cells::Store store;
    connect(store);
    auto viewer = showViewer(store);
    SessionLogFilterPanel* panel = viewer->filterPanel();

    EXPECT_EQ(nameOf(panel->refreshButton()), QStringLiteral("Refresh"));
    EXPECT_EQ(nameOf(panel->keptToggle()), QStringLiteral("Kept"));
    EXPECT_EQ(nameOf(panel->searchField()), QStringLiteral("Search sessions"));
    // The search field's icon and clear buttons.
    QStringList inner;
    for (auto* button : panel->searchField()->findChildren<QToolButton*>())
        inner << nameOf(button);
    // Sorting makes the comparison independent of the order in which the buttons were created;
    // "Clear search" sorts before "Search".
    inner.sort();
    EXPECT_EQ(inner, (QStringList{QStringLiteral("Clear search"), QStringLiteral("Search")}));

    // The drop-downs are named by their labels; their choice is their value and text.
    const auto boxes = panel->findChildren<QComboBox*>();
    // Pins the number of drop-downs, so a new one has to be added to the expected names. Those
    // names are compared unsorted, in the order findChildren returns the boxes.
    ASSERT_EQ(boxes.size(), 2);
    QStringList names;
    for (QComboBox* box : boxes) {
        QAccessibleInterface* iface = accessible(box);
        ASSERT_TRUE(iface);
        EXPECT_EQ(iface->role(), QAccessible::ComboBox);
        names << iface->text(QAccessible::Name);
        // No filter is set, so both boxes stand at "Any". If a box used its choice as its name,
        // both would read alike to a screen reader, which is why name and value are checked apart.
        EXPECT_EQ(iface->text(QAccessible::Value), QStringLiteral("Any"));
        ASSERT_TRUE(iface->textInterface());
        EXPECT_EQ(iface->textInterface()->text(0, -1), QStringLiteral("Any"));
        EXPECT_TRUE(iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("Endpoint"), QStringLiteral("Method")}));

    // The table's indicator column and cells read as words.
    auto* model = viewer->table()->model();
    // The role is asked of the model directly, because Qt's accessible item views take a cell's
    // spoken text from it in preference to the display text.
    EXPECT_EQ(model->headerData(SessionLogTableModel::indicator, Qt::Horizontal, Qt::AccessibleTextRole).toString(),
              QStringLiteral("Status"));
    EXPECT_EQ(model->index(0, SessionLogTableModel::indicator).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Finished"));

    // The inspector's values carry their labels.
    viewer->table()->selectRow(0);
    // The inspector may fill after selectRow returns, so its labels are looked up only once it has
    // left its empty state.
    ASSERT_TRUE(waitFor([&] { return !viewer->properties()->showsNothingSelected(); }));
    auto* endpoint = viewer->properties()->findChild<QLabel*>(QStringLiteral("Endpoint"));
    ASSERT_TRUE(endpoint);
    // The accessible name joins label and value, so the value can be understood when it is read on
    // its own.
    EXPECT_EQ(nameOf(endpoint), QStringLiteral("Endpoint: orders"));
    EXPECT_EQ(nameOf(viewer->properties()->exportButton()), QStringLiteral("Copy or export this session"));
    EXPECT_EQ(nameOf(viewer->properties()->keepButton()), QStringLiteral("Keep Session"));
    EXPECT_EQ(nameOf(viewer->properties()->detailedLoggingButton()), QStringLiteral("Log in Detail…"));
}

TEST_F(SessionsAccessibilityTest, TheInspectorFollowsARowSelectedThroughTheAccessibleTable) {
    addSession("orders", "place");
    addSession("inventory", "count");
    addSession("chat", "say");
    cells::Store store;
    connect(store);
    auto viewer = showViewer(store);
    SessionLogTable* table = viewer->table();
    ASSERT_EQ(table->model()->rowCount(), 3);

    QAccessibleInterface* iface = accessible(table);
    ASSERT_TRUE(iface && iface->tableInterface());
    QAccessibleTableInterface* cells = iface->tableInterface();
    // Each step moves to a row with another endpoint, so the wait below cannot be met by the value
    // of the step before. Ending on row 0 also sets the starting point for the Down key after the
    // loop.
    for (int row : {1, 2, 0}) {
        ASSERT_TRUE(cells->selectRow(row));
        // The expected endpoint is read from the model, so the test does not depend on how the
        // table orders the three sessions.
        const QString endpoint = table->model()->index(row, SessionLogTableModel::endpoint).data().toString();
        ASSERT_TRUE(waitFor([&] { return viewer->properties()->valueText(QStringLiteral("Endpoint")) == endpoint; }))
            << "row " << row;
        // The selection has to reach the shared store as well as the inspector.
        EXPECT_EQ(store.read(selectedLogEntryProvider)->sessionLogEntry.endpoint, endpoint.toStdString());
        // The current row moves with the selection, so the arrow keys go on from there.
        EXPECT_EQ(table->currentIndex().row(), row);
        EXPECT_TRUE(cells->isRowSelected(row));
    }

    // The keyboard selects too: Down from row 0 reaches row 1.
    table->setFocus();
    // The loop left the current index at 0, so Down gives row 1. Had selecting through the
    // interface moved only the highlight, the key would start from some other row.
    QTest::keyClick(table, Qt::Key_Down);
    const QString second = table->model()->index(1, SessionLogTableModel::endpoint).data().toString();
    ASSERT_TRUE(waitFor([&] { return viewer->properties()->valueText(QStringLiteral("Endpoint")) == second; }));

    // Tab leaves the table rather than walking its cells.
    ASSERT_FALSE(table->tabKeyNavigation());
}

TEST_F(SessionsAccessibilityTest, TheCountIsAnnouncedAfterALoadASearchAndAFilter) {
    addSession("orders", "place");
    addSession("inventory", "count");
    cells::Store store;
    connect(store);
    auto viewer = showViewer(store);
    accessibility::StatusAnnouncement* status = viewer->status();
    QAccessibleInterface* iface = accessible(status);
    ASSERT_TRUE(iface);
    EXPECT_EQ(iface->role(), QAccessible::StatusBar);
    // The load finishes after the viewer is shown, so the count is waited for. The text seen last
    // is printed if it never comes.
    ASSERT_TRUE(waitFor([&] { return status->text() == QStringLiteral("2 sessions"); })) << status->text().toStdString();
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("2 sessions"));

    // A search that finds nothing.
    const int before = status->announcements();
    SearchField* field = viewer->filterPanel()->searchField();
    QTest::keyClicks(field, QStringLiteral("no such text"));
    field->commit();
    ASSERT_TRUE(waitFor([&] { return status->text() == QStringLiteral("No sessions match"); })) << status->text().toStdString();
    EXPECT_GT(status->announcements(), before);
    // Without clearing and committing, the search would go on narrowing the list, and the filter
    // below could not reach "1 session".
    field->clear();
    field->commit();
    ASSERT_TRUE(waitFor([&] { return status->text() == QStringLiteral("2 sessions"); }));

    // A filter reloads the list; its count is announced.
    store.set(session_log_filter::endpointProvider, QStringLiteral("orders"));
    // One of the two sessions has the endpoint "orders", which also exercises the singular form.
    ASSERT_TRUE(waitFor([&] { return status->text() == QStringLiteral("1 session"); })) << status->text().toStdString();
    store.set(session_log_filter::endpointProvider, QStringLiteral("nothing here"));
    ASSERT_TRUE(waitFor([&] { return status->text() == QStringLiteral("No sessions match"); })) << status->text().toStdString();
}

TEST(SessionCountText, ReadsTheCount) {
    struct Case {
        int shown;
        bool narrowed;
        const char* text;
    };
    // The flag matters only at zero, where an empty list and a list without matches read
    // differently. One session gives the singular with or without it, and 42 gives the plural even
    // when narrowed.
    for (const Case& c : {Case{0, false, "No sessions"}, Case{0, true, "No sessions match"}, Case{1, false, "1 session"},
                          Case{1, true, "1 session"}, Case{42, true, "42 sessions"}})
        EXPECT_EQ(sessionCountText(c.shown, c.narrowed), QString::fromUtf8(c.text)) << c.shown << c.narrowed;
}

} // namespace
} // namespace quorvane::app::testing
