#include "app/widgets/logs/failure_notifier.h"

#include "app/business/app_services.h"
#include "app/business/live_tail.h"

#include <QWidget>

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
    const auto& state = m_store.read(sessionLogProvider);
    m_watch.start(state.hasData() ? state.value() : nullptr);
}

void FailureNotifier::listShown(const SessionLogList& list) {
    const NotifyOf* chosen = m_store.read(notifyOfProvider).valueOrNull();
    const auto notice = m_watch.update(list, chosen ? *chosen : NotifyOf::failed);
    // Sessions that arrive while the window is active are seen there, not announced.
    if (!notice || m_page->window()->isActiveWindow())
        return;
    m_newest = notice->newest;
    m_notifications->show(QStringLiteral("Quorvane Insights"), notice->text);
}

void FailureNotifier::listReloaded(const SessionLogList& list) {
    if (m_watch.running())
        m_watch.start(list);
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
