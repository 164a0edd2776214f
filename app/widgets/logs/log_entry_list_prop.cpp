/*
 * Joins the log entry model, the tile view with its delegate and the titled row into one inspector
 * widget. setSession passes the session to the model and then switches the row between list and
 * grey text. Taps come back from the view as row numbers, which the model resolves to a log entry
 * or a message for the detail dialog.
 */
#include "app/widgets/logs/log_entry_list_prop.h"

#include "app/models/log_entry_list_model.h"
#include "app/widgets/logs/list_property_row.h"
#include "app/widgets/logs/log_entry_dialogs.h"
#include "app/widgets/logs/log_tiles.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace quorvane::app {

LogEntryListProp::LogEntryListProp(cells::Store& store, int listHeight, bool expandable, int maxLines,
                                   QWidget* parent)
    : QWidget(parent), m_store(store) {
    m_model = new LogEntryListModel(this);
    // Created without a parent: ListPropertyRow puts it into its box and so becomes its owner.
    m_view = new TileListView;
    m_view->setModel(m_model);
    m_view->setItemDelegate(new LogEntryListDelegate(maxLines, m_view));
    m_view->setTappable(&LogEntryListDelegate::isTappable);
    m_row = new ListPropertyRow(QStringLiteral("Log Entries"), m_view, listHeight,
                                QStringLiteral("No log entries were captured for this session."), this);
    if (expandable) {
        m_expand = m_row->addTitleButton(QStringLiteral("Expand"));
        connect(m_expand, &QPushButton::clicked, this, [this] {
            if (m_model->session())
                showLogEntryExpandedDialog(this, m_store, m_model->session());
        });
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_row);
    connect(m_view, &TileListView::tileTapped, this, [this](const QModelIndex& index) { onTapped(index.row()); });
}

void LogEntryListProp::setSession(SessionLogInfoPtr session) {
    // The model comes first, because the row count read next must be that of the new session.
    m_model->setSession(std::move(session));
    m_row->setHasItems(m_model->rowCount() > 0);
    m_view->scrollToTop();
}

void LogEntryListProp::onTapped(int row) {
    // The dialogs get copies: a reload while one is open must not take the record away.
    if (const auto* entry = m_model->logEntryAt(row)) {
        const service_client::LogEntry copy = *entry;
        showLogEntryDetailsDialog(this, m_store, copy);
    } else if (const auto* message = m_model->messageAt(row); message && message->error) {
        const service_client::MessageLogEntry copy = *message;
        showMessageLogEntryDetailsDialog(this, m_store, copy);
    }
}

} // namespace quorvane::app
