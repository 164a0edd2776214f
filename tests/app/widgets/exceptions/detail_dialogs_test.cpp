/*
 * Builds the detail dialogs for log entries, queries, stream messages and caught errors from
 * hand-made records, then checks their texts, optional parts, sizes and buttons. Each test fills a
 * record, passes it with the fixture's store to a dialog on the stack or heap, and reads the
 * result back through the dialog's accessors, where a null errorBox() or stackTracePanel() means
 * that part was left out. The log dialogs take their content from the record, while
 * ErrorDetailsDialog also reads the selected project and run mode from the store, so its tests
 * change the store before or after building it. Checks on scrolling and the clipboard first show
 * the window and wait until it is exposed.
 */
#include "app_fixture.h"
#include "exception_test_data.h"

#include "app/models/stack_frame_list_model.h"
#include "app/theme/theme.h"
#include "app/widgets/common/monospace_text_box.h"
#include "app/widgets/common/containers.h"
#include "app/widgets/exceptions/exception_property.h"
#include "app/widgets/exceptions/stacktrace_panel.h"
#include "app/widgets/logs/entry_details_dialogs.h"
#include "app/widgets/logs/query_status_label.h"
#include "app/widgets/pages/error_details_dialog.h"

#include "quorvane_client/exceptions.h"

#include <QClipboard>
#include <QDir>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>

#include <filesystem>

namespace quorvane::app::testing {
namespace {

using service_client::LogEntry;
using service_client::MessageLogEntry;
using service_client::QueryLogEntry;

// Holds the store that the dialogs read, with helpers for sample queries and a connectable
// project. The helpers only prepare data; each test builds its own dialogs.
class DetailDialogsTest : public AppFixture {
protected:
    // The base set-up has to come first, because provide() works on the fixture that it prepares.
    void SetUp() override {
        AppFixture::SetUp();
        provide(m_store);
    }

    // findChildren() searches the whole widget tree, so a push button nested in a panel would be
    // listed too. Comparing the result with a single "Done" therefore shows that the dialog has no
    // other QPushButton at any depth.
    static QStringList buttonTexts(const QWidget& dialog) {
        QStringList texts;
        for (auto* b : dialog.findChildren<QPushButton*>())
            texts << b->text();
        return texts;
    }

    // Makes a query record whose optional parts follow the arguments: an empty rows value means
    // that no count is known, and an empty error means that the query succeeded. The duration is
    // in seconds, so 0.0123 appears as "12 ms" on the badge.
    static QueryLogEntry query(std::optional<std::int64_t> rows, std::optional<std::string> error = {}) {
        QueryLogEntry q;
        q.serverId = "server-1";
        q.query = "SELECT * FROM cart WHERE id = 1";
        q.duration = 0.0123;
        q.numRows = rows;
        q.error = std::move(error);
        return q;
    }

    // Selects a project "shop" whose development mode has an insights server on 127.0.0.1:8081.
    ProjectPtr selectConnectedProject() {
        // The configuration is written before addProject(), so it is already on disk when the
        // project is first looked at.
        const QString path = makeServer(QStringLiteral("shop_server"), QStringLiteral("shop"));
        writeFile(QStringLiteral("shop_server/config/development.yaml"),
                  "apiServer:\n  port: 8080\n  publicHost: localhost\n  publicPort: 8080\n  publicScheme: http\n"
                  "insightsServer:\n  port: 8081\n  publicHost: 127.0.0.1\n  publicPort: 8081\n  publicScheme: http\n");
        writeFile(QStringLiteral("shop_server/config/passwords.yaml"), "development:\n  serviceSecret: s3cret\n");
        auto project = m_store.notifier(projectListProvider).addProject(path);
        // EXPECT is used because ASSERT macros return without a value and do not compile in a
        // function that returns one. A caller that dereferences the result has to assert it again.
        EXPECT_TRUE(project);
        m_store.set(projectProvider, project);
        return project;
    }

    // Locals of a test body are destroyed before the fixture's members, so no dialog made in a
    // test outlives the store it was given.
    cells::Store m_store;
};

// Checks both ends of the optional parts: a record with only a message gives no error box and no
// trace panel, and one with all three gives both.
TEST_F(DetailDialogsTest, LogEntryDialogShowsItsPartsWhenPresent) {
    LogEntry plain;
    plain.message = "Cart checked out";
    LogEntryDetailsDialog only(plain, m_store);
    EXPECT_EQ(only.windowTitle(), QStringLiteral("Log Entry Details"));
    EXPECT_EQ(only.messageBox()->text(), QStringLiteral("Cart checked out"));
    EXPECT_EQ(only.errorBox(), nullptr);
    EXPECT_EQ(only.stackTracePanel(), nullptr);
    EXPECT_EQ(buttonTexts(only), QStringList{QStringLiteral("Done")});
    EXPECT_TRUE(only.doneButton()->isDefault());
    EXPECT_TRUE(only.isModal());
    // adjustSize() applies the layout's size hint without showing the window, so the width can be
    // checked on a hidden dialog.
    only.adjustSize();
    EXPECT_EQ(only.width(), 500);

    LogEntry failed = plain;
    failed.error = "Bad state: no cart";
    failed.stackTrace = frameworkChainTrace().toStdString();
    LogEntryDetailsDialog full(failed, m_store);
    ASSERT_NE(full.errorBox(), nullptr);
    EXPECT_EQ(full.errorBox()->text(), QStringLiteral("Bad state: no cart"));
    ASSERT_NE(full.stackTracePanel(), nullptr);
    // The sample trace has fourteen frames, #0 to #13, but the list has 3 rows. A row is thus not
    // the same as a frame: frames are grouped or left out before they reach the model.
    EXPECT_EQ(full.stackTracePanel()->model()->rowCount(), 3);

    // "Done" closes it.
    full.show();
    full.doneButton()->click();
    EXPECT_FALSE(full.isVisible());
    // Accepted tells the button's path apart from a plain close or Escape, which ends a QDialog as
    // Rejected.
    EXPECT_EQ(full.result(), QDialog::Accepted);
}

TEST_F(DetailDialogsTest, MonospaceTextBoxIsSelectableAndScrollsInsideItsHeight) {
    QString longQuery;
    // Sixty lines are far more than the box can show at its fixed height, which forces the scroll
    // bar checked below.
    for (int i = 0; i < 60; ++i)
        longQuery += QStringLiteral("SELECT column_%1 FROM a_rather_long_table_name;\n").arg(i);
    QueryLogEntry q = query(25);
    q.query = longQuery.toStdString();
    QueryLogEntryDetailsDialog dialog(q, m_store);
    dialog.show();
    // Scroll bar ranges and final heights settle only once the window is laid out and shown, so
    // the measurements wait for that.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.queryBox()->height(), MonospaceTextBox::kHeight);
    EXPECT_GT(dialog.queryBox()->editor()->verticalScrollBar()->maximum(), 0);
    // Together with the fixed box height, this shows that a long query scrolls inside its box and
    // does not stretch the dialog.
    EXPECT_LT(dialog.height(), 500);
    EXPECT_TRUE(dialog.queryBox()->editor()->isReadOnly());
    EXPECT_TRUE(dialog.queryBox()->editor()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(dialog.queryBox()->editor()->font().family(), Fonts::family());
    dialog.queryBox()->editor()->selectAll();
    dialog.queryBox()->editor()->copy();
    // The copy has to match the query in full, including its last line break, so text scrolled out
    // of sight must not be shortened.
    EXPECT_EQ(QApplication::clipboard()->text(), longQuery);
}

// Runs the same checks on three dialogs with two errors, one that overflows the error view and one
// that fits a single line. The error details dialog and the inspector's row follow at the end, as
// the contrast between whole and shortened text.
TEST_F(DetailDialogsTest, DialogsShowTheWholeErrorAsSelectableTextThatScrollsPastItsLimit) {
    // The forty sentences are joined without line breaks, so the height of the view comes from
    // word wrapping alone.
    QString longError;
    for (int i = 0; i < 40; ++i)
        longError += QStringLiteral("PgException: duplicate key value violates unique constraint part %1. ").arg(i);
    const QString shortError = QStringLiteral("StateError: closed");
    // Height limits below are counted in lines of the application font at DemiBold weight.
    // Measuring it here keeps them valid whatever font the platform supplies.
    const int lineSpacing = [] {
        QFont f = QApplication::font();
        f.setWeight(QFont::DemiBold);
        return QFontMetrics(f).lineSpacing();
    }();

    for (const QString& error : {longError, shortError}) {
        LogEntry entry;
        entry.message = "Checkout failed";
        entry.error = error.toStdString();
        MessageLogEntry message;
        message.endpoint = "chat";
        message.messageName = "ChatMessage";
        message.error = error.toStdString();
        QueryLogEntry failing = query(0, error.toStdString());
        // The dialogs are owned here and destroyed after each error's pass, also when an ASSERT
        // leaves the test early. boxes runs parallel to it with plain pointers into those dialogs,
        // so index i must mean the same dialog in both.
        std::vector<std::unique_ptr<QDialog>> dialogs;
        std::vector<ErrorContainer*> boxes;
        // Takes ownership of the dialog and stores its box at the same index. The box is passed
        // separately because errorBox() belongs to the concrete dialog types and is out of reach
        // through QDialog.
        auto add = [&](auto* dialog, ErrorContainer* box) {
            dialogs.emplace_back(dialog);
            boxes.push_back(box);
        };
        auto* a = new LogEntryDetailsDialog(entry, m_store);
        add(a, a->errorBox());
        auto* b = new MessageLogEntryDetailsDialog(message, m_store);
        add(b, b->errorBox());
        auto* c = new QueryLogEntryDetailsDialog(failing, m_store);
        add(c, c->errorBox());
        for (std::size_t i = 0; i < dialogs.size(); ++i) {
            QDialog& dialog = *dialogs[i];
            ErrorContainer* box = boxes[i];
            // The window title labels each failure, since all three dialogs go through the same
            // checks.
            const std::string name = dialog.windowTitle().toStdString();
            dialog.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
            ASSERT_NE(box, nullptr) << name;
            QTextEdit* view = box->textView();
            ASSERT_NE(view, nullptr) << name;
            EXPECT_EQ(view->toPlainText(), error) << name;
            EXPECT_TRUE(view->isReadOnly()) << name;
            EXPECT_TRUE(view->isVisible()) << name;

            // The user selects the text with the keyboard and copies it.
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(4, 4));
            // Keys are sent to the view itself, while the click went to its viewport, which is
            // where a scroll area receives mouse input.
            QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
            EXPECT_EQ(QApplication::clipboard()->text(), error) << name;

            if (error == longError) {
                // Grown to its limit, then scrolling; the dialog stays on screen.
                EXPECT_LE(view->height(), ErrorContainer::kMaxWholeLines * lineSpacing) << name;
                // With the check above this gives a band one line wide: the view must come within
                // a line of its limit but not pass it.
                EXPECT_GE(view->height(), (ErrorContainer::kMaxWholeLines - 1) * lineSpacing) << name;
                EXPECT_GT(view->verticalScrollBar()->maximum(), 0) << name;
                EXPECT_LT(dialog.height(), 800) << name;
            } else {
                // A short error needs no scrolling, and the box must shrink to its text: less than
                // three lines plus 40 pixels for everything around it.
                EXPECT_EQ(view->verticalScrollBar()->maximum(), 0) << name;
                EXPECT_LT(box->height(), 3 * lineSpacing + 40) << name;
            }
        }
    }

    // The error details dialog shows it whole too; the inspector's rows cut it to three lines.
    ErrorDetailsDialog details(cells::CaughtError{nullptr, longError, {}}, m_store);
    // The project is selected after the dialog was built without one. The error part exists only
    // while a project is selected, so the next checks also show that an open dialog picks up the
    // change.
    selectConnectedProject();
    ASSERT_NE(details.exceptionProperty(), nullptr);
    ASSERT_NE(details.exceptionProperty()->errorBox()->textView(), nullptr);
    EXPECT_EQ(details.exceptionProperty()->errorBox()->textView()->toPlainText(), longError);
    ExceptionProperty inInspector(longError, std::nullopt, m_store);
    // In the inspector there is no text view at all, and the complete error is kept in the
    // tooltip.
    EXPECT_EQ(inInspector.errorBox()->textView(), nullptr);
    EXPECT_EQ(inInspector.errorBox()->toolTip(), longError);
}

TEST_F(DetailDialogsTest, QueryDialogTexts) {
    // Only a count of exactly 1 takes the singular, and an unknown count reads the same as 0.
    const struct {
        std::optional<std::int64_t> rows;
        QString text;
    } cases[] = {
        {1, QStringLiteral("Returned 1 row")},
        {0, QStringLiteral("Returned 0 rows")},
        {std::nullopt, QStringLiteral("Returned 0 rows")},
        {25, QStringLiteral("Returned 25 rows")},
    };
    for (const auto& c : cases) {
        QueryLogEntryDetailsDialog dialog(query(c.rows), m_store);
        EXPECT_EQ(dialog.rowsLabel()->text(), c.text);
    }

    QueryLogEntryDetailsDialog ok(query(3), m_store);
    EXPECT_EQ(ok.windowTitle(), QStringLiteral("Query Details"));
    EXPECT_EQ(ok.queryBox()->text(), QStringLiteral("SELECT * FROM cart WHERE id = 1"));
    EXPECT_EQ(ok.serverLabel()->text(), QStringLiteral("Server: `server-1`"));
    EXPECT_TRUE(ok.badge()->success());
    // 0.0123 s is 12.3 ms, which rounds to 12.
    EXPECT_EQ(ok.badge()->text(), QStringLiteral("12 ms"));
    EXPECT_EQ(ok.errorBox(), nullptr);
    EXPECT_EQ(ok.stackTracePanel(), nullptr);

    QueryLogEntry failing = query(std::nullopt, "duplicate key value violates unique constraint");
    // Durations above a second stay in milliseconds: 1.2 s reads "1200 ms".
    failing.duration = 1.2;
    failing.stackTrace = frameworkChainTrace().toStdString();
    QueryLogEntryDetailsDialog failed(failing, m_store);
    // The badge turns to failure because the record has an error; the query text and server are
    // the same as in the successful case.
    EXPECT_FALSE(failed.badge()->success());
    EXPECT_EQ(failed.badge()->text(), QStringLiteral("1200 ms"));
    ASSERT_NE(failed.errorBox(), nullptr);
    EXPECT_EQ(failed.errorBox()->text(), QStringLiteral("duplicate key value violates unique constraint"));
    EXPECT_NE(failed.stackTracePanel(), nullptr);

    // Whole milliseconds, halves away from zero.
    EXPECT_EQ(QueryStatusLabel(true, 0.0004).text(), QStringLiteral("0 ms"));
    // 0.0025 s is 2.5 ms and must give 3, where rounding halves to even would give 2. The 0.4 ms
    // case above goes down to 0.
    EXPECT_EQ(QueryStatusLabel(true, 0.0025).text(), QStringLiteral("3 ms"));
}

TEST_F(DetailDialogsTest, MessageAndExpandedDialogs) {
    MessageLogEntry message;
    message.endpoint = "chat";
    message.messageName = "ChatMessage";
    message.error = "StateError: closed";
    MessageLogEntryDetailsDialog failed(message, m_store);
    EXPECT_EQ(failed.windowTitle(), QStringLiteral("Message Error"));
    EXPECT_EQ(failed.errorBox()->text(), QStringLiteral("StateError: closed"));
    EXPECT_EQ(failed.stackTracePanel(), nullptr);
    message.stackTrace = frameworkChainTrace().toStdString();
    // The temporary dialog lives until the comparison is finished, so the panel pointer is still
    // valid when it is tested against null.
    EXPECT_NE(MessageLogEntryDetailsDialog(message, m_store).stackTracePanel(), nullptr);

    service_client::SessionLogInfo session;
    LogEntry a, b;
    a.message = "first";
    b.message = "second";
    session.logs = {a, b};
    // A null list makes the dialog build its own from the session's logs, one row for each of the
    // two entries.
    LogEntryExpandedDialog builtIn(session, nullptr);
    EXPECT_EQ(builtIn.windowTitle(), QStringLiteral("Expanded Log Viewer"));
    builtIn.adjustSize();
    EXPECT_EQ(builtIn.width(), 800);
    auto* list = qobject_cast<QListView*>(builtIn.logEntryList());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->height(), LogEntryExpandedDialog::kListHeight);
    EXPECT_EQ(list->model()->rowCount(), 2);

    // Created without a parent and never deleted here: the dialog takes it over. The window()
    // check below confirms that it now sits inside the dialog, which then deletes it as a child.
    auto* given = new QWidget;
    LogEntryExpandedDialog withList(session, given);
    EXPECT_EQ(withList.logEntryList(), given);
    EXPECT_EQ(given->window(), &withList);
}

// With no project selected the dialog shows the notice alone, and even the error it was given has
// no widget.
TEST_F(DetailDialogsTest, ErrorDetailsWithoutAProject) {
    const cells::CaughtError error{nullptr, QStringLiteral("Config is not set"), {}};
    ErrorDetailsDialog dialog(error, m_store);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Error Details"));
    EXPECT_TRUE(dialog.showsNoProject());
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("noProject"))->text(), QStringLiteral("No project selected."));
    EXPECT_EQ(dialog.exceptionProperty(), nullptr);
    EXPECT_EQ(buttonTexts(dialog), QStringList{QStringLiteral("Done")});
}

TEST_F(DetailDialogsTest, ErrorDetailsNameTheProjectItsConnectionAndTheError) {
    const auto project = selectConnectedProject();
    ASSERT_TRUE(project);
    const QString path = project->path;

    cells::CaughtError error;
    try {
        throw client::QuorvaneClientUnauthorized();
    } catch (...) {
        // The capture has to happen inside the handler, because outside it there is no current
        // exception to read.
        error = cells::CaughtError::fromCurrentException();
    }
    // The known sample trace replaces whatever the capture stored, so the row count below is
    // predictable.
    error.stackTrace = frameworkChainTrace();
    ErrorDetailsDialog dialog(error, m_store);
    EXPECT_FALSE(dialog.showsNoProject());
    EXPECT_EQ(dialog.rowValue(QStringLiteral("Project")), QStringLiteral("shop"));
    EXPECT_EQ(dialog.rowValue(QStringLiteral("Path")), path);
    EXPECT_EQ(dialog.rowValue(QStringLiteral("Run mode")), QStringLiteral("development"));
    EXPECT_EQ(dialog.rowValue(QStringLiteral("Host")), QStringLiteral("http://127.0.0.1:8081/"));
    ASSERT_NE(dialog.exceptionProperty(), nullptr);
    // The client failure's own text form, with its status code.
    EXPECT_EQ(dialog.exceptionProperty()->errorBox()->text(), error.message);
    EXPECT_NE(error.message.indexOf(QStringLiteral("401")), -1) << error.message.toStdString();
    ASSERT_NE(dialog.exceptionProperty()->stackTracePanel(), nullptr);
    EXPECT_EQ(dialog.exceptionProperty()->stackTracePanel()->model()->rowCount(), 3);

    // Without a trace there is no panel; the dialog follows the run mode.
    ErrorDetailsDialog bare(cells::CaughtError{nullptr, QStringLiteral("boom"), {}}, m_store);
    EXPECT_EQ(bare.exceptionProperty()->stackTracePanel(), nullptr);
    // The run mode changes while the dialog is open, and its row has to show the new value without
    // the dialog being rebuilt.
    m_store.set(runModeProvider, QStringLiteral("staging"));
    EXPECT_EQ(bare.rowValue(QStringLiteral("Run mode")), QStringLiteral("staging"));
}

TEST_F(DetailDialogsTest, ErrorDetailsShowNullForAProjectThatCannotConnect) {
    // Unlike selectConnectedProject(), this test writes no server configuration of its own before
    // adding the project.
    auto project = m_store.notifier(projectListProvider).addProject(makeServer(QStringLiteral("shop_server"), QStringLiteral("shop")));
    ASSERT_TRUE(project);
    m_store.set(projectProvider, project);
    ErrorDetailsDialog dialog(cells::CaughtError{nullptr, QStringLiteral("boom"), {}}, m_store);
    // This must be read before events are processed. The wait below lets the removal run, and
    // after it the dialog has no project left to describe.
    EXPECT_EQ(dialog.rowValue(QStringLiteral("Host")), QStringLiteral("null"));
    // The project that failed to connect is removed at the end of the frame, and the dialog follows.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.showsNoProject(); }));
}

// Pictures of a detail dialog with a stack trace, for looking at in both themes; QUORVANE_SCREENSHOT_DIR
// puts them elsewhere (the screenshot script's folder).
TEST_F(DetailDialogsTest, Screenshots) {
    const QString dir = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR", QStringLiteral("/tmp/shots/exceptions"));
    // mkpath() creates missing parents and accepts a folder that already exists. Saving a picture
    // does not create folders, so this comes first.
    QDir().mkpath(dir);
    ASSERT_TRUE(selectConnectedProject());
    LogEntry entry;
    entry.message = "Checkout failed for cart 42 after 3 attempts; the payment provider answered "
                    "with status 502 and the order was rolled back.";
    entry.error = "PgException: duplicate key value violates unique constraint \"order_pkey\" "
                  "DETAIL: Key (id)=(42) already exists.";
    entry.stackTrace = frameworkChainTrace().toStdString();
    for (const auto brightness : {Brightness::light, Brightness::dark}) {
        // The theme is applied before the dialogs of a pass are built, so each picture shows
        // widgets created under that theme.
        applyTheme(brightness);
        const QString suffix = brightness == Brightness::light ? QStringLiteral("light") : QStringLiteral("dark");
        LogEntryDetailsDialog dialog(entry, m_store);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        // The opened frame's highlight, a little into its fade.
        dialog.stackTracePanel()->openFrame(0);
        // qWaitFor() keeps the event loop turning, which lets the fade advance. Below 0.8 the
        // highlight has visibly begun to fade, so the picture is not taken at its first instant.
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.stackTracePanel()->entries()->highlightLevel(0) < 0.8; }));
        EXPECT_TRUE(dialog.grab().save(dir + QStringLiteral("/log-entry-details-") + suffix + QStringLiteral(".png")));

        QueryLogEntryDetailsDialog queryDialog(query(1, "duplicate key value violates unique constraint"), m_store);
        queryDialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&queryDialog));
        EXPECT_TRUE(queryDialog.grab().save(dir + QStringLiteral("/query-details-") + suffix + QStringLiteral(".png")));

        cells::CaughtError error{nullptr, QStringLiteral("QuorvaneClientException: Unauthorized, statusCode = 401"),
                                 frameworkChainTrace()};
        ErrorDetailsDialog errorDialog(error, m_store);
        errorDialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&errorDialog));
        EXPECT_TRUE(errorDialog.grab().save(dir + QStringLiteral("/error-details-") + suffix + QStringLiteral(".png")));
        errorDialog.close();

        OpenFailedLinkDialog failed;
        // This dialog is on the stack, so Qt must not delete it when it closes.
        failed.setAttribute(Qt::WA_DeleteOnClose, false);
        failed.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&failed));
        EXPECT_TRUE(failed.grab().save(dir + QStringLiteral("/open-failed-") + suffix + QStringLiteral(".png")));
    }
}

} // namespace
} // namespace quorvane::app::testing
