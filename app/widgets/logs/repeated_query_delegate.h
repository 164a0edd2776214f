#pragma once

// Paints the rows of a RepeatedQueryModel: the query row of QueryLogEntryDelegate and, at its
// right, a count badge ("×4") on the queries whose shape repeats, orange when the shape is repeated
// often enough to be flagged, grey for a smaller group in the grouped list.

#include "app/widgets/logs/log_tiles.h"

namespace quorvane::app {

class RepeatedQueryDelegate : public QueryLogEntryDelegate {
    Q_OBJECT
public:
    using QueryLogEntryDelegate::QueryLogEntryDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // "×N"; the badge's size for it with the given font.
    static QString countText(int count);
    static QSizeF countBadgeSize(const QFont& baseFont, int count);
};

} // namespace quorvane::app
