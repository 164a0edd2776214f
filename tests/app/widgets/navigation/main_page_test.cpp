/*
 * Drives a main page through a store and checks what the user sees: a notice while no project is
 * connected, and otherwise the rail, the chosen page and the project bar. The tests put a project
 * in the store, or click as a user would, and then read both the widgets and the providers. The
 * store holds the state that outlives a change of project, such as the selected page and the run
 * mode. Results expected within the same call are checked at once; those that come later are
 * waited for.
 */
#include "widgets/shell_fixture.h"

#include "app/business/config_handler.h"
#include "app/business/string_extension.h"
#include "app/quorvane_gui_app.h"
#include "app/models/project_list_model.h"
#include "app/widgets/dialogs/project_manager.h"
#include "app/widgets/health/health_viewer.h"
#include "app/widgets/logs/log_viewer.h"
#include "app/widgets/navigation/main_page.h"
#include "app/widgets/navigation/navigation_rail.h"
#include "app/widgets/navigation/project_selector.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace quorvane::app::testing {
namespace {

// Gives each test a fresh store and at most one page at a time. The store is filled by provide()
// in SetUp, after the base fixture is ready and before a page is built on it.
class MainPageTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        provide(m_store);
    }

    // Shows a main page on the store in a window of realistic size.
    MainPage* showPage() {
        // A second call in the same test replaces the page, so a pointer returned earlier is then
        // dangling. The new page is built before the old one is destroyed, so for a moment both
        // use the same store.
        m_page = std::make_unique<MainPage>(m_store);
        m_page->resize(1000, 700);
        m_page->show();
        return m_page.get();
    }

    // Adds the project at the path and makes it the selected one. The check is an EXPECT because
    // gtest's ASSERT macros cannot be used in a function that returns a value; after a failure the
    // test goes on with a null project.
    ProjectPtr addAndSelect(const QString& path) {
        const ProjectPtr project = m_store.notifier(projectListProvider).addProject(path);
        EXPECT_TRUE(project);
        m_store.set(projectProvider, project);
        return project;
    }

    QStringList comboItems(QComboBox* combo) {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        return items;
    }

    // Must stay declared before m_page: members are destroyed in reverse order, so the page goes
    // first and never outlives the store it was built on.
    cells::Store m_store;
    std::unique_ptr<MainPage> m_page;
};

TEST_F(MainPageTest, WithoutConnectionOnlyTheNoticeShows) {
    auto* page = showPage();
    EXPECT_TRUE(page->showsNoProjectNotice());
    EXPECT_FALSE(page->rail()->isVisible());
    EXPECT_FALSE(page->projectSelector()->isVisible());
    // The notice is not one of the pages, so there is no current page at all, rather than a hidden
    // one.
    EXPECT_EQ(page->currentPage(), nullptr);
    auto* notice = page->findChild<QLabel*>(QStringLiteral("noProjectConfigured"));
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->text(), "No project configured");
    EXPECT_TRUE(notice->isVisible());
    EXPECT_FALSE(page->failureNotice()->isVisible());

    // The notice offers the project manager.
    ASSERT_TRUE(page->noticeManageProjectsButton()->isVisible());
    // The dialog is looked for directly after the click. It therefore has to open without
    // blocking; a modal loop run inside the click would keep the next line from being reached.
    QTest::mouseClick(page->noticeManageProjectsButton(), Qt::LeftButton);
    EXPECT_TRUE(visibleDialog(QStringLiteral("projectManagerDialog")));
}

TEST_F(MainPageTest, ConnectedShowsRailPageAndProjectBar) {
    addAndSelect(makeConnectedProject(QStringLiteral("shop_server"), QStringLiteral("shop")));
    auto* page = showPage();
    EXPECT_FALSE(page->showsNoProjectNotice());
    ASSERT_TRUE(page->rail()->isVisible());
    EXPECT_GE(page->rail()->width(), 50);
    EXPECT_EQ(page->rail()->count(), 2);
    EXPECT_EQ(page->rail()->destinationButton(0)->text(), "Sessions");
    EXPECT_EQ(page->rail()->destinationButton(1)->text(), "Health");
    EXPECT_EQ(page->rail()->selectedIndex(), 0);
    EXPECT_TRUE(qobject_cast<LogViewer*>(page->currentPage()));

    auto* bar = page->projectSelector();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->height(), 36);
    // QRect::bottom() is top + height - 1. In a page 700 high, the 36 high bar starts at y 664 and
    // its bottom is 699, hence the - 1 on the page's side too.
    EXPECT_EQ(bar->geometry().bottom(), page->height() - 1); // along the bottom
    // The name shown is the second argument of makeConnectedProject, not the "shop_server" given
    // as the first.
    EXPECT_EQ(bar->projectName()->text(), "shop");
    EXPECT_EQ(bar->runModes()->width(), 140);
    EXPECT_EQ(bar->manageProjectsButton()->text(), "Manage Projects");
    EXPECT_EQ(bar->signOutButton()->text(), "Sign out");

    // Without a session manager (no account session in this test), signing out does nothing.
    QTest::mouseClick(bar->signOutButton(), Qt::LeftButton);
    QTest::mouseClick(bar->manageProjectsButton(), Qt::LeftButton);
    // Both buttons were clicked, yet only one project manager is open, so the sign-out click did
    // not bring up another.
    EXPECT_EQ(visibleDialogCount(QStringLiteral("projectManagerDialog")), 1);
}

// "Development" comes first even when the project has no extra modes. The extra ones follow in the
// project's own order, not sorted: "staging", "production" gives Staging before Production. Only
// the first letter is changed for display.
TEST_F(MainPageTest, RunModeDropDownListsTheProjectsRunModes) {
    struct Case {
        QStringList extraModes;
        QStringList items;
    };
    const Case cases[] = {
        {{}, {"Development"}},
        {{"production"}, {"Development", "Production"}},
        {{"staging", "production"}, {"Development", "Staging", "Production"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.items.join(QLatin1Char(',')).toStdString());
        // The counter gives each round its own project, p1_server to p3_server, so no round sees
        // the run modes of an earlier one.
        addAndSelect(makeConnectedProject(QStringLiteral("p%1_server").arg(++n), QStringLiteral("p"), c.extraModes));
        auto* page = showPage();
        EXPECT_EQ(comboItems(page->projectSelector()->runModes()), c.items);
        EXPECT_EQ(page->projectSelector()->runModes()->currentText(), "Development");
    }
}

TEST_F(MainPageTest, ChoosingARunModeReconnects) {
    addAndSelect(makeConnectedProject(QStringLiteral("shop_server"), QStringLiteral("shop"), {"staging"}));
    auto* page = showPage();
    const ConfigHandlerPtr before = m_store.read(projectConfigProvider);
    auto* combo = page->projectSelector()->runModes();
    combo->setFocus();
    // Down on the closed drop-down moves from the first entry, Development, to the second,
    // Staging, as a user would do it with the keyboard.
    QTest::keyClick(combo, Qt::Key_Down);
    // The store keeps the raw name "staging"; the capital letter exists only in the drop-down.
    EXPECT_EQ(m_store.read(runModeProvider), "staging");
    EXPECT_EQ(combo->currentText(), "Staging");
    // A different handler shows that the configuration was loaded anew for the mode, not just
    // relabelled.
    EXPECT_NE(m_store.read(projectConfigProvider), before);
    EXPECT_FALSE(page->showsNoProjectNotice());
}

TEST_F(MainPageTest, SelectedPageSurvivesProjectAndRunModeChanges) {
    addAndSelect(makeConnectedProject(QStringLiteral("a_server"), QStringLiteral("a"), {"staging"}));
    // Created now but not selected, so the page starts on project a and the switch to b happens
    // while it is showing.
    const QString b = makeConnectedProject(QStringLiteral("b_server"), QStringLiteral("b"), {"staging"});
    auto* page = showPage();
    QTest::mouseClick(page->rail()->destinationButton(1), Qt::LeftButton);
    EXPECT_EQ(m_store.read(mainNavigationProvider), MainNavigation::health);
    EXPECT_TRUE(qobject_cast<HealthViewer*>(page->currentPage()));

    addAndSelect(b);
    EXPECT_EQ(page->rail()->selectedIndex(), 1);
    EXPECT_TRUE(qobject_cast<HealthViewer*>(page->currentPage()));
    m_store.set(runModeProvider, QStringLiteral("staging"));
    EXPECT_EQ(page->rail()->selectedIndex(), 1);
    EXPECT_TRUE(qobject_cast<HealthViewer*>(page->currentPage()));
    // Proves that the switch to b really took place; without it, the unchanged rail index would
    // also pass if nothing had happened.
    EXPECT_EQ(page->projectSelector()->projectName()->text(), "b");

    QTest::mouseClick(page->rail()->destinationButton(0), Qt::LeftButton);
    EXPECT_EQ(m_store.read(mainNavigationProvider), MainNavigation::sessions);
    EXPECT_TRUE(waitUntil([&] { return qobject_cast<LogViewer*>(page->currentPage()) != nullptr; }));
}

TEST_F(MainPageTest, FailingProjectIsRemovedAndNamedInANotice) {
    // Starting from a project that works means the page has a rail and a bar to lose when the next
    // one fails.
    addAndSelect(makeConnectedProject(QStringLiteral("good_server"), QStringLiteral("good")));
    const QString bad = makeUnconnectableProject(QStringLiteral("bad_server"), QStringLiteral("bad"));
    auto* page = showPage();
    ASSERT_FALSE(page->showsNoProjectNotice());

    addAndSelect(bad);
    // The page falls back to the notice at once, while the failure text and the removal from the
    // list follow later and are waited for.
    EXPECT_TRUE(page->showsNoProjectNotice());
    EXPECT_FALSE(page->projectSelector()->isVisible());
    // The removal and the notice come at the end of the frame.
    ASSERT_TRUE(waitUntil([&] { return page->failureNotice()->isVisible(); }));
    EXPECT_TRUE(page->failureNoticeText().contains(QStringLiteral("\u201Cbad\u201D")));
    EXPECT_TRUE(page->failureNoticeText().contains(QStringLiteral("Project is missing insights server config")));
    // Only the failing project is dropped; the one that was selected before stays in the list.
    EXPECT_EQ(names(m_store.read(projectListProvider)), QStringList{"good"});
    EXPECT_TRUE(printed(QStringLiteral("Failed to load project: ") + bad));
    EXPECT_TRUE(page->noticeManageProjectsButton()->isVisible());

    // Choosing a project that connects puts the window back and retires the notice.
    QTest::mouseClick(page->noticeManageProjectsButton(), Qt::LeftButton);
    auto* dialog = visibleDialog<ProjectManagerDialog>(QStringLiteral("projectManagerDialog"));
    ASSERT_TRUE(dialog);
    // The good project is the only one left, so it is row 0. visualRect is in viewport
    // coordinates, which is why the click goes to the viewport and not to the list.
    const QRect row = dialog->list()->visualRect(dialog->model()->index(0));
    QTest::mouseClick(dialog->list()->viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseClick(dialog->selectButton(), Qt::LeftButton);
    EXPECT_FALSE(page->showsNoProjectNotice());
    EXPECT_FALSE(page->failureNotice()->isVisible());
}

TEST_F(MainPageTest, FailureNoticeCanBeDismissed) {
    auto* page = showPage();
    addAndSelect(makeUnconnectableProject(QStringLiteral("bad_server"), QStringLiteral("bad")));
    ASSERT_TRUE(waitUntil([&] { return page->failureNotice()->isVisible(); }));
    auto* dismiss = page->failureNotice()->findChild<QToolButton*>(QStringLiteral("dismissNotice"));
    ASSERT_TRUE(dismiss);
    QTest::mouseClick(dismiss, Qt::LeftButton);
    EXPECT_FALSE(page->failureNotice()->isVisible());
    // Dismissing hides only the message about the failure. There is still no connected project, so
    // the general notice stays.
    EXPECT_TRUE(page->showsNoProjectNotice());
}

TEST_F(MainPageTest, FirstStartShowsTheNoticeBehindTheProjectManager) {
    auto startup = std::make_shared<StartupState>();
    startup->showProjectManager = true;
    // The application is built from the services and the startup state, so this test does not use
    // the fixture's own store or page.
    QuorvaneGuiApp root(m_services, startup);
    root.show();
    ProjectManagerDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        dialog = visibleDialog<ProjectManagerDialog>(QStringLiteral("projectManagerDialog"));
        return dialog != nullptr;
    }));
    auto* page = root.window()->findChild<MainPage*>();
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->showsNoProjectNotice());
    EXPECT_EQ(dialog->parentWidget()->window(), root.window());
    // With no project in the list there is nothing to select.
    EXPECT_FALSE(dialog->selectButton()->isEnabled());

    // The answer must be in place before the click, because the select button is expected to be
    // enabled right after it.
    m_picker->answer = makeConnectedProject(QStringLiteral("shop_server"), QStringLiteral("shop"));
    QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
    ASSERT_TRUE(dialog->selectButton()->isEnabled());
    QTest::mouseClick(dialog->selectButton(), Qt::LeftButton);
    EXPECT_FALSE(page->showsNoProjectNotice());
    EXPECT_EQ(page->projectSelector()->projectName()->text(), "shop");
    EXPECT_TRUE(waitUntil([] { return visibleDialogCount(QStringLiteral("projectManagerDialog")) == 0; }));
}

// Only the first character may change, so "a B c" keeps its other letters, and a digit or an empty
// string comes back as it was. The last case takes two UTF-16 units for its first letter;
// converting just the first QChar would leave it in lower case.
TEST(StringExtensionTest, FirstToUpperCase) {
    const std::pair<QString, QString> cases[] = {
        {QString(), QString()},
        {QStringLiteral("staging"), QStringLiteral("Staging")},
        {QStringLiteral("development"), QStringLiteral("Development")},
        {QStringLiteral("Production"), QStringLiteral("Production")},
        {QStringLiteral("x"), QStringLiteral("X")},
        {QStringLiteral("über mode"), QStringLiteral("Über mode")},
        {QStringLiteral("1st"), QStringLiteral("1st")},
        {QStringLiteral("a B c"), QStringLiteral("A B c")},
        {QString::fromUtf8("\xF0\x90\x90\xA8x"), QString::fromUtf8("\xF0\x90\x90\x80x")}, // Deseret, outside the BMP
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(StringExtension::firstToUpperCase(input), expected) << input.toStdString();
}

} // namespace
} // namespace quorvane::app::testing
