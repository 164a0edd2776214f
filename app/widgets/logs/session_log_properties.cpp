/*
 * Builds a details panel once and refills it for each session given to setSession. The constructor
 * creates the header buttons, a stack with an empty page and a details page, and the query models,
 * then calls setSession(nullptr) to reach the starting state. setSession stores the session, hands
 * it to the highlighter, the log entry list and the query model, and picks the page. Button and
 * menu handlers read m_session when they run, so they follow the shown session without being
 * reconnected. The header depends on the session and on the kept view, so syncHeaderButtons runs
 * when either changes.
 */
#include "app/widgets/logs/session_log_properties.h"

#include "app/widgets/exceptions/exception_property.h"

#include "app/business/kept_session_state.h"
#include "app/widgets/logs/detailed_logging_bar.h"
#include "app/widgets/logs/keep_session_action.h"

#include "app/models/log_entry_list_model.h"
#include "app/models/repeated_query_model.h"
#include "app/theme/icons.h"
#include "app/theme/theme.h"
#include "app/widgets/logs/list_property_row.h"
#include "app/widgets/logs/log_entry_dialogs.h"
#include "app/widgets/logs/log_entry_list_prop.h"
#include "app/widgets/logs/log_tiles.h"
#include "app/widgets/logs/repeated_query_delegate.h"
#include "app/widgets/logs/session_export_actions.h"
#include "app/widgets/logs/search_highlight.h"
#include "app/widgets/logs/session_context_menus.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvane::app {

namespace {

constexpr int kLabelWidth = 80;

QLabel* header(QWidget* parent) {
    auto* label = new QLabel(QStringLiteral("Session Log Entry"), parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->setContentsMargins(8, 8, 8, 8);
    return label;
}

QWidget* divider(QWidget* parent) {
    return makeDivider(Qt::Horizontal, parent);
}

// A one-line row: the label in a fixed column, the value as selectable text.
QLabel* addValueRow(QVBoxLayout* layout, QWidget* parent, const QString& label) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(8, 2, 8, 2);
    auto* name = new QLabel(label, row);
    // A column as wide as the usual label width, wider with a larger font.
    name->setFixedWidth(std::max(scaledToFont(kLabelWidth, name), name->sizeHint().width()));
    auto* value = new QLabel(row);
    // The label doubles as the object name: showValue builds the accessible name from it and
    // valueText finds the row by it, so renaming a row changes both.
    value->setObjectName(label);
    name->setBuddy(value);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Ignored keeps a long value from widening the panel; the label takes whatever width is left
    // beside the name column.
    value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line->addWidget(name);
    line->addWidget(value, 1);
    layout->addWidget(row);
    return value;
}

// Shows a row's value; assistive technology reads the row's label with it ("Endpoint: users").
void showValue(QLabel* value, const QString& shown) {
    value->setText(shown);
    value->setAccessibleName(value->objectName() + QStringLiteral(": ") + shown);
}

// A missing value becomes an empty string, so its row stays in place with nothing beside the
// label.
QString text(const std::optional<std::string>& value) {
    return value ? QString::fromStdString(*value) : QString();
}

} // namespace

SessionLogProperties::SessionLogProperties(cells::Store& store, QWidget* parent) : QWidget(parent), m_store(store) {
    // 400 wide to start with; the sessions page lets the user drag the divider beside it.
    setMinimumWidth(kSessionLogPropertiesMinimumWidth);
    resize(kSessionLogPropertiesWidth, height());
    auto* layout = new QVBoxLayout(this);
    // One unit at the left for the divider line painted there.
    layout->setContentsMargins(1, 0, 0, 0);
    layout->setSpacing(0);
    // The header, and at its right the actions on the shown session.
    auto* headerLine = new QHBoxLayout;
    headerLine->setContentsMargins(0, 0, 8, 0);
    headerLine->setSpacing(0);
    headerLine->addWidget(header(this), 1);
    // Buttons appear from left to right in the order of these calls, since each one is appended to
    // the header line.
    auto headerButton = [this, headerLine](const QString& name) {
        auto* button = new QToolButton(this);
        button->setToolTip(name);
        button->setAccessibleName(name);
        button->setAutoRaise(true);
        headerLine->addWidget(button);
        return button;
    };
    m_keep = headerButton(QStringLiteral("Keep Session"));
    // Replaces the tooltip set by headerButton with a longer one; the accessible name stays short.
    m_keep->setToolTip(QStringLiteral("Keep Session (Ctrl+K): store it on this computer"));
    connect(m_keep, &QToolButton::clicked, this, [this] { keepSessionFromWindow(this, m_store, m_session); });
    m_removeKept = headerButton(QStringLiteral("Remove from Kept"));
    connect(m_removeKept, &QToolButton::clicked, this,
            [this] { removeFromKeptFromWindow(this, m_store, m_session); });
    m_detailedLogging = headerButton(QStringLiteral("Log in Detail…"));
    m_detailedLogging->setPopupMode(QToolButton::InstantPopup);
    auto* durations = new QMenu(m_detailedLogging);
    // The menu is refilled each time it opens, so its actions are built for the session shown at
    // that moment. clear() also deletes the actions the menu owns from the time before.
    connect(durations, &QMenu::aboutToShow, this, [this, durations] {
        durations->clear();
        addDetailedLoggingActions(durations, this, m_store, m_session);
    });
    m_detailedLogging->setMenu(durations);
    m_export = new QToolButton(this);
    m_export->setToolTip(QStringLiteral("Copy or export this session"));
    m_export->setAccessibleName(QStringLiteral("Copy or export this session"));
    m_export->setAutoRaise(true);
    m_export->setPopupMode(QToolButton::InstantPopup);
    auto* exportMenu = new QMenu(m_export);
    // Refilled on opening for the same reason. The actions copy the session pointer, so they keep
    // acting on the session the menu was opened for.
    connect(exportMenu, &QMenu::aboutToShow, this, [this, exportMenu] {
        exportMenu->clear();
        addSessionExportActions(exportMenu, this, m_store, m_session);
    });
    m_export->setMenu(exportMenu);
    headerLine->addWidget(m_export);
    layout->addLayout(headerLine);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack, 1);

    // Nothing selected.
    m_empty = new QWidget(m_stack);
    auto* emptyLayout = new QVBoxLayout(m_empty);
    auto* nothing = new QLabel(QStringLiteral("Nothing selected"), m_empty);
    QFont small = nothing->font();
    // Slightly smaller than the normal text: a 10 point font becomes 8.5 points.
    small.setPointSizeF(small.pointSizeF() * 0.85);
    nothing->setFont(small);
    emptyLayout->addWidget(nothing, 0, Qt::AlignCenter);
    // The empty page must be added first, giving it index 0 and the details page index 1, because
    // setSession selects the details by that number.
    m_stack->addWidget(m_empty);

    // A session.
    auto* scroll = new QScrollArea(m_stack);
    scroll->setAccessibleName(QStringLiteral("Session details"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The rows are fitted to the panel's width, so the page scrolls only vertically.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_inspector = new QWidget(scroll);
    auto* rows = new QVBoxLayout(m_inspector);
    rows->setContentsMargins(0, 0, 0, 8);
    rows->setSpacing(4);
    m_sessionId = addValueRow(rows, m_inspector, QStringLiteral("Session ID"));
    m_endpoint = addValueRow(rows, m_inspector, QStringLiteral("Endpoint"));
    m_method = addValueRow(rows, m_inspector, QStringLiteral("Method"));
    rows->addWidget(divider(m_inspector));

    // The session's error with its stack trace; ExceptionProperty brings the inspector's margin.
    m_errorRow = new QWidget(m_inspector);
    auto* errorLayout = new QVBoxLayout(m_errorRow);
    errorLayout->setContentsMargins(0, 2, 0, 2);
    // The divider is the only fixed content of the error row; setSession inserts the error above
    // it, and hiding the row hides both.
    errorLayout->addWidget(divider(m_errorRow));
    rows->addWidget(m_errorRow);

    m_logEntries = new LogEntryListProp(m_store, 200, true, 3, m_inspector);
    rows->addWidget(m_logEntries);
    rows->addWidget(divider(m_inspector));

    m_queries = new QueryLogListModel(this);
    // Queries whose shape repeats carry their count; the list can show one row per shape.
    m_repeated = new RepeatedQueryModel(this);
    // Queries pass from m_queries through m_repeated to the view, so a row number in the view
    // belongs to m_repeated and must go through sourceRow before it is used on m_queries.
    m_repeated->setSourceModel(m_queries);
    m_queriesView = new TileListView;
    m_queriesView->setModel(m_repeated);
    m_queriesView->setItemDelegate(new RepeatedQueryDelegate(m_queriesView));
    m_queriesRow = new ListPropertyRow(QStringLiteral("Queries"), m_queriesView, 200,
                                       QStringLiteral("No queries were captured for this session."), m_inspector);
    m_groupQueries = m_queriesRow->addTitleButton(QStringLiteral("Group repeated"));
    m_groupQueries->setCheckable(true);
    m_groupQueries->setToolTip(QStringLiteral("Show queries that differ only in their values as one row"));
    // Grouping changes the number and meaning of the rows, so the old scroll position no longer
    // points at the same query and the list starts again from the top.
    connect(m_groupQueries, &QPushButton::toggled, this, [this](bool on) {
        m_repeated->setGrouped(on);
        m_queriesView->scrollToTop();
    });
    rows->addWidget(m_queriesRow);
    rows->addStretch(1);
    connect(m_queriesView, &TileListView::tileTapped, this, [this](const QModelIndex& index) {
        // A grouped row opens the first query of its group.
        if (const auto* query = m_queries->queryAt(m_repeated->sourceRow(index))) {
            // The pointer refers to an entry held for the model's current session. The copy stays
            // usable if the panel moves on to another session.
            const service_client::QueryLogEntry copy = *query;
            showQueryLogEntryDetailsDialog(this, m_store, copy);
        }
    });
    // The inspector is handed over with its layout in place, as QScrollArea requires.
    scroll->setWidget(m_inspector);
    m_stack->addWidget(scroll);
    m_highlighter = new InspectorSearchHighlighter(m_store, this);
    installInspectorMenus(this);
    updateIcons();
    // Switching between the server's sessions and the kept ones swaps the keep and remove buttons
    // even when the session stays the same.
    m_store.watch(this, keptViewProvider, [this] { syncHeaderButtons(); });

    setSession(nullptr);
}

// At most one of the keep and remove buttons is visible: keep for a session in the normal view,
// remove in the kept view. Without a session the whole set is hidden.
void SessionLogProperties::syncHeaderButtons() {
    const bool shown = m_session != nullptr;
    const bool keptView = m_store.read(keptViewProvider);
    m_keep->setVisible(shown && !keptView);
    m_removeKept->setVisible(shown && keptView);
    m_detailedLogging->setVisible(shown);
    // The conditional yields a temporary optional, which the const reference keeps alive until the
    // end of the method.
    const auto& endpoint = shown ? m_session->sessionLogEntry.endpoint : std::nullopt;
    // Detailed logging needs an endpoint to apply to, so a session with a missing or empty one
    // shows the button disabled.
    m_detailedLogging->setEnabled(endpoint && !endpoint->empty());
    m_export->setVisible(shown);
}

void SessionLogProperties::updateIcons() {
    m_keep->setIcon(icons::themed(icons::glyph::bookmarkBorder, m_keep));
    m_removeKept->setIcon(icons::themed(icons::glyph::deleteOutline, m_removeKept));
    m_detailedLogging->setIcon(icons::themed(icons::glyph::bugReport, m_detailedLogging));
    m_export->setIcon(icons::themed(icons::glyph::copy, m_export));
}

void SessionLogProperties::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        updateIcons();
}

// Accepts null for no selection. The session is stored before anything else, because
// syncHeaderButtons reads m_session rather than taking an argument.
void SessionLogProperties::setSession(SessionLogInfoPtr session) {
    m_session = std::move(session);
    m_highlighter->setSession(m_session);
    if (!m_session) {
        // The lists drop their session here, while the value rows and the error row are left as
        // they are behind the empty page; the next session overwrites them.
        m_logEntries->setSession(nullptr);
        m_queries->setSession(nullptr);
        syncHeaderButtons();
        m_stack->setCurrentWidget(m_empty);
        return;
    }
    const auto& entry = m_session->sessionLogEntry;
    showValue(m_sessionId, entry.id ? QString::number(*entry.id) : QString());
    showValue(m_endpoint, text(entry.endpoint));
    showValue(m_method, text(entry.method));
    // The error and its stack trace, built anew for each session.
    delete m_exception;
    // Reset at once, because a session without an error creates no new widget and
    // exceptionProperty() would otherwise return the deleted one.
    m_exception = nullptr;
    if (entry.error) {
        // Stays unset when the session has no stack trace, which keeps that case distinct from a
        // trace that is present but empty.
        std::optional<QString> trace;
        if (entry.stackTrace)
            trace = QString::fromStdString(*entry.stackTrace);
        m_exception = new ExceptionProperty(QString::fromStdString(*entry.error), trace, m_store, m_errorRow);
        // Position 0 puts the error above the divider. The cast holds because the constructor gave
        // this row a QVBoxLayout.
        static_cast<QVBoxLayout*>(m_errorRow->layout())->insertWidget(0, m_exception);
    }
    // Presence decides, not content: an error with an empty message still shows the row.
    m_errorRow->setVisible(entry.error.has_value());
    m_logEntries->setSession(m_session);
    m_queries->setSession(m_session);
    // Must follow the model's setSession, since it asks for the new row count. It counts the
    // captured queries themselves, not the rows left after grouping.
    m_queriesRow->setHasItems(m_queries->rowCount() > 0);
    // Grouping is offered only if at least one shape is shared by several queries. The button's
    // checked state is not reset, so the choice carries over to the next session.
    m_groupQueries->setEnabled(m_repeated->sharedShapes() > 0);
    syncHeaderButtons();
    m_queriesView->scrollToTop();
    m_stack->setCurrentIndex(1);
}

bool SessionLogProperties::showsNothingSelected() const {
    return m_stack->currentWidget() == m_empty;
}

// Gives an empty string both for an unknown label and for a row whose value is empty.
QString SessionLogProperties::valueText(const QString& label) const {
    auto* value = m_inspector->findChild<QLabel*>(label);
    return value ? value->text() : QString();
}

// isHidden reflects the row's own flag, so the answer is right even while the panel or its window
// is not on screen; isVisible would be false there.
bool SessionLogProperties::showsErrorRow() const {
    return !m_errorRow->isHidden();
}

void SessionLogProperties::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Fills the one unit at the left that the layout margin keeps free of child widgets. The
    // colour is read on each paint, so it follows a palette change without further code.
    painter.fillRect(QRect(0, 0, 1, height()), palette().color(QPalette::Mid));
}

} // namespace quorvane::app
