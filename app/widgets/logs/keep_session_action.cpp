/*
 * Lets the user keep a session or remove a kept one, from a menu entry or a key in the session
 * table. Both ways end in keepSessionFromWindow() or removeFromKeptFromWindow(), which do nothing
 * for a session without an id and show failures at the anchor widget. Keeping runs as a coroutine
 * and may finish after the call has returned, while removing is done before it returns. In the
 * table, keptViewProvider decides which of the two keys acts.
 */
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
// The platform's Delete key; asked for once the application runs.
QKeySequence removeShortcut() {
    return QKeySequence(QKeySequence::Delete);
}

// The box is not modal and deletes itself when closed, so the caller goes on at once and need not
// hold it.
void showFailure(QWidget* anchor, const QString& text, const QString& title = QStringLiteral("Keep Session")) {
    auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, anchor);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

} // namespace

void keepSessionFromWindow(QWidget* anchor, cells::Store& store, const SessionLogInfoPtr& session) {
    if (!session || !session->sessionLogEntry.id)
        return;
    // The id is copied out, so the session need not outlive the wait. The store is a plain pointer
    // and must; the anchor is guarded because its window may close meanwhile.
    [](cells::Store* store, std::int64_t id, QPointer<QWidget> anchor) -> QCoro::Task<void> {
        QString failure;
        try {
            co_await keepSession(*store, id);
        } catch (const std::exception& e) {
            failure = QStringLiteral("The session could not be kept: ") + QString::fromUtf8(e.what());
        }
        // Only the report is dropped when the anchor is gone; the keeping itself has already
        // succeeded or failed.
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
    // Widget scope keeps this entry from competing with the table's shortcut for the same key,
    // which Qt would treat as ambiguous and activate neither.
    keep->setShortcutContext(Qt::WidgetShortcut);
    // The anchor is the connection's context, so the entry does nothing once the anchor is
    // destroyed. The lambda holds its own session pointer, independent of later selection changes.
    QObject::connect(keep, &QAction::triggered, anchor,
                     [anchor, &store, session] { keepSessionFromWindow(anchor, store, session); });
}

void removeFromKeptFromWindow(QWidget* anchor, cells::Store& store, const SessionLogInfoPtr& session) {
    if (!session || !session->sessionLogEntry.id)
        return;
    try {
        // A session already gone (another window removed it) just leaves the list.
        removeKeptSession(store, *session->sessionLogEntry.id);
    } catch (const std::exception& e) {
        if (anchor)
            showFailure(anchor, QStringLiteral("The session could not be removed from Kept: ") + QString::fromUtf8(e.what()),
                        QStringLiteral("Remove from Kept"));
    }
}

void addRemoveFromKeptAction(QMenu* menu, QWidget* anchor, cells::Store& store, SessionLogInfoPtr session) {
    if (!session || !session->sessionLogEntry.id)
        return;
    QAction* remove = menu->addAction(QStringLiteral("Remove from Kept"));
    remove->setShortcut(removeShortcut());
    remove->setShortcutContext(Qt::WidgetShortcut);
    QObject::connect(remove, &QAction::triggered, anchor,
                     [anchor, &store, session] { removeFromKeptFromWindow(anchor, store, session); });
}

void installKeepSessionShortcut(SessionLogTable* table, cells::Store& store) {
    auto* shortcut = new QShortcut(kKeepShortcut, table);
    // The key works only while the focus is in the table or one of its children.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(shortcut, &QShortcut::activated, table, [table, &store] {
        // A kept session is kept already.
        if (!store.read(keptViewProvider))
            keepSessionFromWindow(table, store, store.read(selectedLogEntryProvider));
    });
    auto* remove = new QShortcut(removeShortcut(), table);
    remove->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(remove, &QShortcut::activated, table, [table, &store] {
        // The reverse of the test for Ctrl+K: Delete does nothing in the server's list, and Ctrl+K
        // does nothing among the kept sessions. With no selection, the called function returns
        // early.
        if (store.read(keptViewProvider))
            removeFromKeptFromWindow(table, store, store.read(selectedLogEntryProvider));
    });
}

} // namespace quorvane::app
