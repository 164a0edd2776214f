/*
 * Two sessions are compared once, and the shared result feeds four table models, the summary and
 * note labels and the tab titles. The tables differ only in model, column sizing and delegate:
 * each cell carries a mark that the delegate turns into a tint before it draws the text. The free
 * functions at the end lead from the session table to the compare window: they collect the
 * selected sessions, order them and open a dialog only when there are exactly two.
 */
#include "app/widgets/logs/session_compare_view.h"

#include "app/theme/theme.h"
#include "app/widgets/common/sql_highlight.h"
#include "app/widgets/logs/log_tiles.h"
#include "app/widgets/logs/session_log_table.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvane::app {

namespace {

// Shared by the table's own action and the context menu item, so both show and use the same keys.
const QKeySequence kCompareKeys(Qt::CTRL | Qt::Key_D);

QTableView* makeTable(QAbstractItemModel* model, QWidget* parent) {
    auto* view = new QTableView(parent);
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setWordWrap(false);
    view->setShowGrid(false);
    view->setTextElideMode(Qt::ElideRight);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->verticalHeader()->hide();
    // Every row one line high: long lists lay out without measuring each row.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // With a font 16 pixels high a row is 24. The summary table's fixed height is computed from
    // this same section size.
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 8);
    view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    view->horizontalHeader()->setHighlightSections(false);
    return view;
}

} // namespace

CompareCellDelegate::CompareCellDelegate(bool sql, QObject* parent) : QStyledItemDelegate(parent), m_sql(sql) {}

// Draws in layers: the tint first, then the text by one of three routes. Plain cells take the
// short route, selected or focused ones the style's own drawing, and unselected query shapes the
// SQL highlighter.
void CompareCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto mark = static_cast<CompareMark>(index.data(CompareMarkRole).toInt());
    const AccentColors accents = accentColors(brightnessOf(option.widget));
    const bool selected = option.state & QStyle::State_Selected;
    painter->save();
    // A selected row gets no tint, so the selection colour stays readable.
    if (!selected && mark != CompareMark::same) {
        // Grey is what remains for a cell whose counterpart exists only in the other session; it
        // is also fainter than the other two tints.
        QColor tint = mark == CompareMark::only      ? accents.green
                      : mark == CompareMark::changed ? accents.orange
                                                     : accents.grey;
        tint.setAlphaF(mark == CompareMark::missing ? 0.10 : 0.18);
        painter->fillRect(option.rect, tint);
    }
    painter->restore();
    // The short route draws neither a selection background nor a focus frame, so cells in those
    // states are left to the style.
    if (!m_sql && !selected && !(option.state & QStyle::State_HasFocus)) {
        paintPlainText(painter, option, index);
        return;
    }
    if (!m_sql || selected) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // A query shape: one line of highlighted SQL in the code font, cut with an ellipsis.
    painter->save();
    const TextStyle& style = Fonts::of(option.widget).codeStyle;
    const QFontMetricsF metrics(style.font);
    const QString text = index.data(Qt::DisplayRole).toString();
    const QRectF rect = QRectF(option.rect).adjusted(4, 0, -4, 0);
    painter->setFont(style.font);
    painter->setClipRect(option.rect);
    // Line breaks become spaces one for one, and the highlighter below gets the same flattened
    // text that the single line is cut from.
    const QStringList lines = wrapMonospaced(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')), metrics,
                                             rect.width(), 1);
    // Centres the line: a 24 pixel row with 16 pixel text starts 4 pixels down.
    const QPointF topLeft(rect.left(), rect.top() + (rect.height() - metrics.height()) / 2);
    drawSqlLines(*painter, topLeft, lines, QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')), metrics,
                 option.palette.color(QPalette::Text), sqlColors(brightnessOf(option.widget)));
    painter->restore();
}

void CompareCellDelegate::paintPlainText(QPainter* painter, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const {
    // The text as the style draws an item's (its margins, alignment, colour and elision), without the
    // style's general layout of check boxes and icons that these cells never have: a long table
    // repaints many cells.
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty())
        return;
    // Text with line breaks is left to the style, because the single-line drawing below would run
    // its lines together.
    if (text.contains(QLatin1Char('\n'))) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    // The extra pixel matches the style's own item text margin, so text does not shift when a cell
    // is selected and drawn by the style. A frame margin of 2 gives 3 on each side, leaving 104 of
    // a 110 pixel column.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option.widget) + 1;
    const QRect rect = option.rect.adjusted(margin, 0, -margin, 0);
    const QVariant align = index.data(Qt::TextAlignmentRole);
    // Read as QStyledItemDelegate reads it.
    const Qt::Alignment alignment =
        align.isValid() && !align.isNull() ? Qt::Alignment(align.toInt()) : option.displayAlignment;
    // Disabled wins over inactive: the window's active state matters only for an enabled cell.
    QPalette::ColorGroup group = option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(option.state & QStyle::State_Active))
        group = QPalette::Inactive;
    painter->save();
    painter->setFont(option.font);
    painter->setPen(option.palette.color(group, QPalette::Text));
    painter->setClipRect(option.rect);
    const QFontMetrics metrics(option.font);
    // The text is shortened to the width inside the margins, the same rectangle it is drawn in.
    painter->drawText(rect, static_cast<int>(alignment) | Qt::TextSingleLine,
                      metrics.elidedText(text, option.textElideMode, rect.width()));
    painter->restore();
}

// The models belong to this view and each delegate to its table, since a Qt view does not take
// ownership of either. Nothing is compared here; the tables wait for setSessions.
SessionCompareView::SessionCompareView(QWidget* parent) : QWidget(parent) {
    m_summary = new QLabel;
    m_summary->setWordWrap(true);
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_note = new QLabel;
    m_note->setWordWrap(true);
    m_note->hide();

    m_sessionsModel = new ComparisonSummaryModel(this);
    m_sessions = makeTable(m_sessionsModel, this);
    m_sessions->setItemDelegate(new CompareCellDelegate(false, m_sessions));
    m_sessions->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Must follow the call above, which sets the mode of every column and would undo this
    // exception for the label column.
    m_sessions->horizontalHeader()->setSectionResizeMode(ComparisonSummaryModel::label, QHeaderView::ResizeToContents);
    m_sessions->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_sessions->setAccessibleName(QStringLiteral("Sessions"));

    m_queriesModel = new ShapeComparisonModel(this);
    m_queries = makeTable(m_queriesModel, this);
    m_queries->setItemDelegate(new CompareCellDelegate(false, m_queries));
    // A column's delegate takes precedence over the table's, so only the shape column is drawn as
    // SQL.
    m_queries->setItemDelegateForColumn(ShapeComparisonModel::shape, new CompareCellDelegate(true, m_queries));
    m_queries->horizontalHeader()->setSectionResizeMode(ShapeComparisonModel::shape, QHeaderView::Stretch);
    m_queries->setColumnWidth(ShapeComparisonModel::first, scaledToFont(110, this));
    m_queries->setColumnWidth(ShapeComparisonModel::second, scaledToFont(110, this));
    m_queries->setColumnWidth(ShapeComparisonModel::change, scaledToFont(130, this));
    m_queries->setAccessibleName(QStringLiteral("Queries by shape"));

    m_logsModel = new LogComparisonModel(this);
    m_logs = makeTable(m_logsModel, this);
    m_logs->setItemDelegate(new CompareCellDelegate(false, m_logs));
    m_logs->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_logs->setFont(Fonts::of(this).codeStyle.font);
    m_logs->setAccessibleName(QStringLiteral("Log entries"));

    m_errorsModel = new ErrorComparisonModel(this);
    m_errors = makeTable(m_errorsModel, this);
    m_errors->setItemDelegate(new CompareCellDelegate(false, m_errors));
    m_errors->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_errors->setAccessibleName(QStringLiteral("Errors"));

    m_tabs = new QTabWidget;
    m_tabs->addTab(m_queries, QStringLiteral("Queries"));
    m_tabs->addTab(m_logs, QStringLiteral("Log Entries"));
    m_tabs->addTab(m_errors, QStringLiteral("Errors"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_summary);
    layout->addWidget(m_note);
    layout->addWidget(m_sessions);
    layout->addWidget(m_tabs, 1);
}

// Replaces everything shown. If either session is null there is no comparison: the models receive
// null, and the summary and note are emptied.
void SessionCompareView::setSessions(const SessionLogInfoPtr& first, const SessionLogInfoPtr& second) {
    m_comparison = nullptr;
    if (first && second) {
        // The comparison reads the sessions' texts where they are: it holds them for as long as it
        // is shared.
        struct Compared {
            SessionLogInfoPtr first;
            SessionLogInfoPtr second;
            session_report::SessionComparison comparison;
        };
        // The sessions move into their shared, final place before they are compared, so that the
        // comparison refers to texts kept alive beside it.
        auto compared = std::make_shared<Compared>(Compared{first, second, {}});
        compared->comparison = session_report::compareSessions(*compared->first, *compared->second);
        // This pointer leads to the comparison but shares ownership of the whole Compared object,
        // so any holder of it also keeps both sessions alive.
        m_comparison = SessionComparisonPtr(compared, &compared->comparison);
    }
    m_sessionsModel->setComparison(m_comparison);
    m_queriesModel->setComparison(m_comparison);
    m_logsModel->setComparison(m_comparison);
    m_errorsModel->setComparison(m_comparison);
    m_summary->setText(m_comparison ? QString::fromStdString(m_comparison->summary()) : QString());
    const bool noted = m_comparison && !m_comparison->notes.empty();
    m_note->setVisible(noted);
    // Only the first note is shown, even when the comparison has several.
    m_note->setText(noted ? QStringLiteral("Note: ") + QString::fromStdString(m_comparison->notes.front()) : QString());
    // The summary table shows all its rows without scrolling.
    const int rows = m_sessionsModel->rowCount();
    // Header, rows and the frame at top and bottom: a 24 pixel header, 5 rows of 24 and a 1 pixel
    // frame give 146. This has to run after the model has its new rows.
    m_sessions->setFixedHeight(m_sessions->horizontalHeader()->sizeHint().height() +
                               rows * m_sessions->verticalHeader()->defaultSectionSize() + 2 * m_sessions->frameWidth());
    // Works for all three lists because their elements each offer differs(); the number is of rows
    // that differ, not of all rows.
    auto count = [](const auto& list) {
        return std::count_if(list.begin(), list.end(), [](const auto& r) { return r.differs(); });
    };
    if (m_comparison) {
        // The tab numbers here and below follow the order of the addTab calls in the constructor;
        // reordering the tabs means changing both places.
        m_tabs->setTabText(0, QStringLiteral("Queries (%1 changed)").arg(count(m_comparison->queries)));
        m_tabs->setTabText(1, QStringLiteral("Log Entries (%1 changed)").arg(count(m_comparison->logs)));
        m_tabs->setTabText(2, QStringLiteral("Errors (%1 changed)").arg(count(m_comparison->errors)));
    }
}

SessionCompareDialog::SessionCompareDialog(const SessionLogInfoPtr& first, const SessionLogInfoPtr& second,
                                           QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Compare Sessions"));
    m_view = new SessionCompareView;
    m_view->setSessions(first, second);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Close"));
    // A Close button has the reject role, so pressing it arrives as rejected rather than accepted.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_view, 1);
    layout->addWidget(buttons);
    resize(1000, 700);
}

// Rows that yield no session are left out, so the result can be shorter than the selection. The
// stable sort leaves sessions that compare as equal in the order the selection listed them.
std::vector<SessionLogInfoPtr> selectedSessions(const SessionLogTable* table) {
    std::vector<SessionLogInfoPtr> sessions;
    for (const QModelIndex& index : table->selectionModel()->selectedRows())
        if (auto session = table->sessionAtRow(index.row()))
            sessions.push_back(std::move(session));
    // In the order the command-line tool compares them too: the older first, by start time.
    std::stable_sort(sessions.begin(), sessions.end(), [](const SessionLogInfoPtr& a, const SessionLogInfoPtr& b) {
        return session_report::comparedFirst(a->sessionLogEntry, b->sessionLogEntry);
    });
    return sessions;
}

// Counts the sessions found, not the selected rows. The returned dialog deletes itself on closing,
// so a caller must not keep the plain pointer beyond that.
SessionCompareDialog* compareSelectedSessions(SessionLogTable* table) {
    const auto sessions = selectedSessions(table);
    if (sessions.size() != 2)
        return nullptr;
    auto* dialog = new SessionCompareDialog(sessions[0], sessions[1], table->window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    return dialog;
}

void installSessionCompare(SessionLogTable* table) {
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* action = new QAction(QStringLiteral("Compare"), table);
    action->setShortcut(kCompareKeys);
    // The keys work only while the table or a widget inside it has the focus, which leaves them
    // free elsewhere in the window.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(action, &QAction::triggered, table, [table] { compareSelectedSessions(table); });
    table->addAction(action);
}

// Whether the item is enabled is decided once, from the selection at the time of the call, so the
// menu should be built anew for each opening. The sessions themselves are read when the item is
// triggered.
void addCompareAction(QMenu* menu, SessionLogTable* table) {
    QAction* compare = menu->addAction(QStringLiteral("Compare"));
    compare->setShortcut(kCompareKeys);
    compare->setEnabled(table->selectionModel()->selectedRows().size() == 2);
    QObject::connect(compare, &QAction::triggered, table, [table] { compareSelectedSessions(table); });
}

} // namespace quorvane::app
