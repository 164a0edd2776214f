#include "app/widgets/logs/repeated_query_delegate.h"

#include "app/models/repeated_query_model.h"
#include "app/theme/theme.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace quorvane::app {

namespace {

constexpr qreal kPadX = 5, kPadY = 2;
constexpr int kRowPadX = 8, kRowPadY = 4, kGap = 4;

QFont badgeFont(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.85);
    font.setBold(true);
    return font;
}

int countOf(const QModelIndex& index) {
    return index.data(RepeatedQueryModel::CountRole).toInt();
}

// The strip at the right of the row that count badges take, gap included: the same on every row of a
// list that shows any count, so that the query badges stay in one column.
int stripWidth(const QStyleOptionViewItem& option, const QModelIndex& index) {
    const auto* model = qobject_cast<const RepeatedQueryModel*>(index.model());
    int widest = countOf(index);
    if (model) {
        const bool anyCount = model->grouped() ? model->sharedShapes() > 0 : model->repeatedShapes() > 0;
        widest = anyCount && model->sourceModel() ? model->sourceModel()->rowCount() : 0;
    }
    return widest > 0 ? static_cast<int>(std::ceil(RepeatedQueryDelegate::countBadgeSize(option.font, widest).width())) + kGap
                      : 0;
}

} // namespace

QString RepeatedQueryDelegate::countText(int count) {
    return QChar(0x00D7) + QString::number(count);
}

QSizeF RepeatedQueryDelegate::countBadgeSize(const QFont& baseFont, int count) {
    const QFontMetricsF fm(badgeFont(baseFont));
    return {fm.horizontalAdvance(countText(count)) + 2 * kPadX, std::max<qreal>(12, fm.height()) + 2 * kPadY};
}

QSize RepeatedQueryDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem narrowed = option;
    narrowed.rect.setWidth(option.rect.width() - stripWidth(option, index));
    const QSize hint = QueryLogEntryDelegate::sizeHint(narrowed, index);
    return {option.rect.width(), hint.height()};
}

void RepeatedQueryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    const int count = countOf(index);
    const int strip = stripWidth(option, index);
    if (strip <= 0) {
        QueryLogEntryDelegate::paint(painter, option, index);
        return;
    }
    // The row's hover shade across the whole row, then the query row left of the badge.
    if (option.state & QStyle::State_MouseOver) {
        QColor hover = option.palette.color(QPalette::Highlight);
        hover.setAlphaF(0.12);
        painter->fillRect(option.rect, hover);
    }
    QStyleOptionViewItem narrowed = option;
    narrowed.state &= ~QStyle::State_MouseOver;
    narrowed.rect.setWidth(option.rect.width() - strip);
    QueryLogEntryDelegate::paint(painter, narrowed, index);
    paintTileDivider(painter, option);
    if (count <= 0)
        return;

    const QSizeF size = countBadgeSize(option.font, count);
    const QRectF box(option.rect.right() + 1 - kRowPadX - size.width(), option.rect.top() + kRowPadY, size.width(),
                     size.height());
    // Base shades keep white text readable on both themes, like the query badge.
    const AccentColors colors = accentColors(Brightness::light);
    const bool repeated = index.data(RepeatedQueryModel::RepeatedRole).toBool();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(box, 2, 2);
    painter->fillPath(path, repeated ? colors.orange : colors.grey);
    painter->setFont(badgeFont(option.font));
    painter->setPen(Qt::white);
    painter->drawText(box, Qt::AlignCenter, countText(count));
    painter->restore();
}

} // namespace quorvane::app
