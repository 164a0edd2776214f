// The real application in a virtual X display, used without a pointer: once only through the
// accessibility interface (AT-SPI, the tree a screen reader reads; the walk is a Python script using
// the system's pyatspi, run in its own session bus with its own accessibility bus and keyring), once
// only with real key presses (xdotool), asserting where the keyboard focus is at every step.
// The demo project is the current project from the start, so both begin at the sign-in page.

#include "live_test.h"

#include "preferences/preference_store.h"

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QStandardPaths>

#include <iostream>

namespace quorvane::live {
namespace {

// Makes the demo project the only and current project of the run's preferences.
void seedProject(const Services& services) {
    prefs::SettingsPreferenceStore store(services.dir() + QStringLiteral("/preferences.ini"));
    ASSERT_TRUE(QCoro::waitFor(store.setStringList(QStringLiteral("projects"), {services.project()})));
    ASSERT_TRUE(QCoro::waitFor(store.setString(QStringLiteral("current_project_path"), services.project())));
}

TEST(AccessibilityLive, ScreenReaderSignsInBrowsesSessionsHealthAndLogSettings) {
    QProcess probe;
    probe.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import pyatspi")});
    ASSERT_TRUE(probe.waitForFinished(30000) && probe.exitCode() == 0)
        << "install python3-pyatspi and at-spi2-core (scripts/install-deps.sh): " << probe.readAll().toStdString();
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty());

    VirtualDisplay display;
    Services services(builtPrograms());
    seedProject(services);

    // The walk runs in a session bus of its own, where the accessibility bus is started with this
    // display, beside a keyring of its own for the sign-in.
    QTemporaryDir runtime(QDir::tempPath() + QStringLiteral("/quorvane-a11y-XXXXXX"));
    ASSERT_TRUE(runtime.isValid());
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    auto environment = services.appEnvironment(display.name());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    environment.remove(QStringLiteral("GNOME_KEYRING_CONTROL"));
    // The script's own lines, unbuffered, go to the test's output.
    environment.insert(QStringLiteral("PYTHONUNBUFFERED"), QStringLiteral("1"));

    const QString passwordFile = services.dir() + QStringLiteral("/a11y-password.txt");
    {
        QFile file(passwordFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(services.password().toUtf8());
    }
    QProcess walk;
    walk.setProcessEnvironment(environment);
    walk.setProcessChannelMode(QProcess::MergedChannels);
    walk.start(QStringLiteral("dbus-run-session"),
               {QStringLiteral("--"), QStringLiteral("bash"), QStringLiteral(QUORVANE_SOURCE_DIR "/scripts/with-keyring.sh"),
                QStringLiteral("/usr/bin/python3"), QStringLiteral(QUORVANE_SOURCE_DIR "/tests/e2e/accessibility_walk.py"),
                services.programs().gui, QString::fromLatin1(Services::kEmail), passwordFile});
    ASSERT_TRUE(walk.waitForStarted(10000));
    const bool finished = walk.waitForFinished(240000);
    if (!finished) {
        walk.kill();
        walk.waitForFinished(5000);
    }
    const QString output = QString::fromUtf8(walk.readAll());
    std::cout << output.toStdString() << std::endl;
    ASSERT_TRUE(finished) << "the walk did not finish in time";
    EXPECT_EQ(walk.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(walk.exitCode(), 0) << "see the walk's lines above";
}

// The keyboard-only run: real key presses (xdotool) into the real window; the driver only tells where
// the keyboard focus is.
class KeyboardLive : public LiveAppTest {
protected:
    void beforeStart() override { seedProject(*m_services); }
    void TearDown() override {
        std::cout << "Focus steps:\n" << m_steps.join(QLatin1Char('\n')).toStdString() << std::endl;
        LiveAppTest::TearDown();
    }

    void key(const QString& name) {
        xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), name});
        QThread::msleep(60);
    }
    void type(const QString& text) { xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), text}); }

    // Where the keyboard focus is: "Class\tobjectName\tname".
    QString focus() {
        const auto value = m_app->command(QStringLiteral("focused"));
        return value.value_or(QStringLiteral("(none)"));
    }
    static QString part(const QString& focused, int index) { return focused.section(QLatin1Char('\t'), index, index); }
    bool focusIs(const std::function<bool(const QString&)>& wanted, int timeoutMs = kWait) {
        return pollUntil([&] { return wanted(focus()); }, timeoutMs);
    }
    static std::function<bool(const QString&)> named(const QString& name) {
        return [name](const QString& f) { return part(f, 2) == name; };
    }
    // A tab of the navigation rail (the sessions table bears the name "Sessions" too).
    static std::function<bool(const QString&)> railTab(const QString& name) {
        return [name](const QString& f) { return part(f, 0) == QLatin1String("QAbstractButton") && part(f, 2) == name; };
    }
    static std::function<bool(const QString&)> ofClass(const QString& name) {
        return [name](const QString& f) { return part(f, 0) == name; };
    }

    // Presses `step` (Tab or shift+Tab) until the focus is where `wanted` says, at most `limit` times;
    // every place passed is kept for the report. Not getting there means a trap or a control Tab
    // never reaches.
    bool moveFocusTo(const std::function<bool(const QString&)>& wanted, const QString& what,
                     const QString& step = QStringLiteral("Tab"), int limit = 60) {
        for (int i = 0; i <= limit; ++i) {
            const QString now = focus();
            m_steps << step + QStringLiteral(" -> ") + now;
            if (wanted(now))
                return true;
            key(step);
        }
        ADD_FAILURE() << step.toStdString() << " never reached " << what.toStdString();
        return false;
    }
    // A window manager activates the window below a closed dialog; this display has none.
    void activateMainWindow() {
        ASSERT_TRUE(m_app->command({QStringLiteral("activate"), QStringLiteral("name:mainPage")}));
    }
    bool shows(const QString& selector) { return m_app->command({QStringLiteral("where"), selector}).has_value(); }
    bool waitShows(const QString& selector) { return pollUntil([&] { return shows(selector); }, kWait); }
    bool waitGone(const QString& selector) { return pollUntil([&] { return !shows(selector); }, kWait); }
    int rows(const QString& view) {
        const auto value = m_app->command({QStringLiteral("rows"), view});
        return value ? value->toInt() : -1;
    }

    QStringList m_steps;
};

TEST_F(KeyboardLive, SignInASessionsDetailHealthAndLogSettingsWithTheKeyboardAlone) {
    ASSERT_TRUE(waitShows(QStringLiteral("name:signInPage"))) << m_app->diagnostics().toStdString();
    // The window takes the keyboard; nothing is clicked.
    ASSERT_TRUE(m_app->command({QStringLiteral("focus"), QStringLiteral("name:signInPage")}));

    // Sign in: to "I Have An Account Already", Space; the e-mail field, typing, Tab to the password,
    // typing, Enter.
    ASSERT_TRUE(moveFocusTo(named(QStringLiteral("I Have An Account Already")), QStringLiteral("the sign-in choice")));
    key(QStringLiteral("space"));
    ASSERT_TRUE(waitShows(QStringLiteral("name:password")));
    ASSERT_TRUE(moveFocusTo(named(QStringLiteral("Email")), QStringLiteral("the e-mail field")));
    type(QString::fromLatin1(Services::kEmail));
    key(QStringLiteral("Tab"));
    ASSERT_TRUE(focusIs(named(QStringLiteral("Password")), 5000)) << focus().toStdString();
    type(m_services->password());
    key(QStringLiteral("Return"));

    // The sessions page: Tab reaches the table; the arrows choose a session with log entries or
    // queries; Tab leaves the table for the inspector, whose first entry opens its detail dialog.
    const QString table = QStringLiteral("class:SessionLogTable");
    ASSERT_TRUE(pollUntil([&] { return rows(table) > 0; }, kWait)) << m_app->lastError().toStdString();
    ASSERT_TRUE(moveFocusTo(ofClass(QStringLiteral("SessionLogTable")), QStringLiteral("the sessions table")));
    bool withEntries = false;
    for (int row = 0; row < std::min(rows(table), 20) && !withEntries; ++row) {
        key(row == 0 ? QStringLiteral("space") : QStringLiteral("Down"));
        ASSERT_TRUE(focusIs(ofClass(QStringLiteral("SessionLogTable")), 2000)) << "the arrows left the table";
        QThread::msleep(200);
        withEntries = rows(QStringLiteral("class:TileListView")) > 0;
    }
    ASSERT_TRUE(withEntries) << "no session with log entries or queries";
    ASSERT_TRUE(moveFocusTo(ofClass(QStringLiteral("TileListView")), QStringLiteral("the inspector's entries")));
    key(QStringLiteral("Down"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitShows(QStringLiteral("class:DetailDialogFrame"))) << focus().toStdString();
    // The dialog takes the keyboard: its Done button.
    EXPECT_TRUE(focusIs(named(QStringLiteral("Done")), 5000)) << focus().toStdString();
    key(QStringLiteral("Escape"));
    ASSERT_TRUE(waitGone(QStringLiteral("class:DetailDialogFrame")));
    // The focus comes back where it was (once the window is active again: there is no window
    // manager on this display to do that).
    activateMainWindow();
    EXPECT_TRUE(focusIs(ofClass(QStringLiteral("TileListView")), 5000)) << focus().toStdString();

    // Shift+Tab goes back through the inspector, the table and the filter bar to the rail, a tab
    // list: one Tab stop, the arrows move between its tabs and show their pages.
    ASSERT_TRUE(moveFocusTo(railTab(QStringLiteral("Sessions")), QStringLiteral("the rail"), QStringLiteral("shift+Tab")));
    key(QStringLiteral("Down"));
    ASSERT_TRUE(waitShows(QStringLiteral("name:HealthViewer")));
    EXPECT_TRUE(focusIs(railTab(QStringLiteral("Health")), 5000)) << focus().toStdString();
    // The range: Space opens its menu at the range shown, Down and Enter choose the next.
    ASSERT_TRUE(moveFocusTo(named(QStringLiteral("Time range")), QStringLiteral("the range selector")));
    key(QStringLiteral("space"));
    ASSERT_TRUE(focusIs([](const QString& f) { return part(f, 0) == QLatin1String("QMenu") && part(f, 2) == QLatin1String("Last hour"); },
                        5000))
        << focus().toStdString();
    key(QStringLiteral("Down"));
    ASSERT_TRUE(focusIs(named(QStringLiteral("Last 5 days")), 5000)) << focus().toStdString();
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitShows(QStringLiteral("text:Last 5 days")));
    activateMainWindow();
    EXPECT_TRUE(focusIs(named(QStringLiteral("Time range")), 5000)) << focus().toStdString();
    ASSERT_TRUE(pollUntil([&] { return shows(QStringLiteral("class:HealthTile")); }, kWait));
    // The health-check summary is a Tab stop; Space opens its checks and Escape closes them.
    ASSERT_TRUE(moveFocusTo(
        [](const QString& f) {
            return part(f, 0) == QLatin1String("HealthMetricSummary") &&
                   part(f, 2).endsWith(QLatin1String(" health checks"));
        },
        QStringLiteral("the health-check summary")));
    key(QStringLiteral("space"));
    EXPECT_TRUE(waitShows(QStringLiteral("text:Health checks performed at:")));
    key(QStringLiteral("Escape"));
    EXPECT_TRUE(waitGone(QStringLiteral("text:Health checks performed at:")));

    // Back to the sessions; Log Settings opens with Enter and closes with its Cancel button.
    ASSERT_TRUE(moveFocusTo(railTab(QStringLiteral("Health")), QStringLiteral("the rail"), QStringLiteral("shift+Tab")));
    key(QStringLiteral("Up"));
    ASSERT_TRUE(waitShows(table));
    EXPECT_TRUE(focusIs(railTab(QStringLiteral("Sessions")), 5000)) << focus().toStdString();
    ASSERT_TRUE(moveFocusTo(named(QStringLiteral("Log Settings")), QStringLiteral("the Log Settings button")));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitShows(QStringLiteral("text:Log all sessions")));
    ASSERT_TRUE(moveFocusTo(named(QStringLiteral("Log all sessions")), QStringLiteral("a check box of the dialog")));
    ASSERT_TRUE(moveFocusTo(named(QStringLiteral("Cancel")), QStringLiteral("Cancel")));
    key(QStringLiteral("space"));
    ASSERT_TRUE(waitGone(QStringLiteral("text:Log all sessions")));
    activateMainWindow();
    EXPECT_TRUE(focusIs(named(QStringLiteral("Log Settings")), 5000)) << focus().toStdString();

    // Escape closes the dialog too.
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitShows(QStringLiteral("text:Log all sessions")));
    key(QStringLiteral("Escape"));
    ASSERT_TRUE(waitGone(QStringLiteral("text:Log all sessions")));
}

} // namespace
} // namespace quorvane::live
