#include "app/widgets/logs/session_log_table.h"

#include "app/models/session_filter_proxy_model.h"
#include "app/models/session_log_table_model.h"
#include "app/theme/icons.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QScrollBar>
#include <QSet>
#include <QStyleFactory>

#include <algorithm>
#include <cmath>

namespace quorvane::app {

namespace {

constexpr int kRowHeight = 24;
constexpr qreal kMark = 18, kDot = 8, kMargin = 8;

int units(double value) {
    return static_cast<int>(std::lround(value));
}

// Header labels start where the cells' texts start, 8 units into their sections.
class HeaderMarginStyle : public QProxyStyle {
public:
    HeaderMarginStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        if (element == CE_HeaderLabel && option) {
            // The label comes inset by the style's own header margin; move it to the cells' margin.
            const int inset = static_cast<int>(kMargin) - baseStyle()->pixelMetric(PM_HeaderMargin, option, widget);
            if (const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option); header && inset > 0) {
                QStyleOptionHeader moved = *header;
                moved.rect.adjust(inset, 0, -inset, 0);
                QProxyStyle::drawControl(element, &moved, painter, widget);
                return;
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

SessionStatus statusOf(const QModelIndex& index) {
    const int bits = index.data(SessionLogTableModel::StatusRole).toInt();
    return {(bits & SessionLogTableModel::errorBit) != 0, (bits & SessionLogTableModel::slowBit) != 0,
            (bits & SessionLogTableModel::openBit) != 0};
}

} // namespace

const std::array<ColumnWidths, 8>& sessionLogColumnWidths() {
    static const std::array<ColumnWidths, 8> widths{{
        {38.5, 38.5, 38.5},
        {90, 50, 90},
        {150, 50, 400},
        {150, 50, 400},
        {80, 50, 80},
        {80, 50, 80},
        {180, 50, 180},
        {80, 50, 200},
    }};
    return widths;
}

std::vector<IndicatorMark> indicatorMarks(const SessionStatus& status) {
    std::vector<IndicatorMark> marks;
    if (status.showsAlert())
        marks.push_back(IndicatorMark::alert);
    if (status.showsSlow())
        marks.push_back(IndicatorMark::slow);
    if (marks.empty())
        marks.push_back(status.open ? IndicatorMark::openMark : IndicatorMark::dot);
    return marks;
}

QColor indicatorColor(Brightness brightness, const SessionStatus& status) {
    const AccentColors colors = accentColors(brightness);
    if (status.error)
        return colors.red;
    if (status.slow)
        return colors.orange;
    return colors.green;
}

std::vector<int> fitColumnWidths(const std::vector<int>& preferred, const std::vector<int>& minimum, int available,
                                 int pinned) {
    std::vector<int> widths = preferred;
    const int n = static_cast<int>(widths.size());
    if (n == 0)
        return widths;
    const int last = n - 1;
    int others = 0;
    for (int i = 0; i < last; ++i)
        others += widths[i];
    // With room to spare the last column takes it.
    widths[last] = std::max(preferred[last], available - others);
    const int over = others + widths[last] - available;
    if (over <= 0)
        return widths;
    // Too wide: every column but the fixed first one (and the one being dragged) gives way in
    // proportion to its room above its minimum.
    std::vector<int> shrinkable;
    long long slack = 0;
    for (int i = 1; i < n; ++i) {
        if (i != pinned && widths[i] > minimum[i]) {
            shrinkable.push_back(i);
            slack += widths[i] - minimum[i];
        }
    }
    if (slack <= over) {
        for (int i : shrinkable)
            widths[i] = minimum[i];
        return widths;
    }
    int cut = 0;
    std::vector<std::pair<long long, int>> fractions; // (remainder, column)
    for (int i : shrinkable) {
        const long long share = static_cast<long long>(over) * (widths[i] - minimum[i]);
        const int c = static_cast<int>(share / slack);
        fractions.emplace_back(share % slack, i);
        widths[i] -= c;
        cut += c;
    }
    // The units left over go to the columns with the largest fractions.
    std::sort(fractions.begin(), fractions.end(), std::greater<>());
    for (auto it = fractions.begin(); cut < over && it != fractions.end(); ++it) {
        if (widths[it->second] > minimum[it->second]) {
            --widths[it->second];
            ++cut;
        }
    }
    return widths;
}

void SessionTextDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    const QString text = cell.text;
    cell.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // The background (alternating rows, selection) across the whole cell, then the text inside the margin.
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
    QRect textRect = option.rect.adjusted(kMargin, 0, -kMargin, 0);
    const bool selected = cell.state & QStyle::State_Selected;
    if (index.data(SessionLogTableModel::KeptRole).toBool() && textRect.width() > kKeptMark) {
        // The kept mark at the right end of the cell, in the link colour (the selected text's on a
        // selected row).
        const QRectF mark(textRect.right() + 1 - kKeptMark, option.rect.center().y() + 1 - kKeptMark / 2.0, kKeptMark,
                          kKeptMark);
        const QColor color = selected ? cell.palette.color(QPalette::HighlightedText)
                                      : accentColors(brightnessOf(widget)).blue;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        icons::paint(*painter, mark, icons::glyph::bookmark, color);
        painter->restore();
        textRect.setRight(textRect.right() - kKeptMark - 2);
    }
    if (textRect.width() <= 0 || text.isEmpty())
        return;
    const QPalette::ColorGroup group = !(cell.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (cell.state & QStyle::State_Active)  ? QPalette::Active
                                                                              : QPalette::Inactive;
    painter->save();
    painter->setFont(cell.font);
    painter->setPen(cell.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    const QString shown = QFontMetrics(cell.font).elidedText(text, cell.textElideMode, textRect.width());
    painter->drawText(textRect, static_cast<int>(cell.displayAlignment | Qt::TextSingleLine), shown);
    painter->restore();
}

QSize SessionTextDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QSize hint = QStyledItemDelegate::sizeHint(option, index);
    const int mark = index.data(SessionLogTableModel::KeptRole).toBool() ? kKeptMark + 2 : 0;
    return {QFontMetrics(option.font).horizontalAdvance(index.data().toString()) + 2 * kMargin + mark, hint.height()};
}

void SessionIndicatorDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    // The selection background first, as for every other cell.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : nullptr;
    if (style)
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    const SessionStatus status = statusOf(index);
    const bool selected = option.state & QStyle::State_Selected;
    // On the selection colour the marks take the selected text's colour, which contrasts with it in both themes.
    const QColor color = selected ? option.palette.color(QPalette::HighlightedText)
                                  : indicatorColor(brightnessOf(widget), status);
    const auto marks = indicatorMarks(status);
    const QRectF cell = option.rect;
    // The marks grow with the font, as the row does.
    const qreal scale = fontScale(widget);
    const qreal markSize = kMark * scale, dotSize = kDot * scale;
    const qreal content = markSize * static_cast<qreal>(marks.size());
    // The inner margin, narrowed when two icons would not fit beside it.
    const qreal margin = std::clamp((cell.width() - content) / 2, 0.0, kMargin);
    qreal x = cell.left() + margin;
    const qreal y = cell.center().y() - markSize / 2;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setClipRect(option.rect);
    for (IndicatorMark mark : marks) {
        const QRectF box(x, y, markSize, markSize);
        switch (mark) {
        case IndicatorMark::alert:
            icons::paint(*painter, box, icons::glyph::error, color);
            break;
        case IndicatorMark::slow:
            icons::paint(*painter, box, icons::glyph::timer, color);
            break;
        case IndicatorMark::openMark: {
            QColor faded = color;
            faded.setAlphaF(0.5);
            icons::paint(*painter, box, icons::glyph::syncAlt, faded);
            [[fallthrough]];
        }
        case IndicatorMark::dot:
            painter->setPen(Qt::NoPen);
            painter->setBrush(color);
            painter->drawEllipse(box.center(), dotSize / 2, dotSize / 2);
            break;
        }
        x += markSize;
    }
    painter->restore();
}

SessionLogTable::SessionLogTable(OnSelect onSelect, QWidget* parent)
    : QTableView(parent), m_onSelect(std::move(onSelect)) {
    m_model = new SessionLogTableModel(this);
    m_proxy = new SessionFilterProxyModel(m_model, this);
    setModel(m_proxy);
    setItemDelegate(new SessionTextDelegate(this));
    setItemDelegateForColumn(SessionLogTableModel::indicator, new SessionIndicatorDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setWordWrap(false);
    setShowGrid(false);
    setAlternatingRowColors(true);
    setFrameShape(QFrame::NoFrame);
    setTextElideMode(Qt::ElideRight);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // A row is at least a line of text high, however large the font.
    const int rowHeight = std::max(scaledToFont(kRowHeight, this), fontMetrics().height() + 6);
    verticalHeader()->setMinimumSectionSize(rowHeight);
    verticalHeader()->setDefaultSectionSize(rowHeight);
    auto* header = horizontalHeader();
    auto* headerStyle = new HeaderMarginStyle;
    headerStyle->setParent(this);
    header->setStyle(headerStyle);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setHighlightSections(false);
    // A click on a header sorts by that column: ascending, descending, then the server's order.
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(false);
    connect(header, &QHeaderView::sectionClicked, this, [this, header](int column) {
        m_proxy->cycleSort(column);
        header->setSortIndicatorShown(m_proxy->sortColumn() >= 0);
        if (m_proxy->sortColumn() >= 0)
            header->setSortIndicator(m_proxy->sortColumn(), m_proxy->sortOrder());
    });
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(units(sessionLogColumnWidths()[0].minimum * fontScale(this)));
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionResizeMode(SessionLogTableModel::indicator, QHeaderView::Fixed);
    connect(header, &QHeaderView::sectionResized, this,
            [this](int column, int, int newSize) { clampColumn(column, newSize); });
    setAccessibleName(QStringLiteral("Sessions"));
    // Tab and Shift+Tab leave the table; the arrow keys move within it.
    setTabKeyNavigation(false);
    // A click on the selected row reports it again.
    connect(this, &QTableView::clicked, this, [this](const QModelIndex& index) {
        if (!m_reportedBySelection)
            report(index.row());
        m_reportedBySelection = false;
    });
    // The page follows the selection whoever changes it: a click, the keyboard, or assistive
    // technology selecting a row through the table's accessible interface. The current row moves
    // with the selection.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this](const QItemSelection& added) {
        // The one selected row; with several (Ctrl+click, or assistive technology adding a row),
        // the row just added.
        QModelIndexList rows = selectionModel()->selectedRows();
        if (rows.size() != 1) {
            QSet<int> addedRows;
            for (const QModelIndex& index : added.indexes())
                addedRows.insert(index.row());
            if (addedRows.size() != 1)
                return;
            rows = {m_proxy->index(*addedRows.begin(), 0)};
        }
        const QModelIndex selected = rows.front();
        if (selectionModel()->currentIndex().row() != selected.row())
            selectionModel()->setCurrentIndex(selected.siblingAtColumn(std::max(0, currentIndex().column())),
                                              QItemSelectionModel::NoUpdate);
        // A merge that moves the selected row (rows arriving above it) selects the same session.
        const SessionLogInfoPtr session = sessionAtRow(selected.row());
        if (session && session == m_lastReported)
            return;
        report(selected.row());
        // A press selects before its click arrives; that click must not report the row twice.
        m_reportedBySelection = m_pressing;
    });
    connect(m_model, &QAbstractItemModel::modelReset, this, &SessionLogTable::resetColumnWidths);
    // Rows that come or go above the top edge move the scroll position by their height, so that what
    // is shown stays in place; at the very top new rows show. These run after the view and its header
    // have taken the change in.
    connect(m_proxy, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int start, int end) {
        QScrollBar* bar = verticalScrollBar();
        // The header counts the new rows now: the top row is found below them.
        const int top = rowAt(0);
        if (bar->value() == 0 || top < 0 || start > top)
            return;
        updateGeometries();
        bar->setValue(bar->value() + (end - start + 1) * verticalHeader()->defaultSectionSize());
    });
    connect(m_proxy, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this](const QModelIndex&, int start, int end) {
        const int top = rowAt(0);
        m_removedAbove = verticalScrollBar()->value() == 0 || top < 0 || start > top
                             ? 0
                             : (std::min(end, top - 1) - start + 1) * verticalHeader()->defaultSectionSize();
    });
    connect(m_proxy, &QAbstractItemModel::rowsRemoved, this, [this] {
        if (m_removedAbove > 0)
            verticalScrollBar()->setValue(std::max(0, verticalScrollBar()->value() - m_removedAbove));
        m_removedAbove = 0;
    });
    resetColumnWidths();
}

void SessionLogTable::setSessions(SessionLogList sessions) {
    m_model->setSessions(std::move(sessions));
}

void SessionLogTable::resetColumnWidths() {
    m_preferred.clear();
    // Column widths are in units of the usual font; a larger font widens them alike.
    const qreal scale = fontScale(this);
    for (const auto& widths : sessionLogColumnWidths())
        m_preferred.push_back(units(widths.initial * scale));
    fitColumns();
}

void SessionLogTable::fitColumns(int pinned) {
    if (static_cast<int>(m_preferred.size()) != SessionLogTableModel::numColumns)
        return;
    std::vector<int> minimum;
    for (int column = 0; column < SessionLogTableModel::numColumns; ++column)
        minimum.push_back(columnMinimum(column));
    const std::vector<int> fitted = fitColumnWidths(m_preferred, minimum, viewport()->width(), pinned);
    const bool wasClamping = m_clamping;
    m_clamping = true;
    for (int column = 0; column < SessionLogTableModel::numColumns; ++column)
        if (columnWidth(column) != fitted[static_cast<std::size_t>(column)])
            horizontalHeader()->resizeSection(column, fitted[static_cast<std::size_t>(column)]);
    m_clamping = wasClamping;
}

int SessionLogTable::columnMinimum(int column) const {
    // Its minimum in units of the usual font, and never narrower than its title.
    const auto& widths = sessionLogColumnWidths()[static_cast<std::size_t>(column)];
    const QString title = model()->headerData(column, Qt::Horizontal).toString();
    const int titleWidth =
        title.isEmpty() ? 0 : horizontalHeader()->fontMetrics().horizontalAdvance(title) + static_cast<int>(2 * kMargin);
    return std::max(units(widths.minimum * fontScale(this)), titleWidth);
}

void SessionLogTable::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    fitColumns();
}

void SessionLogTable::setKeptMarks(KeptSessionMarks marks) {
    m_model->setKeptMarks(std::move(marks));
}

void SessionLogTable::setSearchResult(SessionSearchResultPtr result) {
    m_proxy->setSearchResult(std::move(result));
}

SessionLogInfoPtr SessionLogTable::sessionAtRow(int row) const {
    return m_model->sessionAt(m_proxy->sourceRow(row));
}

int SessionLogTable::rowOf(const SessionLogInfo* session) const {
    if (!session)
        return -1;
    const int source = m_model->rowOf(sessionKey(*session));
    return source < 0 ? -1 : m_proxy->rowOfSource(source);
}

namespace {

bool extends(const QInputEvent* event) {
    return event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
}

} // namespace

void SessionLogTable::mousePressEvent(QMouseEvent* event) {
    m_reportedBySelection = false;
    m_pressing = true;
    m_extending = extends(event);
    QTableView::mousePressEvent(event);
    m_extending = false;
    m_pressing = false;
}

void SessionLogTable::mouseReleaseEvent(QMouseEvent* event) {
    m_extending = extends(event);
    QTableView::mouseReleaseEvent(event);
    m_extending = false;
}

void SessionLogTable::keyPressEvent(QKeyEvent* event) {
    m_extending = extends(event);
    QTableView::keyPressEvent(event);
    m_extending = false;
}

void SessionLogTable::showSelected(const SessionLogInfo* session) {
    if (m_extending)
        return;
    const int row = rowOf(session);
    if (row < 0) {
        selectionModel()->clear();
        return;
    }
    const QModelIndex index = m_proxy->index(row, SessionLogTableModel::sessionId);
    if (selectionModel()->isRowSelected(row) && selectionModel()->currentIndex().row() == row)
        return;
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void SessionLogTable::clampColumn(int column, int newSize) {
    if (m_clamping || column < 0 || column >= SessionLogTableModel::numColumns ||
        static_cast<int>(m_preferred.size()) != SessionLogTableModel::numColumns)
        return;
    // A column dragged by the user: its new width within its bounds becomes its width when there is
    // room, and the others make way for it.
    // The others keep the widths they show, so that nothing else jumps while the user drags.
    const int last = SessionLogTableModel::numColumns - 1;
    for (int other = 0; other < last; ++other)
        if (other != column)
            m_preferred[static_cast<std::size_t>(other)] = columnWidth(other);
    const auto& widths = sessionLogColumnWidths()[static_cast<std::size_t>(column)];
    const int least = columnMinimum(column);
    m_preferred[static_cast<std::size_t>(column)] =
        std::clamp(newSize, least, std::max(least, units(widths.maximum * fontScale(this))));
    fitColumns(column);
}

void SessionLogTable::report(int row) {
    if (m_onSelect)
        if (auto session = sessionAtRow(row)) {
            m_lastReported = session;
            m_onSelect(std::move(session));
        }
}

} // namespace quorvane::app
