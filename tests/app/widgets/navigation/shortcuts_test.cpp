/*
 * Sends keys to a main window and checks what they change: the page, the focus, the session list
 * and the open dialogs. It also checks that window geometry is kept from one window to the next
 * through the preference store. The key tests share a window holding a page with a connected
 * project, which has to be active before keys are sent. The geometry tests build their own
 * windows, and each one stands for a run of the application.
 */
#include "widgets/shell_fixture.h"

#include "app/business/desktop_habits.h"
#include "app/business/session_log.h"
#include "app/quorvane_gui_app.h"
#include "app/widgets/dialogs/project_manager.h"
#include "app/widgets/health/health_viewer.h"
#include "app/widgets/logs/log_entry_dialogs.h"
#include "app/widgets/logs/log_viewer.h"
#include "app/widgets/logs/search_field.h"
#include "app/widgets/logs/session_log_filter_panel.h"
#include "app/widgets/navigation/main_page.h"
#include "app/widgets/navigation/shortcuts.h"
#include "app/widgets/navigation/window_state.h"

#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QTest>

namespace quorvane::app::testing {
namespace {

class ShortcutsTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        provide(m_store);
    }
    // The order matters: open dialogs are closed first, then the window and its page are destroyed
    // while the store still exists, and the base fixture is taken down last.
    void TearDown() override {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(widget))
                widget->close();
        m_window.reset();
        ShellFixture::TearDown();
    }

    // A main page with a connected project (no server answers, so the sessions page shows an error),
    // in an active window as the user has it.
    MainPage* showPage() {
        const ProjectPtr project = m_store.notifier(projectListProvider)
                                       .addProject(makeConnectedProject(QStringLiteral("shop_server"), QStringLiteral("shop")));
        m_store.set(projectProvider, project);
        m_window = std::make_unique<QMainWindow>();
        auto* page = new MainPage(m_store, m_window.get());
        // The window owns the page from here on, so the returned pointer is valid until m_window
        // is reset.
        m_window->setCentralWidget(page);
        m_window->resize(1200, 700);
        m_window->show();
        m_window->activateWindow();
        // Qt fires window shortcuts only in the active window, so a key sent too early would be
        // lost.
        EXPECT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
        return page;
    }

    cells::Store m_store;
    std::unique_ptr<QMainWindow> m_window;
};

TEST_F(ShortcutsTest, KeysSwitchPagesSearchRefreshAndShowTheList) {
    MainPage* page = showPage();
    ASSERT_TRUE(qobject_cast<LogViewer*>(page->currentPage()));

    struct Case {
        QKeyCombination key;
        MainNavigation page;
    };
    // The page starts on sessions, so the first key must be Ctrl+2 to cause a real change. Ending
    // on health makes Ctrl+F below prove that it switches the page as well as moving the focus.
    for (const Case& c : {Case{Qt::CTRL | Qt::Key_2, MainNavigation::health}, Case{Qt::CTRL | Qt::Key_1, MainNavigation::sessions},
                          Case{Qt::CTRL | Qt::Key_2, MainNavigation::health}}) {
        QTest::keyClick(m_window.get(), c.key.key(), c.key.keyboardModifiers());
        EXPECT_EQ(m_store.read(mainNavigationProvider), c.page);
    }
    ASSERT_TRUE(qobject_cast<HealthViewer*>(page->currentPage()));

    // Ctrl+F from the health page goes to the sessions page and into its search field.
    QTest::keyClick(m_window.get(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(m_store.read(mainNavigationProvider), MainNavigation::sessions);
    auto* sessions = qobject_cast<LogViewer*>(page->currentPage());
    ASSERT_TRUE(sessions);
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == sessions->filterPanel()->searchField(); }));

    // F5 and Ctrl+R load the list again.
    for (const QKeyCombination key : {QKeyCombination(Qt::Key_F5), Qt::CTRL | Qt::Key_R}) {
        // The earlier load has to end first. Otherwise isLoading() would still be true from that
        // load, and the check after the key would pass without any reload.
        ASSERT_TRUE(waitUntil([&] { return !m_store.read(sessionLogProvider).isLoading(); }, 30000));
        QTest::keyClick(m_window.get(), key.key(), key.keyboardModifiers());
        EXPECT_TRUE(m_store.read(sessionLogProvider).isLoading());
    }

    // F1 lists every shortcut, Ctrl+C included; Escape closes the list.
    QTest::keyClick(m_window.get(), Qt::Key_F1);
    auto* list = visibleDialog<ShortcutsDialog>(QStringLiteral("shortcutsDialog"));
    ASSERT_TRUE(list);
    QStringList keys;
    // One label can hold several keys for one action, such as "F5, Ctrl+R". The texts are compared
    // in the order the labels are found.
    for (auto* label : list->findChildren<QLabel*>(QStringLiteral("shortcutKeys")))
        keys << label->text();
    EXPECT_EQ(keys, (QStringList{"F5, Ctrl+R", "Ctrl+F", "Ctrl+1", "Ctrl+2", "Up, Down", "Ctrl+C", "Ctrl+D", "Ctrl+K", "Delete", "Ctrl+Z", "Escape", "F1"}));
    // The key goes to the main window while the list is already open.
    QTest::keyClick(m_window.get(), Qt::Key_F1); // no second copy
    EXPECT_EQ(visibleDialogCount(QStringLiteral("shortcutsDialog")), 1);
    saveShots(list, QStringLiteral("shortcuts"));
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return visibleDialogCount(QStringLiteral("shortcutsDialog")) == 0; }));
}

TEST_F(ShortcutsTest, EscapeClosesCancellableDialogsButNeverTheProjectManager) {
    MainPage* page = showPage();
    struct Case {
        const char* name;
        std::function<void()> open;
        bool closes;
    };
    // The lambdas below capture these entries by reference, so they must live until the loop has
    // ended.
    service_client::LogEntry log;
    log.message = "Checking basket";
    service_client::QueryLogEntry query;
    query.query = "SELECT 1";
    const std::vector<Case> cases = {
        {"log entry details", [&] { showLogEntryDetailsDialog(page, m_store, log); }, true},
        {"query details", [&] { showQueryLogEntryDetailsDialog(page, m_store, query); }, true},
        {"shortcut list", [&] { showShortcutsDialog(page->window()); }, true},
        {"project manager", [&] { showProjectManagerDialog(page->window(), m_store); }, false},
    };
    for (const auto& c : cases) {
        c.open();
        // A QPointer turns null when its widget is deleted, so a dialog that deletes itself on
        // closing can still be tested below.
        QPointer<QWidget> dialog;
        ASSERT_TRUE(waitUntil([&] { return (dialog = QApplication::activeModalWidget()) != nullptr; })) << c.name;
        QTest::keyClick(dialog, Qt::Key_Escape);
        // Closed dialogs may delete themselves.
        if (c.closes) {
            EXPECT_TRUE(waitUntil([&] { return !dialog || !dialog->isVisible(); })) << c.name;
        }
        // Queued events are delivered before the final check, so a project manager that closed
        // only after a delay would be noticed too.
        deliverQueuedEvents();
        EXPECT_EQ(dialog && dialog->isVisible(), !c.closes) << c.name;
        // A dialog that stayed open is hidden, so that it is not still the active modal widget
        // afterwards.
        if (dialog)
            dialog->hide();
    }
}

TEST_F(ShortcutsTest, WindowGeometrySurvivesARestart) {
    const QRect placed(120, 90, 1000, 640);
    {
        QMainWindow window;
        auto* keeper = new WindowStateKeeper(&window, m_preferences);
        window.show();
        window.setGeometry(placed);
        // Once a save is pending, closing the window at once tests that the geometry is written
        // then and not lost with the window.
        EXPECT_TRUE(waitUntil([&] { return keeper->hasPendingSave(); }));
        window.close();
    }
    {
        QMainWindow window;
        // A new store on the same file shows that the geometry was really written there and does
        // not just live on in the first store's memory.
        new WindowStateKeeper(&window, std::make_shared<prefs::SettingsPreferenceStore>(m_iniFile));
        window.show();
        // Only the size is compared, not the position.
        EXPECT_EQ(window.geometry().size(), placed.size());
        EXPECT_FALSE(window.isMaximized());
        window.showMaximized();
        EXPECT_TRUE(waitUntil([&] { return window.isMaximized(); }));
        // Destroyed without a close: the pending save still happens.
    }
    {
        QMainWindow window;
        new WindowStateKeeper(&window, std::make_shared<prefs::SettingsPreferenceStore>(m_iniFile));
        window.show();
        EXPECT_TRUE(waitUntil([&] { return window.isMaximized(); }));
        // The normal size has to be kept beside the maximized state: leaving the maximized state
        // gives 1000 x 640 again, not the size of the screen.
        window.showNormal();
        EXPECT_TRUE(waitUntil([&] { return window.geometry().size() == placed.size(); }));
    }
    // Garbage in the store is ignored.
    QCoro::waitFor(m_preferences->setString(QString::fromLatin1(kWindowGeometryKey), QStringLiteral("%%%")));
    QMainWindow window;
    new WindowStateKeeper(&window, m_preferences);
    // The size is set after the keeper is attached and before the window is shown; staying at 800
    // x 500 shows that nothing was restored over it.
    window.resize(800, 500);
    window.show();
    EXPECT_EQ(window.size(), QSize(800, 500));
}

TEST_F(ShortcutsTest, TheRootWindowRemembersItsGeometry) {
    // The root is never shown here; the test only checks that a keeper exists among its children,
    // as its behaviour is covered above.
    QuorvaneGuiAppConsumer root(m_store);
    EXPECT_TRUE(root.findChild<WindowStateKeeper*>());
}

} // namespace
} // namespace quorvane::app::testing
