/*
 * Runs application start-up from stored preferences to an open main window and checks what it
 * restores. The fixture's start helper runs initialize to its end and keeps the resulting state,
 * which the tests then hand to a QuorvaneGuiApp or put into a store of their own. Tests that need
 * remembered projects must store them before calling start, because they are read during that
 * call. The window tests run the event loop, since the project manager opens only after the first
 * frame has been shown.
 */
#include "app_fixture.h"

#include "app/quorvane_gui_app.h"
#include "app/widgets/dialogs/project_manager.h"
#include "quorvane_client/wait.h"

#include <QApplication>
#include <QPushButton>

#include <filesystem>
#include <memory>
#include <QTest>

namespace quorvane::app::testing {
namespace {

// Reports either the left Alt key or no key at all. The physical and the logical name differ, so a
// mix-up of the two lists would show in the printed lines.
class FakeKeyboard : public KeyboardState {
public:
    explicit FakeKeyboard(bool alt) : m_alt(alt) {}
    QStringList physicalPressedKeys() const override { return m_alt ? QStringList{"Alt Left"} : QStringList{}; }
    QStringList logicalPressedKeys() const override { return m_alt ? QStringList{"Alt"} : QStringList{}; }
    bool isAltPressed() const override { return m_alt; }

private:
    bool m_alt;
};

class StartupTest : public AppFixture {
protected:
    void start(bool alt) {
        FakeKeyboard keyboard(alt);
        // The keyboard is a local object that initialize takes by reference, so the task has to
        // finish before this function returns.
        m_startup = QCoro::waitFor(QuorvaneGuiApp::initialize(m_services, keyboard));
        ASSERT_TRUE(m_startup);
    }
    std::shared_ptr<const StartupState> m_startup;
    // Two remembered projects, the second one current.
    QStringList rememberTwoProjects() {
        const QString a = makeServer(QStringLiteral("a_server"), QStringLiteral("a"));
        const QString b = makeServer(QStringLiteral("b_server"), QStringLiteral("b"));
        // The preferences are written directly and not through the project list, so the tests
        // start from stored values alone. Both projects exist on disk, as start-up has to load
        // them again from their paths.
        QCoro::waitFor(preferences().setStringList(QString::fromLatin1(kProjectsKey), {a, b}));
        QCoro::waitFor(preferences().setString(QString::fromLatin1(kCurrentProjectPathKey), b));
        return {a, b};
    }
};

TEST_F(StartupTest, RestoresRememberedProjectsAndCurrentProject) {
    const auto paths = rememberTwoProjects();
    start(false);
    EXPECT_EQ(names(m_startup->projects), (QStringList{"a", "b"}));
    ASSERT_TRUE(m_startup->project);
    EXPECT_EQ(m_startup->project->path, paths[1]);
    EXPECT_FALSE(m_startup->showProjectManager);
    // The pressed keys are printed before anything else, so they are the first two lines of the
    // output.
    EXPECT_EQ(m_out.value(0), "Physical pressed keys: {}");
    EXPECT_EQ(m_out.value(1), "Logical pressed keys: {}");

    QuorvaneGuiApp root(m_services, m_startup);
    // The same state is checked twice, first as the initial values handed to the store and then
    // through the cells that the rest of the application reads.
    EXPECT_EQ(initialProject(root.store()), m_startup->project);
    EXPECT_EQ(initialProjectList(root.store()), m_startup->projects);
    EXPECT_FALSE(root.store().read(shouldShowProjectManagerProvider));
    EXPECT_EQ(root.store().read(projectProvider), m_startup->project);
    EXPECT_EQ(root.store().read(projectListProvider), m_startup->projects);
    EXPECT_EQ(root.store().read(runModeProvider), "development");
    EXPECT_EQ(root.store().read(mainNavigationProvider), MainNavigation::sessions);
    EXPECT_EQ(root.window()->windowTitle(), "Quorvane");
}

TEST_F(StartupTest, AltResetsProjectsWithoutTouchingTheStore) {
    const auto paths = rememberTwoProjects();
    start(true);
    EXPECT_TRUE(printed(QStringLiteral("Resetting preferences")));
    EXPECT_EQ(m_out.value(0), "Physical pressed keys: {Alt Left}");
    EXPECT_TRUE(m_startup->projects.isEmpty());
    EXPECT_EQ(m_startup->project, nullptr);
    EXPECT_TRUE(m_startup->showProjectManager);
    // The value is read through reopened preferences, so it shows what is really stored and not
    // what the running services remember.
    auto stored = QCoro::waitFor(reopenedPreferences().getStringList(QString::fromLatin1(kProjectsKey)));
    EXPECT_EQ(*stored, paths);

    // The store is overwritten at the next change of the list.
    cells::Store store;
    provide(store);
    provideStartup(store, m_startup);
    const QString c = makeServer(QStringLiteral("c_server"), QStringLiteral("c"));
    // The list started out empty because of the reset, so adding c stores a list with c alone.
    // Projects a and b are lost at this point and not during start-up.
    store.notifier(projectListProvider).addProject(c);
    stored = QCoro::waitFor(reopenedPreferences().getStringList(QString::fromLatin1(kProjectsKey)));
    EXPECT_EQ(*stored, QStringList{c});
}

TEST_F(StartupTest, StoredCurrentPathThatNoLongerLoadsShowsTheProjectManager) {
    const auto paths = rememberTwoProjects();
    // The current project b is deleted while a remains. Project a stays in the list but does not
    // take the place of b, so there is no current project and the manager is shown.
    QDir(paths[1]).removeRecursively();
    start(false);
    EXPECT_EQ(names(m_startup->projects), QStringList{"a"});
    EXPECT_EQ(m_startup->project, nullptr);
    EXPECT_TRUE(m_startup->showProjectManager);
}

// The project manager windows that are open now.
std::vector<ProjectManagerDialog*> openProjectManagers() {
    std::vector<ProjectManagerDialog*> open;
    // A closed dialog may still exist as a top-level widget for a while, so only visible ones are
    // counted.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<ProjectManagerDialog*>(widget); dialog && dialog->isVisible())
            open.push_back(dialog);
    return open;
}

// Runs the event loop until what the current frame left for its end (posted so far) has run.
bool finishFrame() {
    // The flag is shared with the callback because the wait can time out first, and the callback
    // may then run after this function has returned.
    auto done = std::make_shared<bool>(false);
    cells::Store::addPostFrameCallback([done] { *done = true; });
    return QTest::qWaitFor([done] { return *done; }, 5000);
}

TEST_F(StartupTest, ProjectManagerOpensOnceAfterTheFirstFrameOfHome) {
    start(false);
    ASSERT_TRUE(m_startup->showProjectManager);
    QuorvaneGuiApp root(m_services, m_startup);
    EXPECT_TRUE(root.store().read(shouldShowProjectManagerProvider)); // not before the first frame
    EXPECT_TRUE(openProjectManagers().empty());
    root.show();
    ASSERT_TRUE(finishFrame());
    // The request to show the manager is used up by opening it, which is what keeps it from
    // opening a second time further down.
    EXPECT_FALSE(root.store().read(shouldShowProjectManagerProvider));
    auto open = openProjectManagers();
    ASSERT_EQ(open.size(), 1u);
    ProjectManagerDialog* dialog = open.front();
    EXPECT_EQ(dialog->parentWidget()->window(), root.window());

    // It is left through Select, after adding a project.
    m_picker->answer = makeServer(QStringLiteral("shop_server"), QStringLiteral("shop"));
    QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
    QTest::mouseClick(dialog->selectButton(), Qt::LeftButton);
    // (This project has no insights server, so it is removed again at the end of the frame.)
    const ProjectPtr chosen = root.store().read(projectProvider);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->name, "shop");
    ASSERT_TRUE(QTest::qWaitFor([] { return openProjectManagers().empty(); }, 5000));

    // Showing the home view again in the same run does not open it again.
    root.window()->hide();
    root.window()->show();
    // The window and the home view inside it are hidden and shown separately, because either one
    // could set off the opening again.
    auto* home = root.window()->findChild<Home*>();
    ASSERT_TRUE(home);
    home->hide();
    home->show();
    ASSERT_TRUE(finishFrame());
    EXPECT_TRUE(openProjectManagers().empty());
}

TEST_F(StartupTest, StartUpRefusesServicesWithoutPreferences) {
    FakeKeyboard keyboard(false);
    // The services are copied before the preferences are taken out, so the fixture's own set stays
    // complete.
    auto services = std::make_shared<AppServices>(*m_services);
    services->preferences = nullptr;
    EXPECT_THROW(client::waitForTask(QuorvaneGuiApp::initialize(services, keyboard)), std::logic_error);
    cells::Store store;
    // A store that was given no services refuses to hand them out and throws the same kind of
    // error.
    EXPECT_THROW(appServices(store), std::logic_error);
}

TEST_F(StartupTest, EveryRunStartsInDevelopment) {
    {
        // The first application lives only in this block, so it is gone before the second start.
        // The run mode it was given must not reach the next run.
        QuorvaneGuiApp first(m_services);
        first.store().set(runModeProvider, QStringLiteral("staging"));
    }
    start(false);
    QuorvaneGuiApp second(m_services, m_startup);
    EXPECT_EQ(second.store().read(runModeProvider), "development");
}

TEST_F(StartupTest, AccountSessionSetupRunsLast) {
    // One remembered project no longer loads, which start-up reports while it reads the list.
    const auto paths = rememberTwoProjects();
    QDir(paths[0]).removeRecursively();
    bool projectsReadFirst = false;
    m_services->accountSession = [&](const AppServices&) -> QCoro::Task<std::shared_ptr<AccountSession>> {
        // The failure message serves as a marker. It is printed while the projects are read, so
        // finding it here proves that the reading came before the account set-up.
        projectsReadFirst = printed(QStringLiteral("Failed to load project"));
        co_return std::shared_ptr<AccountSession>();
    };
    start(false);
    EXPECT_TRUE(projectsReadFirst);
    EXPECT_EQ(names(m_startup->projects), QStringList{"b"});
    // A set-up that yields no session is accepted, and start-up still completes with the remaining
    // project.
    EXPECT_EQ(m_startup->account, nullptr);
}

} // namespace
} // namespace quorvane::app::testing
