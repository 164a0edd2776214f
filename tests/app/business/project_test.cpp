/*
 * Checks how server directories become projects and how the project list and the current project
 * are kept in preferences. Tests create directories on disk, read them with
 * readProjectFromDirectory, and load or change the list through preferences or the list notifier.
 * Projects are handled by pointer, so several checks compare object identity and not just names.
 * To see what was really stored, tests read through reopenedPreferences after a change. Console
 * output collected in m_out shows which failures are reported and which are silent.
 */
#include "app_fixture.h"

#include <QCoreApplication>

namespace quorvane::app::testing {
namespace {

class ProjectTest : public AppFixture {};

TEST_F(ProjectTest, RunModesFollowTheConfigFilesPresentInFixedOrder) {
    struct Case {
        QStringList extraFiles;
        QStringList expected;
    };
    // Development is expected in each row without being listed as an extra file, because
    // makeServer supplies it. The third row names production before staging, yet staging comes
    // first in the result: the order is fixed and does not follow creation.
    const std::vector<Case> cases = {
        {{}, {"development"}},
        {{"production"}, {"development", "production"}},
        {{"production", "staging"}, {"development", "staging", "production"}},
        {{"staging"}, {"development", "staging"}},
    };
    int i = 0;
    for (const auto& c : cases) {
        // A directory of its own for each case keeps the config files of one from counting in the
        // next.
        const QString path = makeServer(QStringLiteral("case%1/shop_server").arg(i++), QStringLiteral("shop"), c.extraFiles);
        auto project = readProjectFromDirectory(path);
        ASSERT_TRUE(project) << path.toStdString();
        EXPECT_EQ(project->name, "shop");
        EXPECT_EQ(project->path, path);
        EXPECT_EQ(project->runModes, c.expected);
    }
}

TEST_F(ProjectTest, DirectoriesThatAreNotProjects) {
    // Complete contents, but no "_server" suffix.
    makeServer(QStringLiteral("shop"), QStringLiteral("shop"));
    EXPECT_FALSE(readProjectFromDirectory(m_dir.filePath(QStringLiteral("shop"))));
    // At six characters this is one shorter than the suffix, so the suffix test must cope with a
    // path that is too short to hold it.
    EXPECT_FALSE(readProjectFromDirectory(QStringLiteral("_serve")));

    // No development.yaml, even with the other modes present.
    const QString noDev = makeServer(QStringLiteral("nodev_server"), QStringLiteral("x"), {"staging", "production"});
    // The two other modes remain, which shows that development.yaml is required and not merely one
    // mode among equals.
    QFile::remove(noDev + QStringLiteral("/config/development.yaml"));
    EXPECT_FALSE(readProjectFromDirectory(noDev));

    const QString noGenerator = makeServer(QStringLiteral("nogen_server"), QStringLiteral("x"));
    QFile::remove(noGenerator + QStringLiteral("/config/generator.yaml"));
    EXPECT_FALSE(readProjectFromDirectory(noGenerator));

    // Neither of these is worth a console message.
    EXPECT_TRUE(m_out.isEmpty());
}

TEST_F(ProjectTest, BrokenPubspecPrintsWhyAndIsNotAProject) {
    // Each directory passes the suffix and config checks, so the pubspec alone decides. The
    // contents cover a missing name, a root that is not a map, names that are not text, a syntax
    // error and an empty file.
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"noname_server", "description: no name here\n"},
        {"list_server", "- a\n- b\n"},
        {"number_server", "name: 42\n"},
        {"null_server", "name:\n"},
        {"map_server", "name: {a: 1}\n"},
        {"broken_server", "name: [unclosed\n"},
        {"empty_server", ""},
    };
    for (const auto& [dir, content] : cases) {
        // Cleared for each case, since the count below would otherwise include the messages of
        // earlier ones.
        m_out.clear();
        const QString path = makeServer(QString::fromLatin1(dir), QStringLiteral("x"));
        writeFile(QString::fromLatin1(dir) + QStringLiteral("/pubspec.yaml"), content);
        EXPECT_FALSE(readProjectFromDirectory(path)) << dir;
        // Two entries are printed for each failure; the test fixes the beginning of the first and
        // leaves the wording of the second open.
        ASSERT_EQ(m_out.size(), 2) << dir;
        EXPECT_TRUE(m_out[0].startsWith("Failed to load project: ")) << dir;
    }
    m_out.clear();
    const QString missing = makeServer(QStringLiteral("missing_server"), QStringLiteral("x"));
    QFile::remove(missing + QStringLiteral("/pubspec.yaml"));
    EXPECT_FALSE(readProjectFromDirectory(missing));
    EXPECT_TRUE(printed(QStringLiteral("Failed to load project: ")));
}

TEST_F(ProjectTest, QuotedNameIsTextEvenWhenItLooksLikeANumber) {
    const QString path = makeServer(QStringLiteral("q_server"), QStringLiteral("x"));
    // Quoting makes the YAML scalar a string, so this is accepted while the unquoted 42 above is
    // refused. A check on the characters alone could not tell the two apart.
    writeFile(QStringLiteral("q_server/pubspec.yaml"), "name: '42'\n");
    auto project = readProjectFromDirectory(path);
    ASSERT_TRUE(project);
    EXPECT_EQ(project->name, "42");
}

TEST_F(ProjectTest, LoadingSkipsUnreadablePathsWithoutRewritingTheStore) {
    const QString a = makeServer(QStringLiteral("a_server"), QStringLiteral("a"));
    const QString gone = m_dir.filePath(QStringLiteral("gone_server"));
    const QString b = makeServer(QStringLiteral("b_server"), QStringLiteral("b"));
    // The path without a directory stands between two good ones, so loading has to go on after it
    // and not stop there.
    QCoro::waitFor(preferences().setStringList(QString::fromLatin1(kProjectsKey), {b, gone, a}));

    const ProjectList loaded = QCoro::waitFor(loadProjectsFromPrefs(preferences()));
    EXPECT_EQ(names(loaded), (QStringList{"b", "a"})); // stored order, not sorted
    // Loading leaves the missing path in the stored list. A directory that is only absent for a
    // time can thus show up again on a later start.
    auto stored = QCoro::waitFor(reopenedPreferences().getStringList(QString::fromLatin1(kProjectsKey)));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, (QStringList{b, gone, a}));
}

TEST_F(ProjectTest, MissingOrEmptyProjectListLoadsEmpty) {
    EXPECT_TRUE(QCoro::waitFor(loadProjectsFromPrefs(preferences())).isEmpty());
    QCoro::waitFor(preferences().setStringList(QString::fromLatin1(kProjectsKey), {}));
    EXPECT_TRUE(QCoro::waitFor(loadProjectsFromPrefs(preferences())).isEmpty());
}

TEST_F(ProjectTest, CurrentProjectMatchesThePathExactly) {
    const QString a = makeServer(QStringLiteral("a_server"), QStringLiteral("a"));
    const QString b = makeServer(QStringLiteral("b_server"), QStringLiteral("b"));
    // The loaded current project has to be one of these very objects, as the comparisons below are
    // between pointers.
    const ProjectList list{readProjectFromDirectory(a), readProjectFromDirectory(b)};

    EXPECT_EQ(QCoro::waitFor(loadCurrentProjectFromPrefs(preferences(), list)), nullptr);
    QCoro::waitFor(storeCurrentProjectInPrefs(preferences(), list[1]));
    EXPECT_EQ(QCoro::waitFor(loadCurrentProjectFromPrefs(preferences(), list)), list[1]);
    // The path in upper case no longer equals the project's path, so nothing is selected, even on
    // a file system that ignores case.
    QCoro::waitFor(preferences().setString(QString::fromLatin1(kCurrentProjectPathKey), b.toUpper()));
    EXPECT_EQ(QCoro::waitFor(loadCurrentProjectFromPrefs(preferences(), list)), nullptr);
    // Storing a null project removes the key, so the read gives no value at all, not an empty
    // string.
    QCoro::waitFor(storeCurrentProjectInPrefs(preferences(), nullptr));
    EXPECT_FALSE(QCoro::waitFor(reopenedPreferences().getString(QString::fromLatin1(kCurrentProjectPathKey))));
}

TEST_F(ProjectTest, AddingSortsByCodeUnitsAndAllowsDuplicates) {
    cells::Store store;
    provide(store);
    auto& state = store.notifier(projectListProvider);
    const QString beta = makeServer(QStringLiteral("beta_server"), QStringLiteral("beta"));
    const QString alphaUpper = makeServer(QStringLiteral("A_server"), QStringLiteral("Alpha"));
    const QString alpha = makeServer(QStringLiteral("a_server"), QStringLiteral("alpha"));
    const QString al = makeServer(QStringLiteral("al_server"), QStringLiteral("al"));
    int heard = 0;
    auto sub = store.listen(projectListProvider, [&] { ++heard; });

    EXPECT_TRUE(state.addProject(beta));
    EXPECT_TRUE(state.addProject(alpha));
    EXPECT_TRUE(state.addProject(alphaUpper));
    EXPECT_TRUE(state.addProject(al));
    // Upper case sorts first by code unit ('A' is 65, 'a' is 97), and "al" comes before "alpha"
    // because it is a prefix of it. A sort by locale could put "Alpha" next to "alpha".
    EXPECT_EQ(names(store.read(projectListProvider)), (QStringList{"Alpha", "al", "alpha", "beta"}));
    EXPECT_EQ(heard, 4);

    // A failed addition returns null and must not notify listeners, so the count stays at 4.
    EXPECT_FALSE(state.addProject(m_dir.filePath(QStringLiteral("nothing_server"))));
    EXPECT_EQ(heard, 4);

    // The same path may be listed twice. Each addition makes an object of its own, which the
    // removal test depends on.
    EXPECT_TRUE(state.addProject(beta));
    EXPECT_EQ(names(store.read(projectListProvider)), (QStringList{"Alpha", "al", "alpha", "beta", "beta"}));

    // Every change is written to the store.
    auto stored = QCoro::waitFor(reopenedPreferences().getStringList(QString::fromLatin1(kProjectsKey)));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 5);
    // Paths are stored in the order of the sorted list, so the second beta is last.
    EXPECT_EQ(stored->last(), beta);
}

TEST_F(ProjectTest, RemovingTakesOnlyThatObjectAndClearsTheSelection) {
    cells::Store store;
    provide(store);
    auto& state = store.notifier(projectListProvider);
    const QString shop = makeServer(QStringLiteral("shop_server"), QStringLiteral("shop"));
    auto first = state.addProject(shop);
    // Two objects with the same path and name: a removal that compared either of these would take
    // both, or the wrong one.
    auto second = state.addProject(shop);
    store.set(projectProvider, second);
    QCoro::waitFor(storeCurrentProjectInPrefs(preferences(), second));

    state.removeProject(second);
    ASSERT_EQ(store.read(projectListProvider).size(), 1);
    EXPECT_EQ(store.read(projectListProvider).first(), first);
    // The selected object was the one removed, so the selection becomes null even though an equal
    // project is still listed.
    EXPECT_EQ(store.read(projectProvider), nullptr);
    // The remembered current path stays.
    auto current = QCoro::waitFor(reopenedPreferences().getString(QString::fromLatin1(kCurrentProjectPathKey)));
    ASSERT_TRUE(current);
    EXPECT_EQ(*current, shop);

    // Removing something not listed still publishes and stores, and leaves the selection alone.
    store.set(projectProvider, first);
    // The second project has already left the list, and the selection now points at the first, so
    // it must survive this call.
    state.removeProject(second);
    EXPECT_EQ(store.read(projectProvider), first);
}

TEST_F(ProjectTest, DeletedDirectoryDisappearsFromTheStoreOnTheNextChange) {
    const QString a = makeServer(QStringLiteral("a_server"), QStringLiteral("a"));
    const QString gone = makeServer(QStringLiteral("gone_server"), QStringLiteral("gone"));
    QCoro::waitFor(preferences().setStringList(QString::fromLatin1(kProjectsKey), {a, gone}));
    // The directory is deleted before loading, so the loaded list holds only project a while the
    // stored list still names both paths.
    QDir(gone).removeRecursively();
    auto startup = std::make_shared<StartupState>();
    startup->projects = QCoro::waitFor(loadProjectsFromPrefs(preferences()));

    cells::Store store;

    provide(store);
    provideStartup(store, startup);
    const QString b = makeServer(QStringLiteral("b_server"), QStringLiteral("b"));
    // An addition writes the paths of the projects in memory and does not merge them with the
    // stored ones. The path that was skipped on loading is lost at this point.
    store.notifier(projectListProvider).addProject(b);
    auto stored = QCoro::waitFor(reopenedPreferences().getStringList(QString::fromLatin1(kProjectsKey)));
    EXPECT_EQ(*stored, (QStringList{a, b}));
}

} // namespace
} // namespace quorvane::app::testing
