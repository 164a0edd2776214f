#include "app/widgets/logs/failure_notifier.h"

#include "app/business/app_services.h"
#include "app/business/live_tail.h"
#include "app/models/session_log_table_model.h"

#include <QWidget>

#include <algorithm>
#include <stdexcept>

namespace quorvane::app {

ServiceNotifications::ServiceNotifications(cells::Store& store, QWidget* page) : m_store(store), m_page(page) {}

void ServiceNotifications::show(const QString& title, const QString& text) {
    const auto& service = appServices(m_store).notifications;
    if (!service)
        throw std::logic_error("The application's services have no notification service");
    QPointer<ServiceNotifications> self(this);
    service->notify(m_page ? m_page->window() : nullptr, title, text, [self] {
        if (self)
            emit self->clicked();
    });
}

FailureNotifier::FailureNotifier(cells::Store& store, QWidget* page) : QObject(page), m_store(store), m_page(page) {
    setNotifications(new ServiceNotifications(store, page));
    m_store.watch(this, liveTailProvider, [this] { liveChanged(); });
    // The preference stays loaded, so that it is at hand at every tick.
    m_store.watch(this, notifyOfProvider, [] {});
    liveChanged();
}

void FailureNotifier::setNotifications(DesktopNotifications* notifications) {
    delete m_notifications;
    m_notifications = notifications;
    m_notifications->setParent(this);
    connect(m_notifications, &DesktopNotifications::clicked, this, &FailureNotifier::activate);
}

void FailureNotifier::liveChanged() {
    if (!m_store.read(liveTailProvider)) {
        m_watch.stop();
        return;
    }
    if (m_watch.running())
        return;
    // What is listed when the live view starts never counts as new.
    restart();
}

void FailureNotifier::follow(const SessionLogTableModel* model) {
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    if (!model)
        return;
    connect(model, &SessionLogTableModel::answerMerged, this, &FailureNotifier::answerMerged);
    // Another project, run mode or the kept view: what it lists is old.
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        if (m_watch.running())
            restart();
    });
    if (m_watch.running())
        restart();
}

void FailureNotifier::restart() {
    m_filter = m_store.read(sessionLogFilterProvider);
    QList<SessionLogInfoPtr> shown;
    if (m_model)
        shown = QList<SessionLogInfoPtr>(m_model->sessions().begin(), m_model->sessions().end());
    m_watch.restart(shown);
}

void FailureNotifier::answerMerged(const QList<SessionLogInfoPtr>& arrived, const QList<SessionLogInfoPtr>& updated) {
    if (!m_watch.running())
        return;
    // The answer of another filter lists sessions that were merely filtered out before.
    if (m_store.read(sessionLogFilterProvider) != m_filter) {
        restart();
        return;
    }
    QList<SessionLogInfoPtr> sessions = arrived + updated;
    // Newest first, as the server lists them.
    std::stable_sort(sessions.begin(), sessions.end(), [](const SessionLogInfoPtr& a, const SessionLogInfoPtr& b) {
        return a->sessionLogEntry.id.value_or(0) > b->sessionLogEntry.id.value_or(0);
    });
    const NotifyOf* chosen = m_store.read(notifyOfProvider).valueOrNull();
    const auto notice = m_watch.update(sessions, chosen ? *chosen : NotifyOf::failed);
    // Sessions that arrive while the window is active are seen there, not announced.
    if (!notice || m_page->window()->isActiveWindow())
        return;
    m_newest = notice->newest;
    m_notifications->show(QStringLiteral("Quorvane Insights"), notice->text);
}

void FailureNotifier::activate() {
    QWidget* window = m_page->window();
    window->showNormal();
    window->raise();
    window->activateWindow();
    if (m_newest)
        m_store.set(selectedLogEntryProvider, m_newest);
}

} // namespace quorvane::app
