/*
 * Puts one session on the clipboard or into a file, and wires those operations to the session
 * table. The menu and the key filter end in the same copy functions, while export asks the store's
 * picker for a path and then hands the session to the report writer. Menu actions are bound to the
 * session of the clicked row; Ctrl+C reads the selected session from the store when the key
 * arrives. The handlers hold the store by reference, so it must outlive the table.
 */
#include "app/widgets/logs/session_export_actions.h"

#include "app/widgets/logs/detailed_logging_bar.h"
#include "app/widgets/logs/keep_session_action.h"

#include "app/business/app_services.h"
#include "app/business/kept_session_state.h"
#include "app/business/session_export.h"
#include "app/models/session_log_table_model.h"
#include "app/widgets/logs/session_compare_view.h"
#include "app/widgets/logs/session_context_menus.h"
#include "app/widgets/logs/session_log_table.h"

#include "session_report/report.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>

#include <exception>

namespace quorvane::app {

namespace {

void showFailure(QWidget* parent, const QString& text) {
    // open() returns at once, so the box lives on the heap and deletes itself on closing; a box on
    // the stack would vanish immediately.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Export failed"), text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// Ctrl+C on the table copies the selected session, not the current cell.
class CopySessionFilter final : public QObject {
public:
    CopySessionFilter(cells::Store& store, QObject* parent) : QObject(parent), m_store(store) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        if (!key->matches(QKeySequence::Copy))
            return QObject::eventFilter(watched, event);
        // Qt sends ShortcutOverride before the key press. Accepting it makes Qt deliver the key as
        // a normal KeyPress, which comes back through this filter and does the copying.
        if (event->type() == QEvent::ShortcutOverride) {
            // Keep the key for the table rather than a window-wide shortcut.
            event->accept();
            return true;
        }
        if (const SessionLogInfoPtr& session = m_store.read(selectedLogEntryProvider))
            copySessionAsText(*session);
        // The key is consumed even with no session selected, so the table's own copy of the
        // current cell does not run and the clipboard stays as it was.
        return true;
    }

private:
    cells::Store& m_store;
};

} // namespace

void copySessionAsJson(const SessionLogInfo& session) {
    QApplication::clipboard()->setText(QString::fromStdString(session_report::sessionJson(session)));
}

void copySessionAsText(const SessionLogInfo& session) {
    QApplication::clipboard()->setText(QString::fromStdString(session_report::sessionText(session)));
}

// A missing picker, a cancelled dialog and a failed write all return false; only the failed write
// shows a message.
bool exportSession(QWidget* parent, cells::Store& store, const SessionLogInfo& session) {
    const auto& picker = appServices(store).saveFilePicker;
    if (!picker)
        return false;
    const auto choice = picker->pickSaveFile(parent, QStringLiteral("Export Session"),
                                             suggestedSessionFileName(session), sessionExportFilters());
    if (!choice)
        return false;
    try {
        // The target is worked out from both the path and the chosen filter. This happens inside
        // the try, so an exception from that step is reported like a write error.
        writeSessionExport(sessionExportTarget(choice->path, choice->filter), session);
        return true;
    } catch (const std::exception& e) {
        showFailure(parent, QString::fromStdString(e.what()));
        return false;
    }
}

void addSessionExportActions(QMenu* menu, QWidget* parent, cells::Store& store, SessionLogInfoPtr session) {
    if (!session)
        return;
    // Each handler captures its own copy of the session pointer, so it does not depend on the
    // caller's variable or on a later selection.
    QObject::connect(menu->addAction(QStringLiteral("Copy as JSON")), &QAction::triggered, menu,
                     [session] { copySessionAsJson(*session); });
    QAction* text = menu->addAction(QStringLiteral("Copy as text"));
    // Shown as a hint; the table's own Ctrl+C does the copying.
    text->setShortcut(QKeySequence::Copy);
    // Widget scope keeps this shortcut from competing with the table for Ctrl+C.
    text->setShortcutContext(Qt::WidgetShortcut);
    QObject::connect(text, &QAction::triggered, menu, [session] { copySessionAsText(*session); });
    // The context object is the parent rather than the menu, because the handler uses the parent:
    // the connection ends when the parent is destroyed.
    QObject::connect(menu->addAction(QStringLiteral("Export…")), &QAction::triggered, parent,
                     [parent, &store, session] { exportSession(parent, store, *session); });
}

void installSessionExportActions(SessionLogTable* table, cells::Store& store) {
    // The table owns the filter, so both go away together.
    table->installEventFilter(new CopySessionFilter(store, table));
    installSessionCompare(table);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(table, &QWidget::customContextMenuRequested, table, [table, &store](const QPoint& pos) {
        // For a scroll area the requested position is in viewport coordinates, which is what
        // indexAt expects and why the popup position is mapped from the viewport below.
        const QModelIndex index = table->indexAt(pos);
        if (!index.isValid())
            return;
        // The row as shown: the table may be sorted or narrowed by a search.
        const SessionLogInfoPtr session = table->sessionAtRow(index.row());
        QMenu* menu = buildSessionTableMenu(table, index);
        // popup() does not block, so the menu has to outlive this handler; a new one is built for
        // each request and deleted when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addSeparator();
        addSessionExportActions(menu, table, store, session);
        if (store.read(keptViewProvider))
            addRemoveFromKeptAction(menu, table, store, session);
        else
            addKeepSessionAction(menu, table, store, session);
        addDetailedLoggingActions(menu, table, store, session);
        menu->addSeparator();
        addCompareAction(menu, table);
        menu->popup(table->viewport()->mapToGlobal(pos));
    });
}

} // namespace quorvane::app
