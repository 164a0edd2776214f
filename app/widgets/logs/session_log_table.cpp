#include "app/widgets/logs/session_log_table.h"

#include "app/models/session_log_table_model.h"
#include "app/theme/icons.h"

#include <QHeaderView>
#include <QPainter>

#include <cmath>

namespace quorvane::app {

namespace {

constexpr int kRowHeight = 24;
constexpr qreal kMark = 18, kDot = 8, kMargin = 8;

int units(double value) {
    return static_cast<int>(std::lround(value));
}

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
    const QColor color = selected ? QColor(Qt::white) : indicatorColor(brightnessOf(widget), status);
    const auto marks = indicatorMarks(status);
    const QRectF cell = option.rect;
    const qreal content = kMark * static_cast<qreal>(marks.size());
    // The inner margin, narrowed when two icons would not fit beside it.
    const qreal margin = std::clamp((cell.width() - content) / 2, 0.0, kMargin);
    qreal x = cell.left() + margin;
    const qreal y = cell.center().y() - kMark / 2;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setClipRect(option.rect);
    for (IndicatorMark mark : marks) {
        const QRectF box(x, y, kMark, kMark);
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
            painter->drawEllipse(box.center(), kDot / 2, kDot / 2);
            break;
        }
        x += kMark;
    }
    painter->restore();
}

SessionLogTable::SessionLogTable(OnSelect onSelect, QWidget* parent)
    : QTableView(parent), m_onSelect(std::move(onSelect)) {
    m_model = new SessionLogTableModel(this);
    setModel(m_model);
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
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    verticalHeader()->setMinimumSectionSize(kRowHeight);
    auto* header = horizontalHeader();
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setHighlightSections(false);
    header->setSectionsClickable(false);
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(units(sessionLogColumnWidths()[0].minimum));
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionResizeMode(SessionLogTableModel::indicator, QHeaderView::Fixed);
    connect(header, &QHeaderView::sectionResized, this,
            [this](int column, int, int newSize) { clampColumn(column, newSize); });
    connect(this, &QTableView::clicked, this, [this](const QModelIndex& index) { report(index.row()); });
    // Moving the selection with the keyboard selects too.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid())
                    report(current.row());
            });
    setSessions(nullptr);
}

void SessionLogTable::setSessions(SessionLogList sessions) {
    m_model->setSessions(std::move(sessions));
    for (int column = 0; column < SessionLogTableModel::numColumns; ++column)
        setColumnWidth(column, units(sessionLogColumnWidths()[static_cast<std::size_t>(column)].initial));
}

void SessionLogTable::clampColumn(int column, int newSize) {
    if (m_clamping || column < 0 || column >= SessionLogTableModel::numColumns)
        return;
    const auto& widths = sessionLogColumnWidths()[static_cast<std::size_t>(column)];
    const int clamped = std::clamp(newSize, units(widths.minimum), units(widths.maximum));
    if (clamped != newSize) {
        m_clamping = true;
        horizontalHeader()->resizeSection(column, clamped);
        m_clamping = false;
    }
}

void SessionLogTable::report(int row) {
    if (m_onSelect)
        if (auto session = m_model->sessionAt(row))
            m_onSelect(std::move(session));
}

} // namespace quorvane::app
