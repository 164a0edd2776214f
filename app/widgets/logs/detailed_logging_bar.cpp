#include "app/widgets/logs/detailed_logging_bar.h"

#include "app/business/app_services.h"
#include "app/business/app_state.h"
#include "app/business/config_handler.h"
#include "app/business/kept_session_state.h"
#include "app/business/project.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace quorvane::app {

namespace {

void showNotice(QWidget* anchor, const QString& text) {
    if (!anchor)
        return;
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Detailed Logging"), text, QMessageBox::Ok, anchor);
    box->setObjectName(QStringLiteral("detailedLoggingNotice"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

QString localTime(const serialization::DateTime& time) {
    return QDateTime::fromMSecsSinceEpoch(time.millisecondsSinceEpoch()).toString(QStringLiteral("HH:mm"));
}

} // namespace

void addDetailedLoggingActions(QMenu* menu, QWidget* anchor, cells::Store& store, SessionLogInfoPtr session) {
    if (!session || !session->sessionLogEntry.endpoint || session->sessionLogEntry.endpoint->empty())
        return;
    addDetailedLoggingDurations(menu->addMenu(QStringLiteral("Log This Endpoint in Detail…")), anchor, store,
                                std::move(session));
}

void addDetailedLoggingDurations(QMenu* menu, QWidget* anchor, cells::Store& store, SessionLogInfoPtr session) {
    if (!session || !session->sessionLogEntry.endpoint || session->sessionLogEntry.endpoint->empty())
        return;
    for (const int minutes : {5, 15, 60}) {
        QAction* action = menu->addAction(QStringLiteral("%1 Minutes").arg(minutes));
        QObject::connect(action, &QAction::triggered, anchor, [anchor, &store, session, minutes] {
            [](cells::Store* store, std::string endpoint, std::optional<std::string> method, int minutes,
               QPointer<QWidget> anchor) -> QCoro::Task<void> {
                try {
                    co_await startDetailedLogging(*store, endpoint, method, minutes);
                } catch (const std::exception& e) {
                    showNotice(anchor, QStringLiteral("Detailed logging could not be turned on: ") +
                                           QString::fromUtf8(e.what()));
                }
            }(&store, *session->sessionLogEntry.endpoint, session->sessionLogEntry.method, minutes,
              QPointer<QWidget>(anchor));
        });
    }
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
    setVisible(false);
    m_store.watch(this, detailedLoggingRevisionProvider, [this] { reload(); });
    m_store.watch(this, projectConfigProvider, [this] { reload(); });
    reload();
}

QString DetailedLoggingBar::text() const { return m_text->text(); }

void DetailedLoggingBar::reload() {
    const int generation = ++m_generation;
    const ProjectPtr project = m_store.read(projectProvider);
    if (!project) {
        setVisible(false);
        return;
    }
    const std::string key = projectKey(project->path);
    const std::string runMode = m_store.read(runModeProvider).toStdString();
    const auto preferences = appServices(m_store).preferences;
    const auto now = appServices(m_store).clock->now();
    [](QPointer<DetailedLoggingBar> self, std::shared_ptr<prefs::PreferenceStore> preferences, std::string key,
       std::string runMode, serialization::DateTime now, int generation) -> QCoro::Task<void> {
        const auto pending = co_await pendingDetailedLogging(*preferences);
        if (!self || generation != self->m_generation)
            co_return;
        QStringList lines;
        for (const auto& restore : pending) {
            if (restore.project != key || restore.runMode != runMode)
                continue;
            if (restore.endTime.microsecondsSinceEpoch() > now.microsecondsSinceEpoch())
                lines << QStringLiteral("Detailed logging for %1 until %2").arg(restore.name(), localTime(restore.endTime));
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
    m_stop->setEnabled(false);
    [](QPointer<DetailedLoggingBar> self, cells::Store* store) -> QCoro::Task<void> {
        QStringList failed;
        try {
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
        self->reload();
        if (!failed.isEmpty())
            showNotice(self, failed.join(u'\n'));
    }(QPointer<DetailedLoggingBar>(this), &m_store);
}

} // namespace quorvane::app
