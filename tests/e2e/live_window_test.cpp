// The real application in a real X window (Xvfb), against the local account service and the
// development insights server with simulated traffic. Mouse and keyboard input are real X events
// (xdotool); the application's --automation commands only tell where things are and what they show.
// When a step fails, pictures of the screen are kept and their folder printed.

#include "live_test.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QStandardPaths>

#include <iostream>

namespace quorvane::live {
namespace {

class LiveWindowTest : public LiveAppTest {
protected:
    void beforeStart() override {
        m_artifacts = QDir::tempPath() + QStringLiteral("/quorvane-e2e-") + QFileInfo(m_services->dir()).fileName();
    }
    void onFailure() override {
        shot(QStringLiteral("failure"));
        std::cerr << "Screenshots of the failed run are in " << m_artifacts.toStdString() << std::endl;
    }
    void TearDown() override {
        LiveAppTest::TearDown();
        if (!HasFailure() && !m_artifacts.isEmpty())
            QDir(m_artifacts).removeRecursively();
    }

    // A picture of the screen, kept when the test fails (the folder is removed after a pass).
    void shot(const QString& name) {
        QDir().mkpath(m_artifacts);
        m_app->command({QStringLiteral("shot"), m_artifacts + QLatin1Char('/') + QString::number(++m_shots) +
                                                    QLatin1Char('-') + name + QStringLiteral(".png")});
    }

    // Waits until a command answers "ok" and returns its value.
    std::optional<QString> waitFor(std::initializer_list<QString> words, int timeoutMs = kWait) {
        std::optional<QString> value;
        pollUntil([&] { return (value = m_app->command(words)).has_value(); }, timeoutMs);
        return value;
    }
    bool waitForValue(std::initializer_list<QString> words, const std::function<bool(const QString&)>& good,
                      int timeoutMs = kWait) {
        return pollUntil(
            [&] {
                const auto value = m_app->command(words);
                return value && good(*value);
            },
            timeoutMs);
    }
    bool visible(const QString& selector) { return m_app->command({QStringLiteral("where"), selector}).has_value(); }
    bool gone(const QString& selector) {
        return pollUntil([&] { return !visible(selector); }, kWait);
    }

    // Moves the pointer to a point the application named and clicks there.
    void clickAt(const QString& point) {
        const QStringList xy = point.split(QLatin1Char(' '));
        ASSERT_EQ(xy.size(), 2) << point.toStdString();
        xdotool({QStringLiteral("mousemove"), xy[0], xy[1], QStringLiteral("click"),
                 QStringLiteral("1")});
    }
    void click(const QString& selector) {
        const auto where = waitFor({QStringLiteral("where"), selector});
        ASSERT_TRUE(where) << "not shown: " << selector.toStdString() << " (" << m_app->lastError().toStdString() << ")";
        clickAt(*where);
    }
    void clickRow(const QString& view, int row) {
        const auto where = waitFor({QStringLiteral("row"), view, QString::number(row)});
        ASSERT_TRUE(where) << view.toStdString() << " row " << row << ": " << m_app->lastError().toStdString();
        clickAt(*where);
    }
    // Clicks into a field, selects what it holds and types over it.
    void typeInto(const QString& selector, const QString& text) {
        click(selector);
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("2"), text});
        ASSERT_TRUE(waitForValue({QStringLiteral("text"), selector}, [&](const QString& v) { return v == text; }, 10000))
            << selector.toStdString() << " shows " << m_app->command({QStringLiteral("text"), selector}).value_or(QString()).toStdString();
    }
    void key(const QString& name) { xdotool({QStringLiteral("key"), name}); }

    int rows(const QString& view) {
        const auto value = m_app->command({QStringLiteral("rows"), view});
        return value ? value->toInt() : -1;
    }
    // The latest start time among the sessions the table shows (its Time column), or an invalid time.
    QDateTime latestStart(const QString& table) {
        QDateTime latest;
        for (int row = 0, count = rows(table); row < count; ++row) {
            const QString text =
                m_app->command({QStringLiteral("cell"), table, QString::number(row), QStringLiteral("6")}).value_or(QString());
            const QDateTime start = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            EXPECT_TRUE(start.isValid()) << "row " << row << " time " << text.toStdString();
            if (start.isValid() && (!latest.isValid() || start > latest))
                latest = start;
        }
        return latest;
    }
    // Whether the table shows a session that began after `moment`.
    bool showsSessionBegunAfter(const QString& table, const QDateTime& moment) {
        const QDateTime latest = latestStart(table);
        return latest.isValid() && latest > moment;
    }
    // Sets a check box of the open dialog to `on` by clicking it when it differs.
    void setChecked(const QString& text, bool on) {
        const QString selector = QStringLiteral("text:") + text;
        const auto state = waitFor({QStringLiteral("checked"), selector});
        ASSERT_TRUE(state) << text.toStdString();
        if ((*state == QLatin1String("1")) != on)
            click(selector);
        ASSERT_TRUE(waitForValue({QStringLiteral("checked"), selector},
                                 [&](const QString& v) { return (v == QLatin1String("1")) == on; }, 10000))
            << text.toStdString();
    }
    void openLogSettings() {
        click(QStringLiteral("text:Log Settings"));
        // The settings are loaded from the server before the check boxes show.
        ASSERT_TRUE(waitFor({QStringLiteral("where"), QStringLiteral("text:Log all sessions")}));
    }

    QString m_artifacts;
    int m_shots = 0;
};

// The program carries its own fonts: a copy of one installed on this machine must not hide their absence.
TEST(LiveProgramTest, CarriesItsEmbeddedFonts) {
    if (const std::string why = privateKeyringMissing(); !why.empty())
        GTEST_SKIP() << why;
    Services services(builtPrograms());
    DrivenApp app(services.programs().gui, QStringList{}, services.appEnvironment(QString()));
    EXPECT_EQ(app.command({QStringLiteral("resources"), QStringLiteral(":/fonts")}),
              QStringLiteral("JetBrainsMono-LICENSE.txt JetBrainsMono-Regular.ttf MaterialIcons-LICENSE.txt "
                             "MaterialIcons-Regular.ttf"))
        << app.lastError().toStdString();
    EXPECT_FALSE(app.diagnostics().contains(QLatin1String("Could not load the embedded font"))) << app.diagnostics().toStdString();
    app.command(QStringLiteral("quit"));
}

TEST_F(LiveWindowTest, SignInAddTheDemoProjectBrowseAndChangeTheLogSettings) {
    const QString sessionTable = QStringLiteral("class:SessionLogTable");

    // Sign in with the demo account.
    ASSERT_TRUE(waitFor({QStringLiteral("where"), QStringLiteral("name:signInPage")})) << m_app->diagnostics().toStdString();
    shot(QStringLiteral("sign-in"));
    click(QStringLiteral("text:I Have An Account Already"));
    typeInto(QStringLiteral("name:email"), QString::fromLatin1(Services::kEmail));
    typeInto(QStringLiteral("name:password"), m_services->password());
    key(QStringLiteral("Return"));

    // Without a current project the project manager opens; add the demo project through the folder
    // dialog and select it.
    ASSERT_TRUE(waitFor({QStringLiteral("where"), QStringLiteral("name:projectManagerDialog")}))
        << "no project manager after signing in: " << m_app->lastError().toStdString();
    click(QStringLiteral("text:Add Project"));
    ASSERT_TRUE(waitFor({QStringLiteral("where"), QStringLiteral("class:QFileDialog")}));
    // The folder dialog completes and reselects while one types a path: set it whole, then confirm.
    click(QStringLiteral("name:fileNameEdit"));
    ASSERT_TRUE(m_app->command({QStringLiteral("set-text"), QStringLiteral("name:fileNameEdit"), m_services->project()}));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(gone(QStringLiteral("class:QFileDialog")));
    ASSERT_TRUE(waitForValue({QStringLiteral("rows"), QStringLiteral("name:projectList")},
                             [](const QString& v) { return v == QLatin1String("1"); }));
    shot(QStringLiteral("project-manager"));
    click(QStringLiteral("text:Select"));
    ASSERT_TRUE(gone(QStringLiteral("name:projectManagerDialog")));
    ASSERT_TRUE(waitForValue({QStringLiteral("text"), QStringLiteral("name:projectName")},
                             [](const QString& v) { return v.contains(QLatin1String("demo")); }));

    // The sessions page: open sessions until one has log entries or queries, and open the first
    // entry's detail dialog.
    ASSERT_TRUE(pollUntil([&] { return rows(sessionTable) > 0; }, kWait)) << m_app->lastError().toStdString();
    bool opened = false;
    for (int row = 0; row < std::min(rows(sessionTable), 20) && !opened; ++row) {
        clickRow(sessionTable, row);
        // The inspector's lists: log entries, then queries.
        for (const QString& list : {QStringLiteral("class:TileListView"), QStringLiteral("class:TileListView#1")}) {
            if (!pollUntil([&] { return rows(list) >= 0; }, 2000) || rows(list) <= 0)
                continue;
            clickRow(list, 0);
            opened = waitFor({QStringLiteral("where"), QStringLiteral("class:DetailDialogFrame")}, 10000).has_value();
            break;
        }
    }
    ASSERT_TRUE(opened) << "no session with a log entry or a query opened a detail dialog";
    shot(QStringLiteral("detail-dialog"));
    key(QStringLiteral("Escape"));
    ASSERT_TRUE(gone(QStringLiteral("class:DetailDialogFrame")));

    // Health, then another range.
    click(QStringLiteral("text:Health"));
    ASSERT_TRUE(waitFor({QStringLiteral("where"), QStringLiteral("name:HealthViewer")}));
    click(QStringLiteral("text:Time range"));
    const auto item = waitFor({QStringLiteral("menu-item"), QStringLiteral("Last 5 days")});
    ASSERT_TRUE(item) << m_app->lastError().toStdString();
    clickAt(*item);
    ASSERT_TRUE(waitFor({QStringLiteral("where"), QStringLiteral("text:Last 5 days")}));
    ASSERT_TRUE(waitFor({QStringLiteral("where"), QStringLiteral("class:HealthTile")}))
        << "the health of the last 5 days did not show";
    shot(QStringLiteral("health-5-days"));

    // Back to the sessions: stop logging sessions and clear the log; no session begun after the change
    // shows while traffic goes on (a stream opened before may go on being written); log every
    // session again and new ones appear.
    click(QStringLiteral("text:Sessions"));
    ASSERT_TRUE(waitFor({QStringLiteral("where"), sessionTable}));
    openLogSettings();
    setChecked(QStringLiteral("Log all sessions"), false);
    setChecked(QStringLiteral("Log failed sessions"), false);
    setChecked(QStringLiteral("Log slow sessions"), false);
    setChecked(QStringLiteral("Continuous stream logging"), false);
    shot(QStringLiteral("log-settings"));
    click(QStringLiteral("text:Save"));
    ASSERT_TRUE(gone(QStringLiteral("text:Log all sessions")));
    // The table shows whole seconds; a call the server made in the second of the change may still
    // have been logged.
    const QDateTime loggingOff = QDateTime::currentDateTime().addSecs(1);

    openLogSettings();
    // The saved settings come back from the server.
    for (const QString& box : {QStringLiteral("Log all sessions"), QStringLiteral("Log failed sessions"),
                               QStringLiteral("Log slow sessions"), QStringLiteral("Continuous stream logging")})
        EXPECT_EQ(m_app->command({QStringLiteral("checked"), QStringLiteral("text:") + box}), QStringLiteral("0"))
            << box.toStdString();
    click(QStringLiteral("text:Clear Logs"));
    ASSERT_TRUE(waitFor({QStringLiteral("where"), QStringLiteral("text:Are you sure you want to clear all logs?")}));
    click(QStringLiteral("text:Clear"));
    ASSERT_TRUE(gone(QStringLiteral("text:Are you sure you want to clear all logs?")));
    click(QStringLiteral("text:Cancel"));
    ASSERT_TRUE(gone(QStringLiteral("text:Log all sessions")));
    // Only the streams still open (no duration yet) may show again.
    auto onlyOpenSessions = [&] {
        for (int row = 0, count = rows(sessionTable); row < count; ++row)
            if (!m_app->command({QStringLiteral("cell"), sessionTable, QString::number(row), QStringLiteral("4")})
                     .value_or(QStringLiteral("?"))
                     .isEmpty())
                return false;
        return true;
    };
    ASSERT_TRUE(pollUntil(onlyOpenSessions, kWait)) << rows(sessionTable) << " rows after clearing";
    // The simulated server makes a call every few seconds: watch the page through a few of them.
    for (int second = 0; second < 8; ++second) {
        click(QStringLiteral("text:Refresh"));
        QThread::msleep(1000);
        ASSERT_FALSE(showsSessionBegunAfter(sessionTable, loggingOff)) << "a session was logged with session logging off";
    }

    openLogSettings();
    setChecked(QStringLiteral("Log all sessions"), true);
    click(QStringLiteral("text:Save"));
    ASSERT_TRUE(gone(QStringLiteral("text:Log all sessions")));
    const QDateTime loggingOn = QDateTime::currentDateTime().addSecs(-2);
    ASSERT_TRUE(pollUntil(
        [&] {
            click(QStringLiteral("text:Refresh"));
            return pollUntil([&] { return showsSessionBegunAfter(sessionTable, loggingOn); }, 2000);
        },
        90000))
        << "no new session appeared after logging every session again";
    shot(QStringLiteral("sessions-after"));
}

} // namespace
} // namespace quorvane::live
