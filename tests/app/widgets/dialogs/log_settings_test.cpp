// The log settings dialog against the real development insights server.

#include "log_settings_fixture.h"
#include "widgets/shell_fixture.h"

#include "app/business/runtime_settings.h"
#include "app/business/session_log.h"
#include "app/widgets/dialogs/log_settings.h"
#include "app/widgets/dialogs/log_settings_override.h"

#include "service_client/client.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QApplication>
#include <QTest>
#include <QTimer>

namespace quorvane::app::testing {
namespace {

// Helpers find the editor's widgets by their shown text or by their position, so changing a label
// or the order of the fields breaks these tests.
class LogSettingsDialogTest : public LogSettingsFixture {
protected:

    // Looks only below the given editor. The dialog builds a fresh one when the choice changes, so
    // pass dialog->editor() anew after adding or deleting an override.
    static QCheckBox* box(QWidget* editor, const QString& text) {
        for (auto* b : editor->findChildren<QCheckBox*>())
            if (b->text() == text)
                return b;
        // The failure names the text, so the log tells which label was not found.
        ADD_FAILURE() << "no check box " << text.toStdString();
        return nullptr;
    }
    // Counts the line edits in the order findChildren returns them. An index past the end gives
    // null, which the caller can assert on.
    static QLineEdit* field(QWidget* editor, int index) { return editor->findChildren<QLineEdit*>().value(index); }

    // Asks the server anew on each call and does not go through the store, so a test compares with
    // what the server holds and not with what a dialog is editing.
    RuntimeSettings onServer() { return await(client().insights.getRuntimeSettings()); }

};

TEST_F(LogSettingsDialogTest, LogAllSessionsTicksAndLocksFailedAndSlow) {
    auto dialog = open();
    // A reference into the very settings the dialog edits: what the test writes here the next
    // editor shows, and what a click changes can be read back here.
    LogSettings& global = loaded().logSettings;
    global.logAllSessions = false;
    global.logFailedSessions = false;
    global.logSlowSessions = false;
    dialog->addOverride("greeting", std::nullopt); // fresh editors on the new choice
    dialog->deleteOverride(0);                      // back to "Global"
    // Taken only after the add and the delete, as both replace the editor. A pointer from before
    // them would belong to the old one.
    QWidget* editor = dialog->editor();

    // One click has to do three things: tick this box, turn the failed and slow settings on from
    // false, and lock their boxes.
    box(editor, QStringLiteral("Log all sessions"))->click();
    EXPECT_TRUE(global.logAllSessions);
    EXPECT_TRUE(global.logFailedSessions);
    EXPECT_TRUE(global.logSlowSessions);
    EXPECT_FALSE(box(editor, QStringLiteral("Log failed sessions"))->isEnabled());
    EXPECT_TRUE(box(editor, QStringLiteral("Log slow sessions"))->isChecked());

    // Unticking only unlocks the two boxes. They stay ticked and do not go back to the false they
    // had at the start.
    box(editor, QStringLiteral("Log all sessions"))->click();
    EXPECT_FALSE(global.logAllSessions);
    EXPECT_TRUE(box(editor, QStringLiteral("Log failed sessions"))->isEnabled());
    EXPECT_TRUE(box(editor, QStringLiteral("Log failed sessions"))->isChecked());
    EXPECT_TRUE(global.logSlowSessions);
}

TEST_F(LogSettingsDialogTest, LogAllQueriesLocksWithoutChangingValues) {
    auto dialog = open();
    LogSettings& global = loaded().logSettings;
    // Remembered because this group differs from the session boxes: ticking "all" locks the other
    // two but must leave their stored values as they were.
    const bool failed = global.logFailedQueries, slow = global.logSlowQueries;
    // The server's starting value is not assumed. If the box is ticked already, this first click
    // clears it, so that the click after it turns it on.
    if (global.logAllQueries)
        box(dialog->editor(), QStringLiteral("Log all queries"))->click();
    box(dialog->editor(), QStringLiteral("Log all queries"))->click();
    EXPECT_TRUE(global.logAllQueries);
    EXPECT_FALSE(box(dialog->editor(), QStringLiteral("Log failed queries"))->isEnabled());
    EXPECT_FALSE(box(dialog->editor(), QStringLiteral("Log slow queries"))->isEnabled());
    EXPECT_EQ(global.logFailedQueries, failed);
    EXPECT_EQ(global.logSlowQueries, slow);
}

TEST_F(LogSettingsDialogTest, ContinuousStreamLoggingIsLockedForMethodOverridesOnly) {
    auto dialog = open();
    // The first editor belongs to "Global", where the box can be used.
    EXPECT_TRUE(box(dialog->editor(), QStringLiteral("Continuous stream logging"))->isEnabled());
    dialog->addOverride("chat", std::nullopt);
    EXPECT_TRUE(box(dialog->editor(), QStringLiteral("Continuous stream logging"))->isEnabled());
    // The added override becomes the chosen one, so the editor asked below is that of the method.
    // An override for the whole endpoint, as above, leaves the box usable.
    dialog->addOverride("chat", std::string("chatStream"));
    EXPECT_FALSE(box(dialog->editor(), QStringLiteral("Continuous stream logging"))->isEnabled());
}

TEST_F(LogSettingsDialogTest, MillisecondFields) {
    auto dialog = open();
    LogSettings& global = loaded().logSettings;
    // The settings hold seconds and the field shows milliseconds: 0.25 becomes "250". The add and
    // delete that follow bring up an editor that reads the new value.
    global.slowSessionDuration = 0.25;
    dialog->addOverride("greeting", std::nullopt);
    dialog->deleteOverride(0);
    QLineEdit* sessionField = field(dialog->editor(), 0);
    ASSERT_TRUE(sessionField);
    EXPECT_EQ(sessionField->text(), "250");
    // The mask picks out the horizontal flag, since alignment() may carry a vertical one as well.
    EXPECT_EQ(sessionField->alignment() & Qt::AlignRight, Qt::AlignRight);

    // Selecting everything makes the typed digits replace "250" and not add to it.
    sessionField->selectAll();
    QTest::keyClicks(sessionField, QStringLiteral("1500"));
    // Read with no Enter and no change of focus in between: the field writes to the settings while
    // typing, and "1500" ends as 1.5 seconds.
    EXPECT_EQ(global.slowSessionDuration, 1.5);
    sessionField->selectAll();
    QTest::keyClick(sessionField, Qt::Key_Delete);
    EXPECT_EQ(sessionField->text(), "");
    EXPECT_EQ(global.slowSessionDuration, 1.5); // an empty field keeps the last value
    // The field is empty here, so the refused "x" leaves just "7", which is 7 milliseconds or
    // 0.007 seconds.
    QTest::keyClicks(sessionField, QStringLiteral("x7"));
    EXPECT_EQ(sessionField->text(), "7"); // digits only
    EXPECT_EQ(global.slowSessionDuration, 0.007);
}

TEST_F(LogSettingsDialogTest, AddingAndDeletingOverridesUpdatesTheList) {
    auto dialog = open();
    // With no overrides the headings are left out too, and "Global" is the only row.
    EXPECT_EQ(rows(*dialog), QStringList{"Global"});
    // Added out of order on purpose: the list must put endpoint overrides before method overrides
    // and sort "greeting" before "orders", whatever the order of adding.
    dialog->addOverride("orders", std::nullopt);
    dialog->addOverride("greeting", std::string("hello"));
    dialog->addOverride("greeting", std::nullopt);
    EXPECT_EQ(rows(*dialog), (QStringList{"Global", "Endpoint overrides", "greeting", "orders", "Method overrides",
                                          "greeting.hello"}));
    // The newest is the chosen one.
    EXPECT_EQ(m_store->read(overrideSelectionProvider), std::optional<std::size_t>(0));

    // The index counts overrides in list order, without "Global" and the headings, so 0 is
    // "greeting" although its row is 2.
    dialog->deleteOverride(0);
    // Deleting the chosen override moves the choice to no override, which is how the selection
    // expresses "Global".
    EXPECT_EQ(m_store->read(overrideSelectionProvider), std::nullopt);
    EXPECT_EQ(rows(*dialog), (QStringList{"Global", "Endpoint overrides", "orders", "Method overrides", "greeting.hello"}));
}

TEST_F(LogSettingsDialogTest, PanesDoNotOverlapAndTheEditorShowsItsRowsWhole) {
    auto dialog = open();
    dialog->addOverride("orders", std::nullopt);
    dialog->addOverride("greeting", std::nullopt);
    // The editor has just been replaced, and its layout is done by queued events. Sizes read
    // before they ran would not be the final ones.
    deliverQueuedEvents();
    EXPECT_GE(dialog->width(), 600);

    QListView* list = dialog->overrideList();
    QWidget* editor = dialog->editor();
    // Both areas are mapped to the dialog's coordinates, because a widget's own position is
    // relative to its parent and the two may have different parents.
    const QRect listArea(list->mapTo(dialog.get(), QPoint()), list->size());
    const QRect editorArea(editor->mapTo(dialog.get(), QPoint()), editor->size());
    EXPECT_FALSE(listArea.intersects(editorArea)) << listArea.right() << " " << editorArea.left();
    // QRect::right() is the last column inside the rectangle, one less than left plus width: in a
    // dialog 600 wide the last column is 599.
    EXPECT_LE(editorArea.right(), dialog->width() - 1);

    // The drop-down and the labels show whole, nowhere cut by the dialog's edge.
    auto* combo = editor->findChild<QComboBox*>();
    // The combo box is dereferenced in the loop below, so the test has to stop here without one.
    ASSERT_TRUE(combo);
    std::vector<QWidget*> whole{combo};
    for (auto* label : editor->findChildren<QLabel*>())
        whole.push_back(label);
    // Two separate checks: the layout gave each widget at least the width its content asks for,
    // and no parent clips any part of it.
    for (QWidget* w : whole) {
        const auto* label = qobject_cast<QLabel*>(w);
        // Only labels have a text to report. The one other widget in the list is the drop-down,
        // which gets a fixed name.
        const std::string name = label ? label->text().toStdString() : "log level";
        EXPECT_GE(w->width(), w->sizeHint().width()) << name;
        EXPECT_EQ(w->visibleRegion().boundingRect(), w->rect()) << name;
    }
    // Guards the loop above: if the search missed a label, the loop would pass without having
    // looked at it.
    EXPECT_EQ(whole.size(), 4u); // the drop-down, "Log level:" and the two durations

    saveShots(dialog.get(), QStringLiteral("log-settings"));

    // The pointer over an override shows its close mark, and a click there deletes the override.
    const QModelIndex greeting = list->model()->match(list->model()->index(0, 0), Qt::DisplayRole,
                                                      QStringLiteral("greeting"), 1, Qt::MatchExactly)
                                     .value(0);
    // match() gives an empty list when nothing fits, and value(0) then yields an invalid index.
    ASSERT_TRUE(greeting.isValid());
    const QPoint mark = dialog->closeMarkOf(greeting).center();
    // The mark's rectangle is in viewport coordinates, while childAt below expects a point in the
    // dialog.
    const QPoint inDialog = list->viewport()->mapTo(dialog.get(), mark);
    QWidget* under = dialog->childAt(inDialog);
    // The mark is drawn by the list and is no widget of its own, so the viewport must be what lies
    // under the pointer. Anything on top would take the click.
    ASSERT_EQ(under, list->viewport()) << (under ? under->metaObject()->className() : "nothing");
    const QRect markArea = dialog->closeMarkOf(greeting);
    // Taken before the pointer arrives. The hover is proved by this small area looking different
    // afterwards.
    const QImage before = list->viewport()->grab(markArea).toImage();
    // From elsewhere, so that the pointer really moves onto the mark.
    QTest::mouseMove(under, QPoint(1, 1));
    QTest::mouseMove(under, mark);
    EXPECT_TRUE(waitUntil([&] { return list->viewport()->grab(markArea).toImage() != before; })); // the mark shows
    QTest::mouseClick(under, Qt::LeftButton, {}, mark);
    EXPECT_EQ(rows(*dialog), (QStringList{"Global", "Endpoint overrides", "orders"}));
    // "greeting" was added last and so was the chosen one. With it gone, the choice is "Global"
    // again.
    EXPECT_EQ(m_store->read(overrideSelectionProvider), std::nullopt);

    // A click elsewhere on an override's row chooses it.
    const QModelIndex orders = list->model()->index(2, 0);
    // 60 pixels left of the row's centre, to hit the row but not the close mark, which would
    // delete the override.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(orders).center() - QPoint(60, 0));
    // Row 2 of the list is override 0: "Global" and the heading above it are not counted.
    EXPECT_EQ(m_store->read(overrideSelectionProvider), std::optional<std::size_t>(0));
    EXPECT_EQ(rows(*dialog).size(), 3);
}

TEST_F(LogSettingsDialogTest, ButtonsReadCancelThenTheAction) {
    // The callback does nothing, as this test looks at the buttons and never presses "Add".
    LogSettingsOverrideDialog overrides(*m_store, [](const std::string&, const std::optional<std::string>&) {});
    overrides.show();
    // The order is judged by positions on screen, which count only once the window has been laid
    // out and shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&overrides));
    auto buttonOrder = [](QWidget* dialog) {
        QList<QPushButton*> buttons = dialog->findChildren<QPushButton*>();
        // findChildren follows the object tree, not the screen. Sorting by x in the dialog's
        // coordinates gives the order a user reads from left to right.
        std::sort(buttons.begin(), buttons.end(), [dialog](QPushButton* a, QPushButton* b) {
            return a->mapTo(dialog, QPoint()).x() < b->mapTo(dialog, QPoint()).x();
        });
        QStringList texts;
        for (auto* b : buttons)
            texts << b->text();
        return texts;
    };
    EXPECT_EQ(buttonOrder(&overrides), (QStringList{"Cancel", "Add"}));

    QStringList confirmOrder;
    // confirmClearLogs blocks until it is answered, so the answer is queued first. The timer then
    // fires inside the confirmation's own event loop, notes the order and clicks "Cancel".
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_TRUE(modal);
        confirmOrder = buttonOrder(modal);
        for (auto* b : modal->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Cancel"))
                b->click();
    });
    // False is the answer for "Cancel". Capturing confirmOrder by reference works because this
    // call returns only after the timer has run.
    EXPECT_FALSE(confirmClearLogs(nullptr));
    EXPECT_EQ(confirmOrder, (QStringList{"Cancel", "Clear"}));
}

TEST_F(LogSettingsDialogTest, OverrideDialogOffersNoEndpointWhileTheProtocolReloads) {
    LogSettingsOverrideDialog dialog(*m_store, [](const std::string&, const std::optional<std::string>&) {});
    dialog.show();
    // One entry is the "Select one" prompt, so a second one means that the protocol has arrived.
    ASSERT_TRUE(waitUntil([&] { return dialog.endpointBox()->count() > 1; }));
    QComboBox* endpoints = dialog.endpointBox();
    endpoints->setFocus();
    // A key press makes the combo box emit activated, as a user's choice does. Setting the index
    // from code would not.
    QTest::keyClick(endpoints, Qt::Key_Down); // the first endpoint
    ASSERT_GT(endpoints->currentIndex(), 0);
    const QString chosen = endpoints->currentText();
    EXPECT_TRUE(dialog.addButton()->isEnabled());

    m_store->refresh(protocolInfoProvider);
    // Checked before the event loop runs again, so the expectations below really see the loading
    // state and not the finished reload.
    ASSERT_TRUE(m_store->read(protocolInfoProvider).isLoading());
    // Only the prompt is left, and with it no endpoint that could be added.
    EXPECT_EQ(endpoints->count(), 1);
    EXPECT_EQ(endpoints->currentText(), QStringLiteral("Select one"));
    EXPECT_FALSE(dialog.addButton()->isEnabled());

    // Loaded again, the choice is back.
    ASSERT_TRUE(waitUntil([&] { return !m_store->read(protocolInfoProvider).isLoading(); }));
    // The name has outlived the emptied list: the dialog finds the earlier endpoint again among
    // the reloaded ones and needs no new choice from the user.
    EXPECT_EQ(endpoints->currentText(), chosen);
    EXPECT_TRUE(dialog.addButton()->isEnabled());
}

TEST_F(LogSettingsDialogTest, CancelDropsEditsAndSaveStoresThem) {
    // The reference for both halves: cancelling must leave exactly this on the server, and saving
    // must add to it.
    const RuntimeSettings before = onServer();
    {
        auto dialog = open();
        // Three kinds of edit are made, a box, a new override and a duration, so that none of them
        // can slip through when the dialog is cancelled.
        box(dialog->editor(), QStringLiteral("Log all sessions"))->click();
        dialog->addOverride("inventory", std::nullopt);
        loaded().logSettings.slowQueryDuration = 4.0;
        dialog->reject();
    }
    // Nothing is flushed: the settings the next dialog starts from are still alive, and unchanged.
    EXPECT_EQ(onServer(), before);
    {
        auto dialog = open();
        // Holds only if the cancelled edits never reached the settings kept in the store, since
        // this dialog starts from those.
        EXPECT_EQ(loaded(), before);
        EXPECT_FALSE(rows(*dialog).contains(QStringLiteral("inventory")));
        EXPECT_EQ(box(dialog->editor(), QStringLiteral("Log all sessions"))->isChecked(),
                  before.logSettings.logAllSessions);
        dialog->addOverride("inventory", std::nullopt);
        loaded().logSettings.slowQueryDuration = 4.0;
        dialog->save();
        EXPECT_FALSE(dialog->isVisible()); // closed at once
    }
    // save() closes the dialog before the server has the new settings, so the server is asked
    // again until the new duration shows up.
    ASSERT_TRUE(waitUntil([&] { return onServer().logSettings.slowQueryDuration == 4.0; }));
    const RuntimeSettings after = onServer();
    // Exactly one more: the "inventory" of the cancelled dialog must not turn up beside the saved
    // one.
    ASSERT_EQ(after.logSettingsOverrides.size(), before.logSettingsOverrides.size() + 1);
    // The cast is there because the lookup is handed non-const settings. The result is only tested
    // for being found.
    EXPECT_TRUE(getOverride(const_cast<RuntimeSettings&>(after), std::string("inventory"), std::nullopt));
}

TEST_F(LogSettingsDialogTest, WithoutAConnectionTheErrorShowsAndOnlyCancelWorks) {
    // An empty project takes the connection away before the dialog asks for the settings.
    m_store->set(projectProvider, ProjectPtr{});
    // Built directly and not with open(), which waits for an editor and records a failure if none
    // comes.
    LogSettingsDialog dialog(*m_store);
    dialog.show();
    ASSERT_TRUE(waitUntil([&] { return m_store->read(runtimeSettingsProvider).hasError(); }));
    EXPECT_EQ(m_store->read(runtimeSettingsProvider).error().message, "Config is not set");
    for (auto* b : dialog.findChildren<QPushButton*>()) {
        const QString text = b->text();
        if (text == QStringLiteral("Cancel")) {
            EXPECT_TRUE(b->isEnabled());
        } else if (text == QStringLiteral("Add Override") || text == QStringLiteral("Clear Logs") ||
                   text == QStringLiteral("Save")) {
            EXPECT_FALSE(b->isEnabled()) << text.toStdString();
        }
    }
}

TEST_F(LogSettingsDialogTest, OverrideDialogOffersTheProtocolsEndpointsAndMethods) {
    // The outer optional tells whether the callback ran at all, the inner one whether a method was
    // given.
    std::optional<std::pair<std::string, std::optional<std::string>>> added;
    LogSettingsOverrideDialog dialog(*m_store, [&](const std::string& e, const std::optional<std::string>& m) {
        added = {e, m};
    });
    dialog.show();
    ASSERT_TRUE(waitUntil([&] { return dialog.endpointBox()->count() > 1; }));
    EXPECT_EQ(dialog.endpointBox()->itemText(0), "Select one");
    EXPECT_EQ(dialog.methodBox()->itemText(0), "Any");
    EXPECT_EQ(dialog.methodBox()->count(), 1);
    EXPECT_FALSE(dialog.addButton()->isEnabled());

    const int greeting = dialog.endpointBox()->findText(QStringLiteral("greeting"));
    // Greater than 0 rules out both "not found", which is -1, and the prompt at index 0.
    ASSERT_GT(greeting, 0);
    dialog.endpointBox()->setCurrentIndex(greeting);
    // setCurrentIndex does not emit activated, the signal of a user's choice, so the test sends it
    // itself.
    emit dialog.endpointBox()->activated(greeting);
    EXPECT_TRUE(dialog.addButton()->isEnabled());
    // The methods are filled in by choosing the endpoint: before that the box held "Any" alone.
    ASSERT_GT(dialog.methodBox()->count(), 1);
    dialog.methodBox()->setCurrentIndex(1);
    emit dialog.methodBox()->activated(1);
    const std::string method = dialog.methodBox()->itemText(1).toStdString();

    // Another endpoint resets the method to "Any".
    emit dialog.endpointBox()->activated(greeting);
    // The same endpoint was activated again, so the reset follows the signal and not a change of
    // index.
    EXPECT_EQ(dialog.methodBox()->currentIndex(), 0);
    // The box still stands on "Any" here. The dialog takes the method from the index the signal
    // carries, as the result below shows.
    emit dialog.methodBox()->activated(1);
    dialog.addButton()->click();
    ASSERT_TRUE(added);
    EXPECT_EQ(added->first, "greeting");
    EXPECT_EQ(added->second, method);
}

class LogSettingsWithTrafficTest : public LogSettingsDialogTest {
protected:
    void SetUp() override {
        // Set ahead of the base SetUp, so that the setup already sees it.
        m_simulate = true;
        LogSettingsDialogTest::SetUp();
    }
    // Lets the simulated server run for `minutes` of its time.
    void runServer(int minutes) {
        // Clock and simulator move together, one step for each minute: 30 minutes are 30 small
        // steps and not one jump.
        for (int i = 0; i < minutes; ++i) {
            m_serverClock.advance(std::chrono::minutes(1));
            m_server->simulator()->step();
        }
    }
    // The id of the newest session of an endpoint, or -1.
    std::int64_t newestOf(const std::string& endpoint) {
        service_client::SessionLogFilter filter;
        filter.endpoint = endpoint;
        std::int64_t newest = -1;
        // Takes the highest id among up to 100 entries and does not rely on their order. An entry
        // without an id counts as -1.
        for (const auto& s : await(client().insights.getSessionLog(100, filter)).sessionLog)
            newest = std::max(newest, s.sessionLogEntry.id.value_or(-1));
        return newest;
    }
};

TEST_F(LogSettingsWithTrafficTest, AnEndpointWithLoggingTurnedOffStopsAppearing) {
    runServer(30);
    const std::int64_t greetingBefore = newestOf("greeting");
    const std::int64_t ordersBefore = newestOf("orders");
    // Without a first session both readings would be -1, and the comparison at the end would prove
    // nothing.
    ASSERT_GE(greetingBefore, 0);

    auto dialog = open();
    dialog->addOverride("greeting", std::nullopt);
    LogSettingsOverride* greeting = getOverride(loaded(), std::string("greeting"), std::nullopt);
    ASSERT_TRUE(greeting);
    // All four switches go off, as any one left on could still bring a session of this endpoint
    // into the log.
    greeting->logSettings.logAllSessions = false;
    greeting->logSettings.logFailedSessions = false;
    greeting->logSettings.logSlowSessions = false;
    greeting->logSettings.logStreamingSessionsContinuously = false;
    dialog->save();
    // The simulation must not go on before the server has the override, or "greeting" sessions
    // would still be logged under the old settings.
    ASSERT_TRUE(waitUntil([&] { return !onServer().logSettingsOverrides.empty(); }));

    runServer(30);
    // An unchanged newest id means that no session was added in those 30 minutes.
    EXPECT_EQ(newestOf("greeting"), greetingBefore);
    // The other endpoints go on being logged.
    EXPECT_GT(newestOf("orders"), ordersBefore);
}

// Answers the next modal confirmation with the button of that text.
// Clicks `button` of the confirmation about to open; the flag tells when it was clicked.
std::shared_ptr<bool> answerConfirmation(const QString& button) {
    // Shared, because the timer fires after this function has returned and the caller reads the
    // flag later still.
    auto answered = std::make_shared<bool>(false);
    // Call this right before the code that opens the confirmation. That code blocks, and its event
    // loop is what runs the timer.
    QTimer::singleShot(0, [button, answered] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_TRUE(modal);
        for (auto* b : modal->findChildren<QPushButton*>())
            if (b->text() == button) {
                // The flag is set after the click, so it stays false if no button has the wanted
                // text.
                b->click();
                *answered = true;
            }
    });
    return answered;
}

TEST_F(LogSettingsWithTrafficTest, ClearEmptiesTheLogAndReloadsTheSessionsPageOnlyWhenConfirmed) {
    runServer(10);
    // The sessions page behind the dialog watches the session log.
    auto page = m_store->listen(sessionLogProvider, [] {});
    // The log must be loaded and filled first, or finding it empty at the end would say nothing
    // about clearing.
    ASSERT_TRUE(waitUntil([&] { return m_store->read(sessionLogProvider).hasData(); }));
    ASSERT_FALSE(m_store->read(sessionLogProvider).value()->empty());

    auto dialog = open();
    const auto cancelled = answerConfirmation(QStringLiteral("Cancel"));
    dialog->clearLogs();
    ASSERT_TRUE(*cancelled); // the confirmation is answered before clearLogs returns
    // Gives a reload, had one been started by mistake, the chance to show before the log is
    // checked.
    deliverQueuedEvents();
    EXPECT_FALSE(m_store->read(sessionLogProvider).value()->empty());

    answerConfirmation(QStringLiteral("Clear"));
    dialog->clearLogs();
    ASSERT_TRUE(waitUntil([&] {
        const auto& state = m_store->read(sessionLogProvider);
        // Old data can still be there while the reload runs, so having data is not enough: loading
        // must be over and the list empty.
        return state.hasData() && !state.isLoading() && state.value()->empty();
    }));
    EXPECT_TRUE(dialog->isVisible()); // the dialog stays open
}

} // namespace
} // namespace quorvane::app::testing
