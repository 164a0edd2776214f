/*
 * Drives a stack trace panel as a user would and checks what it lists, which frames are links, and
 * what a click on a link does. The fixture keeps one store that both the panels and the project
 * selection use, so selecting a project changes the links of a panel that already exists. A click
 * ends either in the fixture's own launcher, whose calls can be counted, or, after
 * useRealLauncher(), in a real process that finds "code" through PATH. The recording editor then
 * hands back what that process was given. Failures are looked for among the application's
 * top-level windows.
 */
#include "app_fixture.h"
#include "exception_test_data.h"
#include "recording_editor.h"

#include "app/models/stack_frame_list_model.h"
#include "app/platforms/desktop_services.h"
#include "app/platforms/platform_helpers.h"
#include "app/theme/theme.h"
#include "app/widgets/common/containers.h"
#include "app/widgets/exceptions/exception_property.h"
#include "app/widgets/exceptions/stacktrace_panel.h"

#include <QCheckBox>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

namespace quorvane::app::testing {
namespace {

class StackTracePanelTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        provide(m_store);
    }
    void TearDown() override {
        // A failure dialog is a top-level window, so one left open would be found by
        // failureDialog() in a later test. topLevelWidgets() returns its list by value, so
        // deleting widgets does not disturb the loop.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<OpenFailedLinkDialog*>(w))
                delete w;
        AppFixture::TearDown();
    }

    // Selects a project named `name`.
    ProjectPtr selectProject(const QString& name) {
        auto project = readProjectFromDirectory(makeServer(name + QStringLiteral("_server"), name));
        EXPECT_TRUE(project);
        // Setting the provider is what tells existing panels about the project:
        // ProjectFramesAreLinksOfTheCurrentProject builds its panel first and selects afterwards.
        m_store.set(projectProvider, project);
        return project;
    }

    // A panel of the framework chain trace in `window`, shown at 600 x 300.
    StackTracePanel* showPanelIn(QWidget& window) {
        auto* layout = new QVBoxLayout(&window);
        auto* panel = new StackTracePanel(frameworkChainTrace(), m_store);
        // The layout makes the panel a child of `window`, which deletes it. The returned pointer
        // is good only while `window` lives.
        layout->addWidget(panel);
        window.resize(600, 300);
        window.show();
        return panel;
    }

    // Uses the real launcher, so the recording editor on PATH is what runs.
    void useRealLauncher() {
        // Must run before the click that is to start a process. Without it the launch goes to
        // `m_launcher`, as in ASecondClickRestartsTheFadeFromFull, and nothing is recorded on
        // disk.
        m_services->platformHelpers = std::make_shared<PlatformHelpersApp>(std::make_shared<QProcessLauncher>());
    }

    QStringList shownMembers(const StackTracePanel& panel) const {
        QStringList members;
        for (int row = 0; row < panel.model()->rowCount(); ++row)
            members << panel.model()->index(row, 0).data().toString();
        return members;
    }

    // Gives row numbers of the model as it is shown now, not the frame numbers of the trace: with
    // the simplified chain, row 2 is CartEndpoint.add.
    QList<int> linkRows(const StackTracePanel& panel) const {
        QList<int> rows;
        for (int row = 0; row < panel.model()->rowCount(); ++row)
            if (panel.model()->index(row, 0).data(StackFrameListModel::IsLinkRole).toBool())
                rows << row;
        return rows;
    }

    // Clicks the location link of `row` in a shown panel.
    void clickLink(StackTracePanel& panel, int row) {
        const QRect link = panel.entries()->locationRect(panel.model()->index(row, 0));
        // An empty rectangle means the row has no drawn location to hit. The assertion leaves only
        // this helper, so the test goes on without a click and fails again at its own checks.
        ASSERT_FALSE(link.isEmpty());
        QTest::mouseClick(panel.list()->viewport(), Qt::LeftButton, {}, link.center());
    }

    // Hidden dialogs are passed over, so one that is closed but not yet deleted counts as gone.
    // Null when none is showing.
    OpenFailedLinkDialog* failureDialog() const {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<OpenFailedLinkDialog*>(w); d && d->isVisible())
                return d;
        return nullptr;
    }

    // A fixture member, so it outlives the panels that test bodies create as locals and hand it
    // to.
    cells::Store m_store;
};

TEST_F(StackTracePanelTest, SimplifiesByDefaultAndShowsEveryFrameWhenUnticked) {
    StackTracePanel panel(frameworkChainTrace(), m_store);
    EXPECT_TRUE(panel.simplified());
    EXPECT_TRUE(panel.simplifyCheckBox()->isChecked());
    EXPECT_EQ(panel.simplifyCheckBox()->text(), QStringLiteral("Simplify stack trace"));
    EXPECT_EQ(shownMembers(panel), (QStringList{QStringLiteral("CartService.add"), QStringLiteral("Server._handleRequest"),
                                                QStringLiteral("CartEndpoint.add")}));

    panel.simplifyCheckBox()->click();
    EXPECT_FALSE(panel.simplified());
    EXPECT_EQ(panel.model()->rowCount(), 14);
    // Row 13 is the last of the 14 frames. The location reads file, space, then line:column.
    EXPECT_EQ(panel.model()->index(13, 0).data(StackFrameListModel::LocationRole).toString(),
              QStringLiteral("dart:async/zone.dart 1308:19"));

    panel.simplifyCheckBox()->click();
    EXPECT_EQ(panel.model()->rowCount(), 3);
}

TEST_F(StackTracePanelTest, GrowsWithItsFramesUpToTwoHundredUnits) {
    StackTracePanel few(QStringLiteral("#0 a (package:shop/a.dart:1)\n"), m_store);
    const int one = few.list()->height();
    // A single frame gives a list exactly one row high, so short traces leave no blank space below
    // them.
    EXPECT_EQ(one, few.entries()->rowHeight());

    QString many;
    // arg() replaces each %1 in the text, so i = 7 gives "#7 f7 (package:shop/f.dart:7)". Forty
    // such rows are more than the height limit can hold.
    for (int i = 0; i < 40; ++i)
        many += QStringLiteral("#%1 f%1 (package:shop/f.dart:%1)\n").arg(i);
    StackTracePanel tall(many, m_store);
    EXPECT_LE(tall.list()->height() + 2, StackTracePanel::kMaxListHeight);
    // Together the two bounds leave a gap of two units: with a limit of 200, the height plus 2
    // must be 199 or 200, so the list is 197 or 198 high.
    EXPECT_GT(tall.list()->height() + 2, StackTracePanel::kMaxListHeight - 2);
}

TEST_F(StackTracePanelTest, ProjectFramesAreLinksOfTheCurrentProject) {
    StackTracePanel panel(frameworkChainTrace(), m_store);
    // No project: the prefix holds "null" and nothing is a link.
    EXPECT_TRUE(linkRows(panel).isEmpty());
    EXPECT_TRUE(printed(QStringLiteral("serverPackagePrefix: package:null/")));

    selectProject(QStringLiteral("shop"));
    // Row 1, Server._handleRequest, stays plain because its package is not the project's. Rows 0
    // and 2 became links without the panel being rebuilt.
    EXPECT_EQ(linkRows(panel), (QList<int>{0, 2}));
    EXPECT_TRUE(printed(QStringLiteral("serverPackagePrefix: package:shop/")));
    // The file is given relative to the project directory, which is also the directory the editor
    // is started in.
    EXPECT_EQ(panel.model()->index(0, 0).data(StackFrameListModel::FileRole).toString(),
              QStringLiteral("lib/src/cart.dart"));

    // Another project's frames, and other packages of the same project, are not links.
    selectProject(QStringLiteral("shop_client"));
    // The prefix is now "package:shop_client/", which "package:shop/..." does not begin with. The
    // closing slash also keeps one package name from matching a longer one that starts the same.
    EXPECT_TRUE(linkRows(panel).isEmpty());
}

TEST_F(StackTracePanelTest, UnparsedLinesShowAboveTheWordUnparsed) {
    StackTracePanel panel(QStringLiteral("Bad state: no cart\n<asynchronous suspension>\n"), m_store);
    // A line that cannot be parsed still gets a row of its own, so the text of the trace is not
    // lost.
    ASSERT_EQ(panel.model()->rowCount(), 2);
    EXPECT_EQ(panel.model()->index(0, 0).data().toString(), QStringLiteral("Bad state: no cart"));
    EXPECT_EQ(panel.model()->index(0, 0).data(StackFrameListModel::LocationRole).toString(), QStringLiteral("unparsed"));
}

TEST_F(StackTracePanelTest, ClickingAProjectFrameInAWindowOpensTheEditorThere) {
    useRealLauncher();
    const auto project = selectProject(QStringLiteral("shop"));
    RecordingEditor editor;
    QWidget window;
    StackTracePanel* panel = showPanelIn(window);
    // Link rectangles come from the laid-out view, so the window has to be on screen before
    // positions are read and clicked.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // A click on a framework frame does nothing.
    QTest::mouseClick(panel->list()->viewport(), Qt::LeftButton, {},
                      panel->entries()->locationRect(panel->model()->index(1, 0)).center());
    // Nothing should run here, so the whole wait is spent; 300 ms keeps this check short compared
    // with the default five seconds.
    EXPECT_TRUE(editor.waitForRun(300).isEmpty());
    EXPECT_EQ(panel->entries()->highlightLevel(1), 0.0);

    clickLink(*panel, 0);
    // Checked before waitForRun(), which processes events and would let the fade lower the level.
    EXPECT_EQ(panel->entries()->highlightLevel(0), 1.0);
    const QStringList run = editor.waitForRun();
    // The record is the working directory, "-g" and the location. The assertion guards the
    // indexing of `run[0]`.
    ASSERT_EQ(run.size(), 3);
    // Both sides are made canonical because the script's `pwd` and the project path may spell one
    // directory differently, for instance through a symbolic link.
    EXPECT_EQ(QDir(run[0]).canonicalPath(), QDir(project->path).canonicalPath());
    EXPECT_EQ(run.mid(1), (QStringList{QStringLiteral("-g"), QStringLiteral("lib/src/cart.dart:12:3")}));
    EXPECT_EQ(failureDialog(), nullptr);

    // A frame without a column opens at the line.
    QFile::remove(editor.recordPath());
    // The old record was removed first: waitForRun() returns as soon as the file exists and would
    // otherwise read the previous run.
    clickLink(*panel, 2);
    EXPECT_EQ(editor.waitForRun().mid(1),
              (QStringList{QStringLiteral("-g"), QStringLiteral("lib/src/endpoints/cart_endpoint.dart:30")}));

    // The keyboard opens the current frame too.
    QFile::remove(editor.recordPath());
    panel->list()->setFocus();
    panel->list()->setCurrentIndex(panel->model()->index(0, 0));
    QTest::keyClick(panel->list(), Qt::Key_Return);
    // value(2) is the location argument, and an empty string if nothing ran, so a missing run
    // fails the comparison instead of indexing past the end.
    EXPECT_EQ(editor.waitForRun().value(2), QStringLiteral("lib/src/cart.dart:12:3"));
}

TEST_F(StackTracePanelTest, ASecondClickRestartsTheFadeFromFull) {
    selectProject(QStringLiteral("shop"));
    StackTracePanel panel(frameworkChainTrace(), m_store);
    panel.openFrame(0);
    EXPECT_EQ(panel.entries()->highlightLevel(0), 1.0);
    // The level falls only while events are processed, so the wait drives the fade. Catching it
    // between 1 and 0 shows that it is gradual.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.entries()->highlightLevel(0) < 1.0; }));
    EXPECT_GT(panel.entries()->highlightLevel(0), 0.0);
    panel.openFrame(0);
    EXPECT_EQ(panel.entries()->highlightLevel(0), 1.0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel.entries()->highlightLevel(0) == 0.0; }, 10 * StackTraceEntry::kFadeMs));
    // Both openings reached the launcher, so a fade still in progress does not swallow the second.
    ASSERT_EQ(m_launcher->calls.size(), 2u);
}

TEST_F(StackTracePanelTest, AMissingEditorShowsTheFailureDialog) {
    useRealLauncher();
    selectProject(QStringLiteral("shop"));
    // PATH now names only an empty folder, so the launch cannot find "code". It is restored when
    // this object goes.
    RecordingEditor missing(false);
    QWidget window;
    StackTracePanel* panel = showPanelIn(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    clickLink(*panel, 0);
    // Read straight after the click with no waiting, so the failed start has to be reported while
    // the click is being handled.
    ASSERT_EQ(m_err.size(), 1);
    EXPECT_TRUE(m_err[0].startsWith(QStringLiteral("Failed to open VS Code: ")));
    auto* dialog = failureDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Failed to Open Visual Studio Code"));
    EXPECT_EQ(dialog->width(), 500);
    const auto labels = dialog->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0]->text(), QStringLiteral("Make sure that you have Visual Studio Code's command line "
                                                "utilities installed to use this feature."));
    const auto buttons = dialog->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->text(), QStringLiteral("Done"));
    EXPECT_TRUE(buttons[0]->isDefault());

    // A click outside closes it, and does not reach what it landed on.
    QPointer<OpenFailedLinkDialog> first = dialog;
    QTest::mouseClick(panel->simplifyCheckBox(), Qt::LeftButton);
    // Had the click reached the check box, it would have unticked it and simplified() would be
    // false.
    EXPECT_TRUE(panel->simplified());
    // The dialog may be hidden or deleted on closing; the QPointer turns null on deletion, so both
    // outcomes can be tested.
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.isNull() || !first->isVisible(); }));
    EXPECT_EQ(failureDialog(), nullptr);

    // "Done" closes it too.
    clickLink(*panel, 0);
    // Looked up afresh because the earlier dialog may already be deleted.
    dialog = failureDialog();
    ASSERT_NE(dialog, nullptr);
    QPointer<OpenFailedLinkDialog> second = dialog;
    dialog->findChild<QPushButton*>()->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(second.isNull() || !second->isVisible());
}

TEST_F(StackTracePanelTest, NarrowRowsKeepTheFileNameLineAndColumnAndTellTheWholeLocation) {
    selectProject(QStringLiteral("shop"));
    const QString location = QStringLiteral(
        "package:shop/src/integrations/payments/providers/external/payment_provider.dart 123:45");
    StackTracePanel panel(QStringLiteral("#0      PaymentProvider.charge (package:shop/src/integrations/payments/"
                                         "providers/external/payment_provider.dart:123:45)\n"),
                          m_store);
    const QModelIndex row = panel.model()->index(0, 0);
    ASSERT_EQ(row.data(StackFrameListModel::LocationRole).toString(), location);
    const QFontMetrics small(Fonts::of(&panel).smallCodeStyle.font);
    // The width at which the full location just fits: its text, the padding on both sides and 4
    // spare pixels. It uses the font the location is drawn in, so the cases follow the platform's
    // font.
    const int needed = small.horizontalAdvance(location) + 2 * StackTraceEntry::kPadX + 4;

    // Widths go from roomy to tight. At two thirds of `needed` the middle directories are dropped
    // but the package start stays; in the last case not even "payment_provider.dart" fits, so the
    // start goes too and line and column remain.
    const struct {
        const char* name;
        int width;
        QString ending; // what the shown text ends with
        bool startsWithPackage;
    } cases[] = {
        {"room for all", needed + 40, location, true},
        {"the directories give way", needed * 2 / 3, QStringLiteral("/payment_provider.dart 123:45"), true},
        {"only the file name's end fits", small.horizontalAdvance(QStringLiteral("provider.dart 123:45")) + 24,
         QStringLiteral("123:45"), false},
    };
    for (const auto& c : cases) {
        panel.resize(c.width, 300);
        panel.show();
        // The resize reaches the list through queued events; without delivering them the text
        // would be measured at the previous width.
        deliverQueuedEvents();
        const QString shown = panel.entries()->shownLocation(row);
        EXPECT_TRUE(shown.endsWith(c.ending)) << c.name << ": " << shown.toStdString();
        EXPECT_EQ(shown.startsWith(QStringLiteral("package:shop/")), c.startsWithPackage) << c.name;
        // The full text may appear only in the first case, the one whose expected ending is the
        // location itself.
        EXPECT_EQ(shown == location, c.ending == location) << c.name;
        // What is drawn fits the row, and the link is as wide as what is drawn.
        const QRect link = panel.entries()->locationRect(row);
        EXPECT_LE(link.right(), panel.list()->viewport()->width() - StackTraceEntry::kPadX) << c.name;
        EXPECT_EQ(link.width(), small.horizontalAdvance(shown)) << c.name;
    }

    // The row's tool tip holds the whole location.
    QWidget* viewport = panel.list()->viewport();
    const QPoint at = panel.list()->visualRect(row).center();
    // The help event is sent directly, so the test need not wait for a resting pointer.
    QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &help);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_TRUE(QToolTip::text().contains(location)) << QToolTip::text().toStdString();
    EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("PaymentProvider.charge")));
    QToolTip::hideText();
}

TEST_F(StackTracePanelTest, ExceptionPropertyShowsTheErrorAndItsTrace) {
    ExceptionProperty withTrace(QStringLiteral("Bad state: no cart"), frameworkChainTrace(), m_store);
    EXPECT_EQ(withTrace.errorBox()->text(), QStringLiteral("Bad state: no cart"));
    ASSERT_NE(withTrace.stackTracePanel(), nullptr);
    EXPECT_EQ(withTrace.stackTracePanel()->stackTrace(), frameworkChainTrace());
    EXPECT_EQ(withTrace.layout()->contentsMargins().left(), 8);

    // Without a trace no panel is built. The last argument is the side margin, which is 8 when
    // left out, as the first property shows.
    ExceptionProperty inInspector(QStringLiteral("e"), std::nullopt, m_store, nullptr, 12);
    EXPECT_EQ(inInspector.stackTracePanel(), nullptr);
    EXPECT_EQ(inInspector.layout()->contentsMargins().right(), 12);
}

} // namespace
} // namespace quorvane::app::testing
