/*
 * Starts detailed logging from a session's menu and shows, in a bar, what is pending for the
 * selected project and run mode. The bar reads the stored preferences again on a timer, when the
 * watched providers change and after a stop, and hides itself when nothing matches. Starting,
 * reading and stopping run as coroutines that nobody waits for, so they hold widgets through
 * guarded pointers, and starting and stopping report their failures in a notice.
 */
#include "app/widgets/logs/detailed_logging_bar.h"

#include "app/business/app_services.h"
#include "app/business/app_state.h"
#include "app/business/config_handler.h"
#include "app/business/kept_session_state.h"
#include "app/business/project.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace quorvane::app {

namespace {

constexpr int kPollIntervalMs = 3000;

// Does nothing without an anchor, so a coroutine can pass a widget that may have gone meanwhile.
// The box does not block: it is shown, the call returns, and closing the box deletes it.
void showNotice(QWidget* anchor, const QString& text) {
    if (!anchor)
        return;
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Detailed Logging"), text, QMessageBox::Ok, anchor);
    box->setObjectName(QStringLiteral("detailedLoggingNotice"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

} // namespace

namespace {

// The durations ("5 Minutes", "15 Minutes", "60 Minutes") that log `endpoint` (or its `method`).
void addDurations(QMenu* menu, QWidget* anchor, cells::Store& store, const std::string& endpoint,
                  const std::optional<std::string>& method) {
    for (const int minutes : {5, 15, 60}) {
        QAction* action = menu->addAction(QStringLiteral("%1 Minutes").arg(minutes));
        // Endpoint and method are copied because the action fires after this function has
        // returned, while the store is held by reference and must still exist then. With the
        // anchor as context, the connection ends when the anchor is destroyed.
        QObject::connect(action, &QAction::triggered, anchor, [anchor, &store, endpoint, method, minutes] {
            // The inner lambda captures nothing and takes everything as parameters: a coroutine
            // keeps its parameters across a wait, but captures would die with the closure at the
            // end of this call.
            [](cells::Store* store, std::string endpoint, std::optional<std::string> method, int minutes,
               QPointer<QWidget> anchor) -> QCoro::Task<void> {
                // The task is discarded, so an exception has to be caught in here for the user to
                // hear of it.
                try {
                    co_await startDetailedLogging(*store, endpoint, method, minutes);
                } catch (const std::exception& e) {
                    showNotice(anchor, QStringLiteral("Detailed logging could not be turned on: ") +
                                           QString::fromUtf8(e.what()));
                }
            }(&store, endpoint, method, minutes, QPointer<QWidget>(anchor));
        });
    }
}

// A name as a menu shows it: an ampersand is not a shortcut marker.
QString menuText(const std::string& name) {
    // "a&b" becomes "a&&b", which the menu displays as "a&b".
    return QString::fromStdString(name).replace(u'&', QStringLiteral("&&"));
}

} // namespace

void addDetailedLoggingActions(QMenu* menu, QWidget* anchor, cells::Store& store, SessionLogInfoPtr session) {
    if (!session || !session->sessionLogEntry.endpoint || session->sessionLogEntry.endpoint->empty())
        return;
    const std::string endpoint = *session->sessionLogEntry.endpoint;
    std::optional<std::string> method = session->sessionLogEntry.method;
    // An empty method counts as none; otherwise the name would end in a bare dot and the second
    // submenu would appear for the same endpoint.
    if (method && method->empty())
        method.reset();
    const std::string name = method ? endpoint + "." + *method : endpoint;
    addDurations(menu->addMenu(QStringLiteral("Log %1 in Detail…").arg(menuText(name))), anchor, store, endpoint,
                 method);
    // Without a method the first submenu already covers the whole endpoint.
    if (method)
        addDurations(menu->addMenu(QStringLiteral("Log All of %1 in Detail…").arg(menuText(endpoint))), anchor,
                     store, endpoint, std::nullopt);
}

DetailedLoggingBar::DetailedLoggingBar(cells::Store& store, QWidget* parent) : QFrame(parent), m_store(store) {
    setObjectName(QStringLiteral("detailedLoggingBar"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);
    m_text = new QLabel(this);
    m_text->setWordWrap(true);
    m_stop = new QPushButton(QStringLiteral("Stop Now"), this);
    layout->addWidget(m_text, 1);
    layout->addWidget(m_stop);
    connect(m_stop, &QPushButton::clicked, this, &DetailedLoggingBar::stopNow);
    // Stays hidden until a reload finds something to show.
    setVisible(false);
    // The command-line tool writes the same preferences: what it starts or ends shows within seconds.
    m_poll = new QTimer(this);
    m_poll->setInterval(kPollIntervalMs);
    connect(m_poll, &QTimer::timeout, this, &DetailedLoggingBar::reload);
    m_poll->start();
    // Brings a change to the bar at once instead of at the next poll.
    m_store.watch(this, detailedLoggingRevisionProvider, [this] { reload(); });
    m_store.watch(this, projectConfigProvider, [this] { reload(); });
    reload();
}

QString DetailedLoggingBar::text() const { return m_text->text(); }

void DetailedLoggingBar::reload() {
    // Each call outdates the reads still under way. If read 4 is waiting when read 5 starts, read
    // 4 finds 5 in m_generation and drops its result. Counting before the project check also stops
    // an old read from showing the bar again after the project is gone.
    const int generation = ++m_generation;
    const ProjectPtr project = m_store.read(projectProvider);
    if (!project) {
        setVisible(false);
        return;
    }
    const std::string key = projectKey(project->path);
    const std::string runMode = m_store.read(runModeProvider).toStdString();
    // Passed on as a shared pointer, so the preference store stays alive while the coroutine
    // waits.
    const auto preferences = appServices(m_store).preferences;
    const auto now = appServices(m_store).clock->now();
    [](QPointer<DetailedLoggingBar> self, std::shared_ptr<prefs::PreferenceStore> preferences, std::string key,
       std::string runMode, serialization::DateTime now, int generation) -> QCoro::Task<void> {
        const auto pending = co_await pendingDetailedLogging(*preferences);
        // The bar may have been destroyed during the wait, so the pointer is tested before the
        // generation is read through it.
        if (!self || generation != self->m_generation)
            co_return;
        QStringList lines;
        for (const auto& restore : pending) {
            if (restore.project != key || restore.runMode != runMode)
                continue;
            // The time was taken before the read. An end time equal to it already counts as ended.
            if (restore.endTime.microsecondsSinceEpoch() > now.microsecondsSinceEpoch())
                lines << QStringLiteral("Detailed logging for %1 until %2").arg(restore.name(), detailedLoggingEndText(restore.endTime));
            else
                lines << QStringLiteral("Detailed logging for %1 ended, but its settings are not restored yet; "
                                        "trying again")
                             .arg(restore.name());
        }
        self->m_text->setText(lines.join(u'\n'));
        self->setVisible(!lines.isEmpty());
    }(QPointer<DetailedLoggingBar>(this), preferences, key, runMode, now, generation);
}

void DetailedLoggingBar::stopNow() {
    // Keeps a second click from starting another stop while one runs; the coroutine enables the
    // button again after success and failure alike.
    m_stop->setEnabled(false);
    [](QPointer<DetailedLoggingBar> self, cells::Store* store) -> QCoro::Task<void> {
        QStringList failed;
        try {
            // Collects the messages of all attempts, so one failure does not hide the others. An
            // attempt without an outcome gives its error, and settings changed meanwhile are
            // reported too.
            for (const auto& attempt : co_await restoreDueDetailedLogging(*store, true))
                if (!attempt.outcome)
                    failed << attempt.error;
                else if (attempt.outcome->kind == DetailedLoggingOutcome::ChangedMeanwhile)
                    failed << attempt.outcome->message;
        } catch (const std::exception& e) {
            failed << QStringLiteral("Detailed logging could not be turned off: ") + QString::fromUtf8(e.what());
        }
        if (!self)
            co_return;
        self->m_stop->setEnabled(true);
        // Refreshes the bar whether or not the stop worked, so anything still pending stays
        // listed.
        self->reload();
        if (!failed.isEmpty())
            showNotice(self, failed.join(u'\n'));
    }(QPointer<DetailedLoggingBar>(this), &m_store);
}

} // namespace quorvane::app
