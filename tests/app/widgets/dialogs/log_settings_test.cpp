// The log settings dialog against the real development insights server.

#include "dev_server_fixture.h"

#include "app/business/runtime_settings.h"
#include "app/business/session_log.h"
#include "app/widgets/dialogs/log_settings.h"
#include "app/widgets/dialogs/log_settings_override.h"

#include "service_client/client.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QApplication>
#include <QTest>
#include <QTimer>

namespace quorvane::app::testing {
namespace {

class LogSettingsDialogTest : public DevServerFixture {
protected:
    // Opens the dialog without blocking and waits until the settings are shown.
    std::unique_ptr<LogSettingsDialog> open() {
        auto dialog = std::make_unique<LogSettingsDialog>(*m_store);
        dialog->show();
        EXPECT_TRUE(waitUntil([&] { return dialog->editor() != nullptr; }));
        return dialog;
    }

    static QCheckBox* box(QWidget* editor, const QString& text) {
        for (auto* b : editor->findChildren<QCheckBox*>())
            if (b->text() == text)
                return b;
        ADD_FAILURE() << "no check box " << text.toStdString();
        return nullptr;
    }
    static QLineEdit* field(QWidget* editor, int index) { return editor->findChildren<QLineEdit*>().value(index); }

    RuntimeSettings& loaded() { return *m_store->read(runtimeSettingsProvider).value(); }
    RuntimeSettings onServer() { return await(client().insights.getRuntimeSettings()); }

    // The list rows' texts, headings included.
    static QStringList rows(LogSettingsDialog& dialog) {
        QStringList texts;
        auto* model = dialog.overrideList()->model();
        for (int r = 0; r < model->rowCount(); ++r)
            texts << model->index(r, 0).data().toString();
        return texts;
    }
};

TEST_F(LogSettingsDialogTest, LogAllSessionsTicksAndLocksFailedAndSlow) {
    auto dialog = open();
    LogSettings& global = loaded().logSettings;
    global.logAllSessions = false;
    global.logFailedSessions = false;
    global.logSlowSessions = false;
    dialog->addOverride("greeting", std::nullopt); // fresh editors on the new choice
    dialog->deleteOverride(0);                      // back to "Global"
    QWidget* editor = dialog->editor();

    box(editor, QStringLiteral("Log all sessions"))->click();
    EXPECT_TRUE(global.logAllSessions);
    EXPECT_TRUE(global.logFailedSessions);
    EXPECT_TRUE(global.logSlowSessions);
    EXPECT_FALSE(box(editor, QStringLiteral("Log failed sessions"))->isEnabled());
    EXPECT_TRUE(box(editor, QStringLiteral("Log slow sessions"))->isChecked());

    box(editor, QStringLiteral("Log all sessions"))->click();
    EXPECT_FALSE(global.logAllSessions);
    EXPECT_TRUE(box(editor, QStringLiteral("Log failed sessions"))->isEnabled());
    EXPECT_TRUE(box(editor, QStringLiteral("Log failed sessions"))->isChecked());
    EXPECT_TRUE(global.logSlowSessions);
}

TEST_F(LogSettingsDialogTest, LogAllQueriesLocksWithoutChangingValues) {
    auto dialog = open();
    LogSettings& global = loaded().logSettings;
    const bool failed = global.logFailedQueries, slow = global.logSlowQueries;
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
    EXPECT_TRUE(box(dialog->editor(), QStringLiteral("Continuous stream logging"))->isEnabled());
    dialog->addOverride("chat", std::nullopt);
    EXPECT_TRUE(box(dialog->editor(), QStringLiteral("Continuous stream logging"))->isEnabled());
    dialog->addOverride("chat", std::string("chatStream"));
    EXPECT_FALSE(box(dialog->editor(), QStringLiteral("Continuous stream logging"))->isEnabled());
}

TEST_F(LogSettingsDialogTest, MillisecondFields) {
    auto dialog = open();
    LogSettings& global = loaded().logSettings;
    global.slowSessionDuration = 0.25;
    dialog->addOverride("greeting", std::nullopt);
    dialog->deleteOverride(0);
    QLineEdit* sessionField = field(dialog->editor(), 0);
    ASSERT_TRUE(sessionField);
    EXPECT_EQ(sessionField->text(), "250");
    EXPECT_EQ(sessionField->alignment() & Qt::AlignRight, Qt::AlignRight);

    sessionField->selectAll();
    QTest::keyClicks(sessionField, QStringLiteral("1500"));
    EXPECT_EQ(global.slowSessionDuration, 1.5);
    sessionField->selectAll();
    QTest::keyClick(sessionField, Qt::Key_Delete);
    EXPECT_EQ(sessionField->text(), "");
    EXPECT_EQ(global.slowSessionDuration, 1.5); // an empty field keeps the last value
    QTest::keyClicks(sessionField, QStringLiteral("x7"));
    EXPECT_EQ(sessionField->text(), "7"); // digits only
    EXPECT_EQ(global.slowSessionDuration, 0.007);
}

TEST_F(LogSettingsDialogTest, AddingAndDeletingOverridesUpdatesTheList) {
    auto dialog = open();
    EXPECT_EQ(rows(*dialog), QStringList{"Global"});
    dialog->addOverride("orders", std::nullopt);
    dialog->addOverride("greeting", std::string("hello"));
    dialog->addOverride("greeting", std::nullopt);
    EXPECT_EQ(rows(*dialog), (QStringList{"Global", "Endpoint overrides", "greeting", "orders", "Method overrides",
                                          "greeting.hello"}));
    // The newest is the chosen one.
    EXPECT_EQ(m_store->read(overrideSelectionProvider), std::optional<std::size_t>(0));

    dialog->deleteOverride(0);
    EXPECT_EQ(m_store->read(overrideSelectionProvider), std::nullopt);
    EXPECT_EQ(rows(*dialog), (QStringList{"Global", "Endpoint overrides", "orders", "Method overrides", "greeting.hello"}));
}

TEST_F(LogSettingsDialogTest, CancelDropsEditsAndSaveStoresThem) {
    const RuntimeSettings before = onServer();
    {
        auto dialog = open();
        dialog->addOverride("inventory", std::nullopt);
        loaded().logSettings.slowQueryDuration = 4.0;
        dialog->reject();
    }
    m_store->flushDisposals();
    {
        auto dialog = open();
        EXPECT_EQ(loaded(), before);
        dialog->addOverride("inventory", std::nullopt);
        loaded().logSettings.slowQueryDuration = 4.0;
        dialog->save();
        EXPECT_FALSE(dialog->isVisible()); // closed at once
    }
    ASSERT_TRUE(waitUntil([&] { return onServer().logSettings.slowQueryDuration == 4.0; }));
    const RuntimeSettings after = onServer();
    ASSERT_EQ(after.logSettingsOverrides.size(), before.logSettingsOverrides.size() + 1);
    EXPECT_TRUE(getOverride(const_cast<RuntimeSettings&>(after), std::string("inventory"), std::nullopt));
}

TEST_F(LogSettingsDialogTest, WithoutAConnectionTheErrorShowsAndOnlyCancelWorks) {
    m_store->set(projectProvider, ProjectPtr{});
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
    ASSERT_GT(greeting, 0);
    dialog.endpointBox()->setCurrentIndex(greeting);
    emit dialog.endpointBox()->activated(greeting);
    EXPECT_TRUE(dialog.addButton()->isEnabled());
    ASSERT_GT(dialog.methodBox()->count(), 1);
    dialog.methodBox()->setCurrentIndex(1);
    emit dialog.methodBox()->activated(1);
    const std::string method = dialog.methodBox()->itemText(1).toStdString();

    // Another endpoint resets the method to "Any".
    emit dialog.endpointBox()->activated(greeting);
    EXPECT_EQ(dialog.methodBox()->currentIndex(), 0);
    emit dialog.methodBox()->activated(1);
    dialog.addButton()->click();
    ASSERT_TRUE(added);
    EXPECT_EQ(added->first, "greeting");
    EXPECT_EQ(added->second, method);
}

class LogSettingsWithTrafficTest : public LogSettingsDialogTest {
protected:
    void SetUp() override {
        m_simulate = true;
        LogSettingsDialogTest::SetUp();
    }
    // Lets the simulated server run for `minutes` of its time.
    void runServer(int minutes) {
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
        for (const auto& s : await(client().insights.getSessionLog(100, filter)).sessionLog)
            newest = std::max(newest, s.sessionLogEntry.id.value_or(-1));
        return newest;
    }
};

TEST_F(LogSettingsWithTrafficTest, AnEndpointWithLoggingTurnedOffStopsAppearing) {
    runServer(30);
    const std::int64_t greetingBefore = newestOf("greeting");
    const std::int64_t ordersBefore = newestOf("orders");
    ASSERT_GE(greetingBefore, 0);

    auto dialog = open();
    dialog->addOverride("greeting", std::nullopt);
    LogSettingsOverride* greeting = getOverride(loaded(), std::string("greeting"), std::nullopt);
    ASSERT_TRUE(greeting);
    greeting->logSettings.logAllSessions = false;
    greeting->logSettings.logFailedSessions = false;
    greeting->logSettings.logSlowSessions = false;
    greeting->logSettings.logStreamingSessionsContinuously = false;
    dialog->save();
    ASSERT_TRUE(waitUntil([&] { return !onServer().logSettingsOverrides.empty(); }));

    runServer(30);
    EXPECT_EQ(newestOf("greeting"), greetingBefore);
    // The other endpoints go on being logged.
    EXPECT_GT(newestOf("orders"), ordersBefore);
}

// Answers the next modal confirmation with the button of that text.
void answerConfirmation(const QString& button) {
    QTimer::singleShot(0, [button] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_TRUE(modal);
        for (auto* b : modal->findChildren<QPushButton*>())
            if (b->text() == button)
                b->click();
    });
}

TEST_F(LogSettingsWithTrafficTest, ClearEmptiesTheLogAndReloadsTheSessionsPageOnlyWhenConfirmed) {
    runServer(10);
    // The sessions page behind the dialog watches the session log.
    auto page = m_store->listen(sessionLogProvider, [] {});
    ASSERT_TRUE(waitUntil([&] { return m_store->read(sessionLogProvider).hasData(); }));
    ASSERT_FALSE(m_store->read(sessionLogProvider).value()->empty());

    auto dialog = open();
    answerConfirmation(QStringLiteral("Cancel"));
    dialog->clearLogs();
    QTest::qWait(200);
    EXPECT_FALSE(m_store->read(sessionLogProvider).value()->empty());

    answerConfirmation(QStringLiteral("Clear"));
    dialog->clearLogs();
    ASSERT_TRUE(waitUntil([&] {
        const auto& state = m_store->read(sessionLogProvider);
        return state.hasData() && !state.isLoading() && state.value()->empty();
    }));
    EXPECT_TRUE(dialog->isVisible()); // the dialog stays open
}

} // namespace
} // namespace quorvane::app::testing
