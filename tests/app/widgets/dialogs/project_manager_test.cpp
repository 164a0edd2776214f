/*
 * Drives the project manager dialog with clicks, keys and close events, then checks the rows, the
 * highlight and the project that ends up in the store. A store is given its services before a
 * dialog is built on it. Adding a project goes through m_picker, which answers with the directory
 * a test has set before the click. Select puts the highlighted project into projectProvider and
 * destroys the dialog, so tests that go on afterwards watch it through a QPointer. Tests with a
 * table of cases take a new dialog for each case, so that nothing carries over.
 */
#include "widgets/shell_fixture.h"

#include "app/models/project_list_model.h"
#include "app/widgets/dialogs/project_manager.h"

#include <QAbstractItemModelTester>
#include <QCloseEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace quorvane::app::testing {
namespace {

class ProjectManagerTest : public ShellFixture {
protected:
    // The services go into the store before the window is shown and before any dialog can ask for
    // them.
    void SetUp() override {
        ShellFixture::SetUp();
        provide(m_store);
        m_window.resize(800, 600);
        m_window.show();
    }

    // Opens the dialog as the application does and returns it.
    ProjectManagerDialog* open() {
        showProjectManagerDialog(&m_window, m_store);
        // The dialog is looked up by its object name among the visible ones, which also proves
        // that it was really shown.
        auto* dialog = visibleDialog<ProjectManagerDialog>(QStringLiteral("projectManagerDialog"));
        // EXPECT and not ASSERT, because ASSERT can only be used in functions that return nothing.
        // Callers assert on the pointer themselves.
        EXPECT_NE(dialog, nullptr);
        // The tester watches the model through the whole test and aborts on inconsistent signals
        // or indexes. It is a child of the dialog and is deleted with it.
        if (dialog)
            new QAbstractItemModelTester(dialog->model(), QAbstractItemModelTester::FailureReportingMode::Fatal, dialog);
        return dialog;
    }

    // visualRect is in viewport coordinates, so the click goes to the viewport. A row that does
    // not exist has no valid rectangle and ends this helper, but not the calling test.
    void clickRow(ProjectManagerDialog* dialog, int row) {
        const QRect rect = dialog->list()->visualRect(dialog->model()->index(row));
        ASSERT_TRUE(rect.isValid());
        QTest::mouseClick(dialog->list()->viewport(), Qt::LeftButton, {}, rect.center());
    }

    // Which rows are highlighted, as a list of booleans.
    static QList<bool> highlights(ProjectManagerDialog* dialog) {
        // Giving all rows lets a test see both that the right row is highlighted and that no other
        // one is.
        QList<bool> result;
        for (int row = 0; row < dialog->model()->rowCount(); ++row)
            result << dialog->model()->index(row).data(ProjectListModel::HighlightedRole).toBool();
        return result;
    }

    // In row order and with duplicates kept, so a path added twice appears twice.
    static QStringList rowPaths(ProjectManagerDialog* dialog) {
        QStringList result;
        for (int row = 0; row < dialog->model()->rowCount(); ++row)
            result << dialog->model()->index(row).data(ProjectListModel::PathRole).toString();
        return result;
    }

    // Declared before the window and so destroyed after it: a dialog that is the window's child is
    // gone before its store.
    cells::Store m_store;
    QWidget m_window;
};

TEST_F(ProjectManagerTest, FirstProjectIsAddedHighlightedAndSelected) {
    auto* dialog = open();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), "Manage Projects");
    EXPECT_EQ(dialog->width(), 500);
    EXPECT_TRUE(dialog->isModal());
    EXPECT_EQ(dialog->model()->rowCount(), 0);
    // There is nothing to select in an empty list, but adding must be possible from the start.
    EXPECT_FALSE(dialog->selectButton()->isEnabled());
    EXPECT_TRUE(dialog->addButton()->isEnabled());

    const QString shop = makeServer(QStringLiteral("shop_server"), QStringLiteral("shop"));
    m_picker->answer = shop;
    // Stays false if the picker is never asked, so the check below also fails in that case.
    bool disabledWhileOpen = false;
    // Runs while the picker is being asked, the only moment at which the dialog's controls are
    // locked.
    m_picker->onAsk = [&] {
        disabledWhileOpen = !dialog->addButton()->isEnabled() && !dialog->selectButton()->isEnabled() &&
                            !dialog->list()->isEnabled();
    };
    QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
    EXPECT_EQ(m_picker->asked, 1);
    EXPECT_TRUE(disabledWhileOpen);
    EXPECT_TRUE(dialog->addButton()->isEnabled());
    EXPECT_EQ(rowPaths(dialog), QStringList{shop});
    // The new row is highlighted with no click on it, which is what enables Select.
    EXPECT_EQ(highlights(dialog), QList<bool>{true});
    EXPECT_TRUE(dialog->selectButton()->isEnabled());
    EXPECT_EQ(dialog->focusWidget(), dialog->list()); // the keyboard focus goes back to the list

    // Select destroys the dialog, after which the raw pointer must not be used. The guard turns
    // null and tells when that has happened.
    QPointer<ProjectManagerDialog> guard(dialog);
    QTest::mouseClick(dialog->selectButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return guard.isNull(); }));
    ASSERT_TRUE(m_store.read(projectProvider));
    EXPECT_EQ(m_store.read(projectProvider)->path, shop);
    // Read through reopened preferences, to check what was stored and not what is held in memory.
    // A missing entry becomes an empty string and fails the comparison.
    const auto stored = QCoro::waitFor(reopenedPreferences().getString(QString::fromLatin1(kCurrentProjectPathKey)));
    EXPECT_EQ(stored.value_or(QString()), shop);
}

TEST_F(ProjectManagerTest, ChosenDirectoryBecomesItsServerDirectory) {
    struct Case {
        const char* chosen;   // relative to the temporary folder
        const char* expected; // the project path added, relative as well
    };
    const Case cases[] = {
        {"shop", "shop/shop_server"},
        {"shop/", "shop/shop_server"},
        {"shop/shop_server", "shop/shop_server"},
    };
    // There is just one server directory on disk, and each way of choosing it, by its parent or
    // directly, has to lead there.
    makeServer(QStringLiteral("shop/shop_server"), QStringLiteral("shop"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        // A new store for each case, so that exactly one row is expected every time.
        cells::Store store;
        provide(store);
        ProjectManagerDialog dialog(store);
        dialog.show();
        m_picker->answer = m_dir.filePath(QString::fromUtf8(c.chosen)) + (QByteArray(c.chosen).endsWith('/') ? QStringLiteral("/") : QString());
        QTest::mouseClick(dialog.addButton(), Qt::LeftButton);
        ASSERT_EQ(dialog.model()->rowCount(), 1);
        // Both sides are normalised, so only the directory counts and not how its slashes are
        // written.
        EXPECT_EQ(QDir::cleanPath(dialog.model()->index(0).data(ProjectListModel::PathRole).toString()),
                  QDir::cleanPath(m_dir.filePath(QString::fromUtf8(c.expected))));
    }
}

TEST_F(ProjectManagerTest, ServerDirectoryRule) {
    // The added part is joined with the platform's separator, so the expected texts are built with
    // it too.
    const QString sep(QDir::separator());
    EXPECT_EQ(serverDirectoryFor(QStringLiteral("/p/shop")), QStringLiteral("/p/shop") + sep + QStringLiteral("shop_server"));
    EXPECT_EQ(serverDirectoryFor(QStringLiteral("/p/shop_server")), QStringLiteral("/p/shop_server"));
    // Trailing slashes go before the name is taken. Otherwise the last part would be empty and not
    // "shop".
    EXPECT_EQ(serverDirectoryFor(QStringLiteral("/p/shop//")), QStringLiteral("/p/shop") + sep + QStringLiteral("shop_server"));
    // Backslashes separate folders on every platform here: the name has to come out as "shop", not
    // as the whole path.
    EXPECT_EQ(serverDirectoryFor(QStringLiteral("C:\\p\\shop")), QStringLiteral("C:\\p\\shop") + sep + QStringLiteral("shop_server"));
}

TEST_F(ProjectManagerTest, NotAProjectAndCancelChangeNothing) {
    auto* dialog = open();
    ASSERT_TRUE(dialog);
    // The two answers are a cancelled picker, which gives no value, and a folder in which no
    // project was made.
    for (const std::optional<QString>& answer : {std::optional<QString>(), std::optional<QString>(m_dir.filePath(QStringLiteral("empty_server")))}) {
        m_picker->answer = answer;
        QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
        EXPECT_EQ(dialog->model()->rowCount(), 0);
        EXPECT_TRUE(dialog->addButton()->isEnabled());
        EXPECT_FALSE(dialog->selectButton()->isEnabled());
    }
    // Both clicks did reach the picker, so the list stayed empty because of the answers and not
    // because the button was dead.
    EXPECT_EQ(m_picker->asked, 2);
}

TEST_F(ProjectManagerTest, DeleteAndBackspaceRemoveOnlyTheHighlightedProject) {
    struct Case {
        Qt::Key key;
        bool highlightFirst;
        int rowsAfter;
    };
    // Each store starts with two projects: without a highlight both stay, with the first one
    // highlighted one is left.
    const Case cases[] = {
        {Qt::Key_Delete, false, 2},
        {Qt::Key_Backspace, false, 2},
        {Qt::Key_Delete, true, 1},
        {Qt::Key_Backspace, true, 1},
    };
    const QString a = makeServer(QStringLiteral("a_server"), QStringLiteral("a"));
    const QString b = makeServer(QStringLiteral("b_server"), QStringLiteral("b"));
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "key " << c.key << " highlighted " << c.highlightFirst);
        cells::Store store;
        provide(store);
        store.notifier(projectListProvider).addProject(a);
        store.notifier(projectListProvider).addProject(b);
        QWidget window;
        window.show();
        showProjectManagerDialog(&window, store);
        auto* dialog = visibleDialog<ProjectManagerDialog>(QStringLiteral("projectManagerDialog"));
        ASSERT_TRUE(dialog);
        // Projects added through the store are not highlighted, so without this click the key has
        // nothing to remove.
        if (c.highlightFirst)
            clickRow(dialog, 0);
        QTest::keyClick(dialog->list(), c.key);
        EXPECT_EQ(dialog->model()->rowCount(), c.rowsAfter);
        // The model and the list in the store must agree, or the row would only have vanished from
        // view.
        EXPECT_EQ(store.read(projectListProvider).size(), c.rowsAfter);
        if (c.highlightFirst) {
            EXPECT_EQ(rowPaths(dialog), QStringList{b});
        }
        // -1 means no highlight. It does not move on to the remaining project, so pressing the key
        // again removes nothing more.
        EXPECT_EQ(dialog->model()->highlightedRow(), -1);
        EXPECT_FALSE(dialog->selectButton()->isEnabled());
        EXPECT_TRUE(dialog->isVisible());
        // Deleted here, before the window and the store of this round go.
        delete dialog;
    }
}

TEST_F(ProjectManagerTest, RemovingTheCurrentProjectClearsTheApplicationsProject) {
    const QString a = makeServer(QStringLiteral("a_server"), QStringLiteral("a"));
    const ProjectPtr project = m_store.notifier(projectListProvider).addProject(a);
    // The project is current before the dialog opens, which is why its row is highlighted without
    // a click.
    m_store.set(projectProvider, project);
    auto* dialog = open();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(highlights(dialog), QList<bool>{true});
    QTest::keyClick(dialog->list(), Qt::Key_Delete);
    // Removing the row has to reset the application's project as well, or it would go on using one
    // that is no longer listed.
    EXPECT_EQ(m_store.read(projectProvider), nullptr);
    EXPECT_EQ(dialog->model()->rowCount(), 0);
}

TEST_F(ProjectManagerTest, ReopeningHighlightsTheCurrentProject) {
    const QString a = makeServer(QStringLiteral("a_server"), QStringLiteral("a"));
    const QString b = makeServer(QStringLiteral("b_server"), QStringLiteral("b"));
    m_store.notifier(projectListProvider).addProject(a);
    m_store.notifier(projectListProvider).addProject(b);
    auto* dialog = open();
    ASSERT_TRUE(dialog);
    // No project is current yet, so opening highlights nothing although there are rows.
    EXPECT_EQ(highlights(dialog), (QList<bool>{false, false}));
    clickRow(dialog, 1);
    EXPECT_EQ(highlights(dialog), (QList<bool>{false, true}));
    QPointer<ProjectManagerDialog> guard(dialog);
    QTest::mouseClick(dialog->selectButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return guard.isNull(); }));
    EXPECT_EQ(m_store.read(projectProvider)->path, b);

    // The dialog's own cells were dropped with it; the next opening starts from the current project.
    m_store.flushDisposals();
    // With this cell gone, the highlight below can only come from the application's current
    // project.
    EXPECT_FALSE(m_store.contains(selectedProjectProvider));
    dialog = open();
    ASSERT_TRUE(dialog);
    // The current project is "b" now, so the second row is highlighted with no click.
    EXPECT_EQ(highlights(dialog), (QList<bool>{false, true}));
}

TEST_F(ProjectManagerTest, DuplicateRowsAreHighlightedOneAtATime) {
    const QString a = makeServer(QStringLiteral("a_server"), QStringLiteral("a"));
    auto* dialog = open();
    ASSERT_TRUE(dialog);
    // The answer stays set for both clicks, so the same directory is added twice and the list
    // keeps both rows.
    m_picker->answer = a;
    QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
    QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
    EXPECT_EQ(rowPaths(dialog), (QStringList{a, a}));
    // The two rows show the same text, so highlighting by path or text would light up both at
    // once.
    EXPECT_EQ(dialog->model()->index(0).data().toString(), dialog->model()->index(1).data().toString());
    for (int row : {0, 1}) {
        clickRow(dialog, row);
        QList<bool> expected{false, false};
        // For row 1 this gives false, true: the highlight has moved over and left the other copy.
        expected[row] = true;
        EXPECT_EQ(highlights(dialog), expected);
    }
}

TEST_F(ProjectManagerTest, ArrowKeysMoveTheHighlight) {
    for (const char* name : {"a", "b", "c"})
        m_store.notifier(projectListProvider)
            .addProject(makeServer(QString::fromLatin1(name) + QStringLiteral("_server"), QString::fromLatin1(name)));
    auto* dialog = open();
    ASSERT_TRUE(dialog);
    QTest::keyClick(dialog->list(), Qt::Key_Down);
    // The first Down starts from no highlight and goes to the first row, not the second.
    EXPECT_EQ(dialog->model()->highlightedRow(), 0);
    QTest::keyClick(dialog->list(), Qt::Key_Down);
    QTest::keyClick(dialog->list(), Qt::Key_Down);
    QTest::keyClick(dialog->list(), Qt::Key_Down);
    // Three more presses lead to row 1, then row 2, and the last one stays there: the highlight
    // does not wrap round.
    EXPECT_EQ(dialog->model()->highlightedRow(), 2);
    QTest::keyClick(dialog->list(), Qt::Key_Up);
    EXPECT_EQ(dialog->model()->highlightedRow(), 1);
}

TEST_F(ProjectManagerTest, WithAProjectClosesOnlyThroughSelect) {
    const QString a = makeServer(QStringLiteral("a_server"), QStringLiteral("a"));
    m_store.set(projectProvider, m_store.notifier(projectListProvider).addProject(a));
    auto* dialog = open();
    ASSERT_TRUE(dialog);
    // Escape, close(), the platform's close shortcut and reject() are all tried, since each may
    // reach the dialog by a different way.
    QTest::keyClick(dialog, Qt::Key_Escape);
    dialog->close();
    const QKeySequence closeKeys(QKeySequence::Close);
    if (!closeKeys.isEmpty())
        QTest::keySequence(dialog, closeKeys);
    dialog->reject();
    // A close or deletion that was only queued would take effect here, before the dialog is looked
    // for.
    deliverQueuedEvents();
    EXPECT_EQ(visibleDialog<ProjectManagerDialog>(QStringLiteral("projectManagerDialog")), dialog);
    // The question about quitting belongs to the case without a project, so none may appear here.
    EXPECT_EQ(dialog->quitQuestion(), nullptr);
    // Enter confirms through the default button, Select.
    QPointer<ProjectManagerDialog> guard(dialog);
    QTest::keyClick(dialog, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return guard.isNull(); }));
}

// Without a project the dialog is no dead end: closing its window offers to quit the application.
TEST_F(ProjectManagerTest, WithoutAProjectClosingTheWindowAsksWhetherToQuit) {
    struct Case {
        const char* name;
        bool byShortcut;
        const char* answer;
    };
    const Case cases[] = {
        {"title bar, quit", false, "Quit"},
        {"title bar, cancel", false, "Cancel"},
        {"close shortcut, quit", true, "Quit"},
    };
    const QKeySequence closeKeys(QKeySequence::Close);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.byShortcut && closeKeys.isEmpty())
            continue; // this platform has no close shortcut
        auto* dialog = open();
        ASSERT_TRUE(dialog);
        // Set up before anything is pressed, so that no signal is missed, and new in each round,
        // so the count starts at 0.
        QSignalSpy quits(dialog, &ProjectManagerDialog::quitRequested);
        // Escape still does nothing.
        QTest::keyClick(dialog, Qt::Key_Escape);
        EXPECT_EQ(dialog->quitQuestion(), nullptr);
        if (c.byShortcut) {
            dialog->activateWindow();
            // Shortcuts are delivered to the active window only, so the keys have to wait for the
            // activation.
            ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
            QTest::keySequence(dialog, closeKeys);
        } else {
            QCloseEvent close; // what the title bar's close button sends
            QApplication::sendEvent(dialog, &close);
            // The event is refused: the dialog stays open and puts its question up instead.
            EXPECT_FALSE(close.isAccepted());
        }
        QMessageBox* question = dialog->quitQuestion();
        ASSERT_TRUE(question);
        EXPECT_TRUE(question->isVisible());
        EXPECT_EQ(question->text(), QStringLiteral("No project is selected. Quit Quorvane?"));
        QAbstractButton* button = nullptr;
        for (auto* b : question->buttons())
            if (b->text() == QString::fromLatin1(c.answer))
                button = b;
        ASSERT_TRUE(button);
        // Enter would quit in every case. Which button the case presses makes no difference to the
        // default.
        EXPECT_EQ(question->defaultButton()->text(), QStringLiteral("Quit"));
        QTest::mouseClick(button, Qt::LeftButton);
        const bool quit = QString::fromLatin1(c.answer) == QLatin1String("Quit");
        // The dialog only sends a signal and ends nothing itself, so the test survives "Quit".
        // "Cancel" must send none.
        EXPECT_EQ(quits.count(), quit ? 1 : 0);
        // The question is taken away once the event loop has run, not within the click.
        EXPECT_TRUE(waitUntil([&] { return dialog->quitQuestion() == nullptr; }));
        // Either way the dialog itself stays until the application ends or a project is selected.
        EXPECT_EQ(visibleDialog<ProjectManagerDialog>(QStringLiteral("projectManagerDialog")), dialog);
        // Every round opens a new dialog under the same object name, so the old one must not be
        // left for the lookup to find.
        delete dialog;
    }
}

TEST_F(ProjectManagerTest, PickerThatFailsReenablesTheDialog) {
    class FailingPicker : public DirectoryPicker {
    public:
        std::optional<QString> pickDirectory(QWidget*, const QString&) override {
            throw std::runtime_error("no portal");
        }
    };
    // A copy of the services in which only the picker is replaced. The fixture's own set keeps its
    // picker.
    auto services = std::make_shared<AppServices>(*m_services);
    services->directoryPicker = std::make_shared<FailingPicker>();
    cells::Store store;
    provideServices(store, services);
    ProjectManagerDialog dialog(store);
    dialog.show();
    // The exception is thrown during this click. It must end in the dialog, which then has to
    // unlock its controls as after a normal answer.
    QTest::mouseClick(dialog.addButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog.addButton()->isEnabled());
    EXPECT_TRUE(dialog.list()->isEnabled());
    // The failure is not swallowed: the text of the exception appears in the error output.
    EXPECT_TRUE(m_err.join(QLatin1Char('\n')).contains(QStringLiteral("no portal")));
}

} // namespace
} // namespace quorvane::app::testing
