#include "app_fixture.h"

#include "app/quorvane_gui_app.h"
#include "quorvane_client/wait.h"

#include <QApplication>
#include <QTest>

namespace quorvane::app::testing {
namespace {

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
        QCoro::waitFor(QuorvaneGuiApp::initialize(m_services, keyboard));
    }
    // Two remembered projects, the second one current.
    QStringList rememberTwoProjects() {
        const QString a = makeServer(QStringLiteral("a_server"), QStringLiteral("a"));
        const QString b = makeServer(QStringLiteral("b_server"), QStringLiteral("b"));
        QCoro::waitFor(preferences().setStringList(QString::fromLatin1(kProjectsKey), {a, b}));
        QCoro::waitFor(preferences().setString(QString::fromLatin1(kCurrentProjectPathKey), b));
        return {a, b};
    }
};

TEST_F(StartupTest, RestoresRememberedProjectsAndCurrentProject) {
    const auto paths = rememberTwoProjects();
    start(false);
    EXPECT_EQ(names(initialProjectList()), (QStringList{"a", "b"}));
    ASSERT_TRUE(initialProject());
    EXPECT_EQ(initialProject()->path, paths[1]);
    EXPECT_FALSE(shouldShowProjectManager());
    EXPECT_EQ(m_out.value(0), "Physical pressed keys: {}");
    EXPECT_EQ(m_out.value(1), "Logical pressed keys: {}");

    QuorvaneGuiApp root(m_services);
    EXPECT_EQ(root.store().read(projectProvider), initialProject());
    EXPECT_EQ(root.store().read(projectListProvider), initialProjectList());
    EXPECT_EQ(root.store().read(runModeProvider), "development");
    EXPECT_EQ(root.store().read(mainNavigationProvider), MainNavigation::sessions);
    EXPECT_EQ(root.window()->windowTitle(), "Quorvane");
}

TEST_F(StartupTest, AltResetsProjectsWithoutTouchingTheStore) {
    const auto paths = rememberTwoProjects();
    start(true);
    EXPECT_TRUE(printed(QStringLiteral("Resetting preferences")));
    EXPECT_EQ(m_out.value(0), "Physical pressed keys: {Alt Left}");
    EXPECT_TRUE(initialProjectList().isEmpty());
    EXPECT_EQ(initialProject(), nullptr);
    EXPECT_TRUE(shouldShowProjectManager());
    auto stored = QCoro::waitFor(reopenedPreferences().getStringList(QString::fromLatin1(kProjectsKey)));
    EXPECT_EQ(*stored, paths);

    // The store is overwritten at the next change of the list.
    cells::Store store;
    provide(store);
    const QString c = makeServer(QStringLiteral("c_server"), QStringLiteral("c"));
    store.notifier(projectListProvider).addProject(c);
    stored = QCoro::waitFor(reopenedPreferences().getStringList(QString::fromLatin1(kProjectsKey)));
    EXPECT_EQ(*stored, QStringList{c});
}

TEST_F(StartupTest, StoredCurrentPathThatNoLongerLoadsShowsTheProjectManager) {
    const auto paths = rememberTwoProjects();
    QDir(paths[1]).removeRecursively();
    start(false);
    EXPECT_EQ(names(initialProjectList()), QStringList{"a"});
    EXPECT_EQ(initialProject(), nullptr);
    EXPECT_TRUE(shouldShowProjectManager());
}

TEST_F(StartupTest, ProjectManagerIsDueOnceAfterTheFirstFrameOfHome) {
    start(false);
    ASSERT_TRUE(shouldShowProjectManager());
    QuorvaneGuiApp root(m_services);
    EXPECT_TRUE(shouldShowProjectManager()); // not before the first frame
    root.show();
    QTest::qWait(20);
    EXPECT_FALSE(shouldShowProjectManager());
}

TEST_F(StartupTest, StartUpRefusesServicesWithoutPreferences) {
    FakeKeyboard keyboard(false);
    auto services = std::make_shared<AppServices>(*m_services);
    services->preferences = nullptr;
    EXPECT_THROW(client::waitForTask(QuorvaneGuiApp::initialize(services, keyboard)), std::logic_error);
    cells::Store store;
    EXPECT_THROW(appServices(store), std::logic_error);
}

TEST_F(StartupTest, EveryRunStartsInDevelopment) {
    {
        QuorvaneGuiApp first(m_services);
        first.store().set(runModeProvider, QStringLiteral("staging"));
    }
    start(false);
    QuorvaneGuiApp second(m_services);
    EXPECT_EQ(second.store().read(runModeProvider), "development");
}

TEST_F(StartupTest, AccountSessionSetupRunsLast) {
    rememberTwoProjects();
    bool projectsLoadedFirst = false;
    m_services->accountSession = [&](const AppServices&) -> QCoro::Task<void> {
        projectsLoadedFirst = initialProjectList().size() == 2;
        co_return;
    };
    start(false);
    EXPECT_TRUE(projectsLoadedFirst);
}

} // namespace
} // namespace quorvane::app::testing
