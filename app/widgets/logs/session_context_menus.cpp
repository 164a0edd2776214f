/*
 * A right-click position is resolved to a record, and the record's texts become menu items that
 * copy them. For the inspector, the child widget under the pointer picks the area (queries, log
 * entries or the session error), and the list's row then picks the record. Texts are read while
 * the menu is being built, so the items no longer depend on the models afterwards. Building is
 * kept apart from opening: a null menu means there is nothing to open.
 */
#include "app/widgets/logs/session_context_menus.h"

#include "app/models/log_entry_list_model.h"
#include "app/models/repeated_query_model.h"
#include "app/models/session_log_table_model.h"
#include "app/theme/icons.h"
#include "app/widgets/exceptions/exception_property.h"
#include "app/widgets/logs/log_entry_list_prop.h"
#include "app/widgets/logs/log_tiles.h"
#include "app/widgets/logs/session_log_properties.h"
#include "app/widgets/logs/session_log_table.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>

#include <optional>
#include <string>

namespace quorvane::app {

namespace {

// The text is captured by value, so the item copies what was there when the menu was built, even
// if the panel has since moved to another session. The first item also carries the copy icon.
void addCopy(QMenu* menu, const QString& title, const QString& text, bool first = false) {
    QAction* action = first ? menu->addAction(icons::themed(icons::glyph::copy, menu), title) : menu->addAction(title);
    QObject::connect(action, &QAction::triggered, menu, [text] { QApplication::clipboard()->setText(text); });
}

// An absent text adds no item; a text that is present but empty still adds one.
void addOptionalCopy(QMenu* menu, const QString& title, const std::optional<std::string>& text) {
    if (text)
        addCopy(menu, title, QString::fromStdString(*text));
}

// Opening does not wait for a choice, so the menu has to outlive this call; the attribute frees it
// once it closes.
void popup(QMenu* menu, const QPoint& globalPos) {
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

// Whether `widget` is `ancestor` or lies inside it.
bool within(const QWidget* widget, const QWidget* ancestor) {
    return ancestor && (widget == ancestor || ancestor->isAncestorOf(widget));
}

} // namespace

// The status column holds bits instead of text, and the kept flag is read from the session id cell
// of the same row. Error and slow bits on a kept session give "Error, Slow, Kept"; with nothing
// set the result is empty.
QString sessionCellText(const QModelIndex& index) {
    if (index.column() != SessionLogTableModel::indicator)
        return index.data(Qt::DisplayRole).toString();
    const int bits = index.data(SessionLogTableModel::StatusRole).toInt();
    QStringList words;
    if (bits & SessionLogTableModel::errorBit)
        words << QStringLiteral("Error");
    if (bits & SessionLogTableModel::slowBit)
        words << QStringLiteral("Slow");
    if (bits & SessionLogTableModel::openBit)
        words << QStringLiteral("Open");
    if (index.siblingAtColumn(SessionLogTableModel::sessionId).data(SessionLogTableModel::KeptRole).toBool())
        words << QStringLiteral("Kept");
    return words.join(QStringLiteral(", "));
}

QString sessionRowText(const QModelIndex& index) {
    QStringList cells;
    const QAbstractItemModel* model = index.model();
    // An empty cell still adds its entry, so the tabs keep later cells in their columns when
    // pasted into a spreadsheet.
    for (int column = SessionLogTableModel::sessionId; column < SessionLogTableModel::numColumns; ++column)
        cells << model->index(index.row(), column).data(Qt::DisplayRole).toString();
    return cells.join(QLatin1Char('\t'));
}

QMenu* buildSessionTableMenu(SessionLogTable* table, const QModelIndex& index) {
    auto* menu = new QMenu(table);
    addCopy(menu, QStringLiteral("Copy Cell"), sessionCellText(index), true);
    addCopy(menu, QStringLiteral("Copy Row"), sessionRowText(index));
    return menu;
}

QMenu* buildInspectorMenu(SessionLogProperties* panel, const QPoint& pos) {
    const SessionLogInfoPtr& session = panel->session();
    if (!session)
        return nullptr;
    QWidget* target = panel->childAt(pos);
    if (!target)
        return nullptr;
    const QPoint global = panel->mapToGlobal(pos);

    TileListView* queries = panel->queriesView();
    if (within(target, queries->viewport())) {
        // The list looks rows up in its viewport's coordinates, so the point goes through global
        // ones: panel point (50, 300) with the viewport at (10, 260) becomes (40, 40).
        const QModelIndex index = queries->indexAt(queries->viewport()->mapFromGlobal(global));
        if (!index.isValid())
            return nullptr;
        // A shown row may stand for a group, so it is translated to a row of the full query model
        // first.
        const auto* query = panel->queriesModel()->queryAt(panel->repeatedQueries()->sourceRow(index));
        if (!query)
            return nullptr;
        auto* menu = new QMenu(panel);
        addCopy(menu, QStringLiteral("Copy SQL"), QString::fromStdString(query->query), true);
        addOptionalCopy(menu, QStringLiteral("Copy Error"), query->error);
        addOptionalCopy(menu, QStringLiteral("Copy Stack Trace"), query->stackTrace);
        return menu;
    }

    TileListView* logs = panel->logEntries()->view();
    if (within(target, logs->viewport())) {
        const QModelIndex index = logs->indexAt(logs->viewport()->mapFromGlobal(global));
        const LogEntryListModel* model = panel->logEntries()->model();
        // A click below the last row gives row -1, which goes to both lookups unchecked; they must
        // answer null for it.
        if (const auto* log = model->logEntryAt(index.row())) {
            auto* menu = new QMenu(panel);
            addCopy(menu, QStringLiteral("Copy Message"), QString::fromStdString(log->message), true);
            addOptionalCopy(menu, QStringLiteral("Copy Error"), log->error);
            addOptionalCopy(menu, QStringLiteral("Copy Stack Trace"), log->stackTrace);
            return menu;
        }
        // The list mixes log entries and messages, and the lookup that finds a record tells which
        // kind the row is.
        if (const auto* message = model->messageAt(index.row())) {
            auto* menu = new QMenu(panel);
            // Endpoint "user" and message "get" are copied as "user.get".
            addCopy(menu, QStringLiteral("Copy Name"),
                    QString::fromStdString(message->endpoint + "." + message->messageName), true);
            addOptionalCopy(menu, QStringLiteral("Copy Error"), message->error);
            addOptionalCopy(menu, QStringLiteral("Copy Stack Trace"), message->stackTrace);
            return menu;
        }
        return nullptr;
    }

    if (within(target, panel->exceptionProperty())) {
        const auto& entry = session->sessionLogEntry;
        auto* menu = new QMenu(panel);
        // Unlike in the other menus, this item is present even without an error text, and then
        // copies an empty string.
        addCopy(menu, QStringLiteral("Copy Error"), QString::fromStdString(entry.error.value_or(std::string())), true);
        addOptionalCopy(menu, QStringLiteral("Copy Stack Trace"), entry.stackTrace);
        return menu;
    }
    return nullptr;
}

void installInspectorMenus(SessionLogProperties* panel) {
    panel->setContextMenuPolicy(Qt::CustomContextMenu);
    // The signal reports panel coordinates, as buildInspectorMenu expects; only the opening needs
    // the global position.
    QObject::connect(panel, &QWidget::customContextMenuRequested, panel, [panel](const QPoint& pos) {
        if (QMenu* menu = buildInspectorMenu(panel, pos))
            popup(menu, panel->mapToGlobal(pos));
    });
}

} // namespace quorvane::app
