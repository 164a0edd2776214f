// The navigation rail as assistive technology meets it: a tab list whose tabs are selectable, the
// page's tab selected, and whose action goes to the page as a click does.

#include "widgets/shell_fixture.h"

#include "app/widgets/health/health_viewer.h"
#include "app/widgets/logs/log_viewer.h"
#include "app/widgets/navigation/main_page.h"
#include "app/widgets/navigation/navigation_rail.h"
#include "app/widgets/navigation/project_selector.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QTest>

namespace quorvane::app::testing {
namespace {

class RailAccessibilityTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        provide(m_store);
    }
    cells::Store m_store;
};

TEST_F(RailAccessibilityTest, TabsAreSelectedAndTheirActionSwitchesThePage) {
    const ProjectPtr project = m_store.notifier(projectListProvider)
                                   .addProject(makeConnectedProject(QStringLiteral("shop_server"), QStringLiteral("shop")));
    ASSERT_TRUE(project);
    m_store.set(projectProvider, project);
    MainPage page(m_store);
    page.resize(1000, 700);
    page.show();
    NavigationRail* rail = page.rail();

    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(rail);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->role(), QAccessible::PageTabList);
    EXPECT_FALSE(list->text(QAccessible::Name).isEmpty());

    QAccessibleInterface* sessions = QAccessible::queryAccessibleInterface(rail->destinationButton(0));
    QAccessibleInterface* health = QAccessible::queryAccessibleInterface(rail->destinationButton(1));
    ASSERT_TRUE(sessions && health);
    for (QAccessibleInterface* tab : {sessions, health}) {
        EXPECT_EQ(tab->role(), QAccessible::PageTab);
        EXPECT_TRUE(tab->state().selectable);
        EXPECT_FALSE(tab->state().checkable);
        EXPECT_TRUE(tab->state().focusable);
    }
    EXPECT_EQ(sessions->text(QAccessible::Name), QStringLiteral("Sessions"));
    EXPECT_EQ(health->text(QAccessible::Name), QStringLiteral("Health"));
    EXPECT_TRUE(sessions->state().selected);
    EXPECT_FALSE(health->state().selected);

    // The tab's action does what a click does: the page changes.
    ASSERT_TRUE(health->actionInterface());
    ASSERT_TRUE(health->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    health->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<HealthViewer*>(page.currentPage()) != nullptr; }));
    EXPECT_TRUE(health->state().selected);
    EXPECT_FALSE(sessions->state().selected);

    // Enter on a focused tab too.
    rail->destinationButton(0)->setFocus();
    QTest::keyClick(rail->destinationButton(0), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<LogViewer*>(page.currentPage()) != nullptr; }));
    EXPECT_TRUE(sessions->state().selected);

    // The run-mode drop-down is named by its label, not by its choice.
    QAccessibleInterface* runModes = QAccessible::queryAccessibleInterface(page.projectSelector()->runModes());
    ASSERT_TRUE(runModes);
    EXPECT_EQ(runModes->text(QAccessible::Name), QStringLiteral("Run mode"));
    EXPECT_EQ(runModes->text(QAccessible::Value), page.projectSelector()->runModes()->currentText());
}

} // namespace
} // namespace quorvane::app::testing
