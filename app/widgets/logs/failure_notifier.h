#pragma once

// Desktop notifications of new failures while the live view runs. When a live tick brings sessions
// that failed (or were slow, as the "Notify me of" preference says) and the window is not the active
// one, one notification names them (see app/business/failure_notices.h). Clicking it brings the
// window forward with the newest of those sessions selected.
//
// The notifications go through the application's NotificationService (app_services.h): the system
// tray, else the desktop's notification service, else a notice in the window the next time it is
// seen; how is the platform layer's business.

#include "app/business/failure_notices.h"

#include "cells/cells.h"

#include <QObject>
#include <QList>
#include <QPointer>

#include <optional>

class QWidget;

namespace quorvane::app {

class SessionLogTableModel;

// Where notifications go; tests record them.
class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void show(const QString& title, const QString& text) = 0;

signals:
    // The last notification was clicked.
    void clicked();
};

// The store's NotificationService, about the window of `page`.
class ServiceNotifications : public DesktopNotifications {
    Q_OBJECT
public:
    ServiceNotifications(cells::Store& store, QWidget* page);
    void show(const QString& title, const QString& text) override;

private:
    cells::Store& m_store;
    QPointer<QWidget> m_page;
};

class FailureNotifier : public QObject {
    Q_OBJECT
public:
    // `page` is the sessions page; its window is the one brought forward.
    FailureNotifier(cells::Store& store, QWidget* page);

    // Replaces where notifications go (the store's NotificationService by default); the notifier
    // owns it.
    void setNotifications(DesktopNotifications* notifications);
    DesktopNotifications* notifications() const { return m_notifications; }

    // Learns of new sessions from the answers merged into `model`: what an answer brings or changes
    // while live is new, unless the answer is for another filter; what a list shown afresh holds is old.
    void follow(const SessionLogTableModel* model);

private:
    void liveChanged();
    void restart();
    void answerMerged(const QList<SessionLogInfoPtr>& arrived, const QList<SessionLogInfoPtr>& updated);
    void activate();

    cells::Store& m_store;
    QWidget* m_page;
    NewFailureWatch m_watch;
    QPointer<const SessionLogTableModel> m_model;
    // The filter of the answers the watch has seen.
    std::optional<SessionLogFilter> m_filter;
    DesktopNotifications* m_notifications = nullptr;
    SessionLogInfoPtr m_newest;
};

} // namespace quorvane::app
