#include "app/widgets/logs/log_viewer.h"

#include "app/widgets/pages/error_page.h"

#include "app/models/async_binding.h"
#include "app/widgets/logs/list_property_row.h"
#include "app/widgets/logs/session_log_filter_panel.h"
#include "app/widgets/logs/session_export_actions.h"
#include "app/widgets/logs/session_log_properties.h"
#include "app/widgets/logs/session_log_table.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quorvane::app {

LogViewer::LogViewer(cells::Store& store, QWidget* parent) : QWidget(parent), m_store(store) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_filterPanel = new SessionLogFilterPanel(store, this);
    layout->addWidget(m_filterPanel);
    layout->addWidget(makeDivider(Qt::Horizontal, this));
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack, 1);

    m_busy = new QWidget(m_stack);
    auto* busyLayout = new QVBoxLayout(m_busy);
    auto* spinner = new QProgressBar(m_busy);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(160);
    busyLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_stack->addWidget(m_busy);

    m_content = new QWidget(m_stack);
    auto* row = new QHBoxLayout(m_content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_table = new SessionLogTable(
        [this](SessionLogInfoPtr session) { m_store.set(selectedLogEntryProvider, std::move(session)); }, m_content);
    installSessionExportActions(m_table, m_store);
    m_properties = new SessionLogProperties(m_store, m_content);
    row->addWidget(m_table, 1);
    row->addWidget(m_properties);
    m_stack->addWidget(m_content);

    bindAsync<SessionLogList>(store, this, sessionLogProvider,
                              [this](const cells::AsyncValue<SessionLogList>& state) { apply(state); });
}

LogViewer::Showing LogViewer::showing() const {
    if (m_stack->currentWidget() == m_content)
        return Showing::loaded;
    if (m_errorView && m_stack->currentWidget() == m_errorView)
        return Showing::error;
    return Showing::loading;
}

void LogViewer::apply(const cells::AsyncValue<SessionLogList>& state) {
    if (!state.hasData()) {
        // Nothing watches the selection now; it is dropped and comes back as none.
        m_selection.reset();
        m_table->setSessions(nullptr);
        m_properties->setSession(nullptr);
        if (state.hasError())
            showError(state.error());
        else
            m_stack->setCurrentWidget(m_busy);
        return;
    }
    m_table->setSessions(state.value());
    m_properties->setSession(nullptr);
    m_stack->setCurrentWidget(m_content);
    if (!m_selection.active()) {
        m_selection = m_store.listen(selectedLogEntryProvider,
                                     [this] { m_properties->setSession(m_store.read(selectedLogEntryProvider)); });
    }
    // A list shown afresh has no selection, even if a stale one survived.
    m_store.set(selectedLogEntryProvider, SessionLogInfoPtr());
    m_properties->setSession(m_store.read(selectedLogEntryProvider));
}

void LogViewer::showError(const cells::CaughtError& error) {
    if (m_errorView) {
        m_stack->removeWidget(m_errorView);
        m_errorView->deleteLater();
    }
    m_errorView = new ErrorPage(error, m_store, m_stack);
    m_stack->addWidget(m_errorView);
    m_stack->setCurrentWidget(m_errorView);
}

} // namespace quorvane::app
