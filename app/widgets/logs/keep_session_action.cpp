#include "app/widgets/logs/keep_session_action.h"

#include "app/business/kept_session_state.h"
#include "app/widgets/logs/session_log_table.h"

#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QShortcut>
#include <QToolTip>

namespace quorvane::app {

namespace {

const QKeySequence kKeepShortcut(Qt::CTRL | Qt::Key_K);

void showFailure(QWidget* anchor, const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Keep Session"), text, QMessageBox::Ok, anchor);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

} // namespace

void keepSessionFromWindow(QWidget* anchor, cells::Store& store, const SessionLogInfoPtr& session) {
    if (!session || !session->sessionLogEntry.id)
        return;
    [](cells::Store* store, std::int64_t id, QPointer<QWidget> anchor) -> QCoro::Task<void> {
        QString failure;
        try {
            co_await keepSession(*store, id);
        } catch (const std::exception& e) {
            failure = QStringLiteral("The session could not be kept: ") + QString::fromUtf8(e.what());
        }
        if (!anchor)
            co_return;
        if (!failure.isEmpty())
            showFailure(anchor, failure);
        else
            QToolTip::showText(anchor->mapToGlobal(QPoint(anchor->width() / 2, 0)),
                               QStringLiteral("Kept session %1").arg(id), anchor);
    }(&store, *session->sessionLogEntry.id, QPointer<QWidget>(anchor));
}

void addKeepSessionAction(QMenu* menu, QWidget* anchor, cells::Store& store, SessionLogInfoPtr session) {
    if (!session || !session->sessionLogEntry.id)
        return;
    QAction* keep = menu->addAction(QStringLiteral("Keep Session"));
    // Shown as a hint; the table's own shortcut does the keeping.
    keep->setShortcut(kKeepShortcut);
    keep->setShortcutContext(Qt::WidgetShortcut);
    QObject::connect(keep, &QAction::triggered, anchor,
                     [anchor, &store, session] { keepSessionFromWindow(anchor, store, session); });
}

void installKeepSessionShortcut(SessionLogTable* table, cells::Store& store) {
    auto* shortcut = new QShortcut(kKeepShortcut, table);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(shortcut, &QShortcut::activated, table, [table, &store] {
        keepSessionFromWindow(table, store, store.read(selectedLogEntryProvider));
    });
}

} // namespace quorvane::app
