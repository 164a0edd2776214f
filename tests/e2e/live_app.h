#pragma once

// The pieces of a live run of the application: a child process that announces itself with a line, a
// virtual X display, the two local services around a demo project, and the application itself
// driven through its --automation commands (quorvane-gui-automation, the installed program's build with
// the remote control). The end-to-end test and the start-up benchmark share it.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QString>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace quorvane::live {

inline std::runtime_error failure(const QString& message) { return std::runtime_error(message.toStdString()); }

// Why a test that starts the real program, which signs in and keeps its key, cannot run here, or
// empty: only against a keyring of its own (scripts/with-keyring.sh), never the user's.
inline std::string privateKeyringMissing() {
    if (qEnvironmentVariableIsEmpty("QUORVANE_PRIVATE_KEYRING"))
        return "needs a session bus with a keyring of its own (dbus-run-session -- bash scripts/with-keyring.sh ...)";
    return {};
}

inline bool hasXdotool() { return !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(); }

// Polls `done` every 50 ms until it holds or `timeoutMs` passed; returns whether it holds.
inline bool pollUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

// A child process whose standard output and error are collected; stopped (TERM, then KILL) when
// the object goes.
class Child {
public:
    Child(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
          QProcess::ProcessChannelMode channels = QProcess::MergedChannels) {
        m_process.setProgram(program);
        m_process.setArguments(arguments);
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(channels);
        m_process.start();
        if (!m_process.waitForStarted(10000))
            throw failure(QStringLiteral("Cannot start ") + program + QStringLiteral(": ") + m_process.errorString());
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { stop(); }

    void stop() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    bool running() const { return m_process.state() == QProcess::Running; }
    QProcess& process() { return m_process; }

    // Everything the process wrote so far.
    QString output() {
        m_output += m_process.readAllStandardOutput();
        return QString::fromUtf8(m_output);
    }
    // Waits for a line matching `pattern` and returns its first capture (or the whole match).
    QString waitForLine(const QRegularExpression& pattern, int timeoutMs) {
        QDeadlineTimer deadline(timeoutMs);
        while (true) {
            const auto match = pattern.match(output());
            if (match.hasMatch())
                return match.lastCapturedIndex() >= 1 ? match.captured(1) : match.captured(0);
            if (!running())
                throw failure(m_process.program() + QStringLiteral(" ended early:\n") + output());
            if (deadline.hasExpired())
                throw failure(QStringLiteral("No line matching ") + pattern.pattern() + QStringLiteral(" from ") +
                              m_process.program() + QStringLiteral(":\n") + output());
            m_process.waitForReadyRead(100);
        }
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

// A virtual X display on a free display number.
class VirtualDisplay {
public:
    explicit VirtualDisplay(const QString& size = QStringLiteral("1400x900x24")) {
        for (int attempt = 0; attempt < 20 && !m_server; ++attempt) {
            const int number = 100 + static_cast<int>(QRandomGenerator::global()->bounded(800));
            if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
                continue;
            auto server = std::make_unique<Child>(
                QStringLiteral("Xvfb"),
                QStringList{QStringLiteral(":%1").arg(number), QStringLiteral("-screen"), QStringLiteral("0"), size,
                            QStringLiteral("-nolisten"), QStringLiteral("tcp")},
                QProcessEnvironment::systemEnvironment());
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
            if (pollUntil([&] { return QFile::exists(socket) || !server->running(); }, 10000) && server->running()) {
                m_server = std::move(server);
                m_name = QStringLiteral(":%1").arg(number);
            }
        }
        if (!m_server)
            throw failure(QStringLiteral("Could not start Xvfb (install the xvfb package)"));
    }
    const QString& name() const { return m_name; }

private:
    std::unique_ptr<Child> m_server;
    QString m_name;
};

// Paths of the programs, given by the build.
struct Programs {
    QString gui; // the application with --automation
    QString cli, insightsServer, accountServer;
};

#ifdef QUORVANE_GUI_PATH
// The programs this build made (their paths come from the test target's definitions).
inline Programs builtPrograms() {
    return {QStringLiteral(QUORVANE_GUI_PATH), QStringLiteral(QUORVANE_CLI_PATH),
            QStringLiteral(QUORVANE_INSIGHTS_SERVER_PATH), QStringLiteral(QUORVANE_ACCOUNT_SERVER_PATH)};
}
#endif

// How long a step of a live test may take before it counts as failed.
inline constexpr int kWait = 30000;

// The demo project and the two local services on loopback, in a scratch folder.
class Services {
public:
    static constexpr const char* kEmail = "demo@example.com";
    static constexpr const char* kPassword = "demo-password-1"; // the scratch demo account's own

    explicit Services(const Programs& programs) : m_programs(programs) {
        if (!m_dir.isValid())
            throw failure(QStringLiteral("No scratch folder"));
        const QString root = m_dir.path();
        QProcess create;
        create.start(programs.cli, {QStringLiteral("demo-project"), root});
        if (!create.waitForFinished(60000) || create.exitCode() != 0)
            throw failure(QStringLiteral("demo-project failed: ") + QString::fromUtf8(create.readAll()));
        m_project = root + QStringLiteral("/demo_server");

        m_passwordFile = root + QStringLiteral("/account-password.txt");
        QFile password(m_passwordFile);
        if (!password.open(QIODevice::WriteOnly) || password.write(QByteArray(kPassword) + '\n') < 0)
            throw failure(QStringLiteral("Cannot write ") + m_passwordFile);
        password.close();

        const auto environment = QProcessEnvironment::systemEnvironment();
        m_insights = std::make_unique<Child>(programs.insightsServer,
                                             QStringList{QStringLiteral("--project"), m_project, QStringLiteral("--simulate")},
                                             environment);
        m_insights->waitForLine(QRegularExpression(QStringLiteral("listening on")), 60000);
        m_account = std::make_unique<Child>(
            programs.accountServer,
            QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--db"), root + QStringLiteral("/accounts.db"),
                        QStringLiteral("--outbox"), root + QStringLiteral("/outbox"), QStringLiteral("--demo-account"),
                        QString::fromLatin1(kEmail), QStringLiteral("--demo-password-file"), m_passwordFile},
            environment);
        m_accountUrl = m_account->waitForLine(
            QRegularExpression(QStringLiteral("Account service listening on (\\S+)")), 60000);
    }

    QString dir() const { return m_dir.path(); }
    const QString& project() const { return m_project; }
    const QString& accountUrl() const { return m_accountUrl; }
    QString password() const { return QString::fromLatin1(kPassword); }
    const Programs& programs() const { return m_programs; }

    // The environment of an application run in this scope: its own preference file and credential
    // service name, the local account service, the display.
    QProcessEnvironment appEnvironment(const QString& display) const {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QUORVANE_PREFERENCES_FILE"), m_dir.path() + QStringLiteral("/preferences.ini"));
        environment.insert(QStringLiteral("QUORVANE_CREDENTIAL_SERVICE"),
                           QStringLiteral("Quorvane Insights live ") + QFileInfo(m_dir.path()).fileName());
        environment.insert(QStringLiteral("QUORVANE_ACCOUNT_SERVICE_URL"), m_accountUrl);
        environment.remove(QStringLiteral("QT_QPA_PLATFORMTHEME"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        if (display.isEmpty()) {
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        } else {
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            environment.insert(QStringLiteral("DISPLAY"), display);
        }
        return environment;
    }

private:
    Programs m_programs;
    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/quorvane-live-XXXXXX")};
    QString m_project, m_passwordFile, m_accountUrl;
    std::unique_ptr<Child> m_insights, m_account;
};

// The application with --automation: commands go to its standard input, answers come back one line
// each on its standard output behind a prefix, among the application's own lines, which are kept.
class DrivenApp {
public:
    DrivenApp(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
        : m_child(program, QStringList{QStringLiteral("--automation")} + arguments, environment,
                  QProcess::SeparateChannels) {
        m_child.process().setReadChannel(QProcess::StandardOutput);
        if (!pollUntil([&] { return command(QStringLiteral("ping")).has_value(); }, 60000))
            throw failure(QStringLiteral("The application does not answer:\n") + diagnostics());
    }

    // Sends one command (words joined by tabs); the answer's value when it is "ok", else nothing.
    std::optional<QString> command(const QString& line) {
        m_lastError.clear();
        if (!m_child.running())
            throw failure(QStringLiteral("The application ended:\n") + diagnostics());
        m_child.process().write(line.toUtf8() + '\n');
        m_child.process().waitForBytesWritten(5000);
        QDeadlineTimer deadline(30000);
        QString answer;
        while (true) {
            while (!m_child.process().canReadLine()) {
                if (!m_child.running())
                    throw failure(QStringLiteral("The application ended:\n") + diagnostics());
                if (deadline.hasExpired())
                    throw failure(QStringLiteral("No answer to ") + line);
                m_child.process().waitForReadyRead(100);
            }
            // The application's own output lines are skipped; answers carry the driver's prefix.
            const QString read = QString::fromUtf8(m_child.process().readLine()).chopped(1);
            if (read.startsWith(QLatin1String("driver: "))) {
                answer = read.mid(8);
                break;
            }
            m_console += read + QLatin1Char('\n');
        }
        if (answer == QLatin1String("ok"))
            return QString();
        if (answer.startsWith(QLatin1String("ok ")))
            return answer.mid(3);
        m_lastError = answer;
        return std::nullopt;
    }
    std::optional<QString> command(std::initializer_list<QString> words) {
        return command(QStringList(words).join(QLatin1Char('\t')));
    }
    const QString& lastError() const { return m_lastError; }

    // The application's own output so far (standard output, then standard error).
    QString diagnostics() {
        m_errors += m_child.process().readAllStandardError();
        return m_console.right(5000) + QString::fromUtf8(m_errors.right(20000));
    }
    Child& child() { return m_child; }

private:
    Child m_child;
    QByteArray m_errors;
    QString m_console;
    QString m_lastError;
};

} // namespace quorvane::live
