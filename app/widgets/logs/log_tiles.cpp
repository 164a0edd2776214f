/*
 * Measures and paints the rows of the log entry and query lists, and turns clicks and keys on them
 * into taps. For each row the view asks a delegate's sizeHint for the height, which comes from
 * counting wrapped lines, and later paint wraps the text for real and draws it. Both sides share
 * wrapParagraph and the padding constants, so a change to the horizontal layout in one has to be
 * repeated in the other, or text and row height drift apart. TileListView knows nothing of the row
 * contents; a predicate tells it which rows react, and it emits tileTapped for them.
 */
#include "app/widgets/logs/log_tiles.h"

#include "app/widgets/common/accessibility.h"

#include "app/models/log_entry_list_model.h"
#include "app/theme/icons.h"
#include "app/theme/theme.h"
#include "app/widgets/common/sql_highlight.h"
#include "app/widgets/common/log_level_icon.h"
#include "app/widgets/logs/query_status_label.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace quorvane::app {

namespace {

constexpr int kPadX = 8, kPadY = 4, kGap = 8, kIcon = 16, kIconGap = 4;

// The icons' size: kIcon at the usual font, larger with a larger one.
int iconSize(const QStyleOptionViewItem& option) { return scaledToFont(kIcon, option.widget); }
// Every row ends in a one-unit divider line.
constexpr int kDivider = 1;

const QWidget* widgetOf(const QStyleOptionViewItem& option) {
    return option.widget;
}

// Hover and selection backgrounds of a tappable row.
void paintTileBackground(QPainter* painter, const QStyleOptionViewItem& option, bool tappable) {
    // Rows that open nothing get neither hover tint nor focus ring, so they do not look clickable.
    if (!tappable)
        return;
    const QPalette& palette = option.palette;
    if (option.state & QStyle::State_MouseOver) {
        QColor hover = palette.color(QPalette::Highlight);
        hover.setAlphaF(0.12);
        painter->fillRect(option.rect, hover);
    }
    // TileListView has selection switched off, so this ring is what marks the current row, the one
    // that Enter or Space acts on.
    if (option.state & QStyle::State_HasFocus)
        accessibility::paintFocusRing(*painter, QRectF(option.rect), palette, 2);
}

// Columns per line of a monospaced font.
int columnsFor(const QFontMetricsF& metrics, qreal width) {
    // One letter's advance stands for all, which holds only for a monospaced font: a width of 200
    // at 8 per letter gives 25 columns. Both lower bounds matter: the advance is a divisor, and
    // wrapParagraph needs at least one column to move forward.
    const qreal advance = metrics.horizontalAdvance(QLatin1Char('M'));
    return std::max(1, static_cast<int>(std::floor(width / std::max<qreal>(advance, 1))));
}

// A line may end after a space or after . , ( ) (SQL and paths break there).
bool breaksAfter(QChar c) {
    return c == u' ' || c == u'.' || c == u',' || c == u'(' || c == u')';
}

// Lays one paragraph out in lines of at most `columns` characters, breaking after the last break
// opportunity that fits, and inside a word only when the word alone is longer than a line. Spaces
// where a line breaks are dropped. Calls `line(start, length)` per line until it returns false.
template <class LineFn>
void wrapParagraph(QStringView paragraph, int columns, LineFn&& line) {
    // With 10 columns, "select name from t" gives "select", "name from" and "t". On the first pass
    // the limit is 10, inside "name"; the search back finds the space at 6, so the cut is at 7 and
    // the space is then trimmed off.
    const qsizetype size = paragraph.size();
    qsizetype start = 0;
    // The body runs at least once, so an empty paragraph still yields one line of length 0 and
    // blank lines in the text keep their place.
    do {
        qsizetype end = size;
        qsizetype next = size;
        if (size - start > columns) {
            const qsizetype limit = start + columns;
            qsizetype cut = -1;
            // The character at the limit is the first that does not fit. If it is a space, the
            // line can use all its columns: "select name" at 6 columns breaks right after
            // "select".
            if (paragraph[limit] == u' ') {
                cut = limit; // the line is full just before a space
            } else {
                for (qsizetype i = limit - 1; i >= start; --i) {
                    if (breaksAfter(paragraph[i])) {
                        cut = i + 1;
                        break;
                    }
                }
            }
            // Without a break opportunity the word is cut at the limit: 25 letters at 10 columns
            // become 10, 10 and 5. Either way the end lies beyond the start, so the loop always
            // advances.
            end = cut > start ? cut : limit;
            next = end;
        }
        // The spaces at a break belong to neither line.
        qsizetype shownEnd = end;
        // Applies only where a line was broken; spaces at the very end of the paragraph stay on
        // its last line if they fit there.
        if (end < size)
            while (shownEnd > start && paragraph[shownEnd - 1] == u' ')
                --shownEnd;
        // Skipping may reach the end of the paragraph; the loop then stops, so spaces left after a
        // full line do not add an empty one.
        while (next < size && end < size && paragraph[next] == u' ')
            ++next;
        if (!line(start, shownEnd - start))
            return;
        start = next;
    } while (start < size);
}

// The number of lines wrapMonospaced would give, without building them.
int countLines(const QString& text, int columns, int maxLines) {
    int lines = 0;
    qsizetype start = 0;
    // Stopping at maxLines keeps the measuring of a very long message cheap, as the rest could not
    // change the row height.
    while (lines < maxLines) {
        const qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        const QStringView paragraph = QStringView(text).mid(start, (end < 0 ? text.size() : end) - start);
        // A paragraph that fits gives exactly one line in wrapParagraph too, also when it is
        // empty, so the shortcut does not change the count.
        if (paragraph.size() <= columns) {
            ++lines; // the common case: a short line
        } else {
            wrapParagraph(paragraph, columns, [&](qsizetype, qsizetype) { return ++lines < maxLines; });
        }
        if (end < 0)
            break;
        start = end + 1;
    }
    // std::clamp is defined only if maxLines is at least 1.
    return std::clamp(lines, 1, maxLines);
}

// `trailing` is all the width that badges, icons and their gaps take besides the outer padding, on
// whichever side they stand. The minimum of 40 keeps the column count sensible in a very narrow
// view.
int textWidth(const QStyleOptionViewItem& option, int trailing) {
    return std::max(40, option.rect.width() - 2 * kPadX - trailing);
}

} // namespace

void paintTileDivider(QPainter* painter, const QStyleOptionViewItem& option) {
    painter->save();
    painter->setPen(QPen(option.palette.color(QPalette::Mid), 1));
    const QRect& r = option.rect;
    // Runs through the middle of the row's last pixel line, the one kDivider adds to each size
    // hint. QRect::right() is the last pixel inside, hence the 1 added to reach the edge.
    painter->drawLine(QPointF(r.left(), r.bottom() + 0.5), QPointF(r.right() + 1, r.bottom() + 0.5));
    painter->restore();
}

namespace {

} // namespace

// Returns at most maxLines lines. `cut` records that text was left over, which is known only once
// a further line turns up, so a text that fills exactly maxLines gets no ellipsis.
QStringList wrapMonospaced(const QString& source, const QFontMetricsF& metrics, qreal width, int maxLines) {
    QString text = source;
    text.replace(QLatin1Char('\t'), QStringLiteral("    "));
    text.remove(QLatin1Char('\r'));
    const int columns = columnsFor(metrics, width);
    QStringList lines;
    qsizetype start = 0;
    bool cut = false;
    while (true) {
        const qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        const QStringView paragraph = QStringView(text).mid(start, (end < 0 ? text.size() : end) - start);
        wrapParagraph(paragraph, columns, [&](qsizetype from, qsizetype length) {
            if (lines.size() == maxLines) {
                cut = true;
                return false;
            }
            lines.append(paragraph.mid(from, length).toString());
            return true;
        });
        if (cut || end < 0)
            break;
        // The list is full and a line break follows, so there is more text: "a", "b", "c" and "d"
        // on four lines with a maximum of 3 end in "c…". wrapParagraph sees one paragraph at a
        // time and cannot notice this.
        if (lines.size() == maxLines) {
            cut = true;
            break;
        }
        start = end + 1;
    }
    if (cut && !lines.isEmpty()) {
        // The last line gives room for the ellipsis.
        QString& last = lines.last();
        // A short last line simply gets the ellipsis added. If that is too wide, elidedText drops
        // letters from the end until the line fits again.
        const QString candidate = last + QChar(0x2026);
        last = metrics.horizontalAdvance(candidate) <= width ? candidate
                                                             : metrics.elidedText(candidate, Qt::ElideRight, width);
    }
    return lines;
}

LogEntryListDelegate::LogEntryListDelegate(int maxLines, QObject* parent)
    : QStyledItemDelegate(parent), m_maxLines(maxLines) {}

// Log entries always open their details, messages only when they carry an error. The view uses
// this for clicks, keys and the cursor, and paint uses it for the hover tint, so all of them
// agree.
bool LogEntryListDelegate::isTappable(const QModelIndex& index) {
    const auto kind = static_cast<LogEntryListModel::Kind>(index.data(LogEntryListModel::KindRole).toInt());
    return kind == LogEntryListModel::Kind::logEntry || index.data(LogEntryListModel::HasErrorRole).toBool();
}

QSize LogEntryListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int icon = iconSize(option);
    const auto kind = static_cast<LogEntryListModel::Kind>(index.data(LogEntryListModel::KindRole).toInt());
    if (kind == LogEntryListModel::Kind::message) {
        // A message is a single line, so the taller of icon and text decides: 16 and 15 give 16 +
        // 8 + 1 = 25.
        const int line = QFontMetrics(option.font).height();
        return {option.rect.width(), std::max(icon, line) + 2 * kPadY + kDivider};
    }
    const QFontMetricsF metrics(Fonts::of(widgetOf(option)).codeStyle.font);
    // Takes off the level badge and its gap, then the two icons at the right with their gaps. With
    // icons of 16, a row of 400 leaves 316, the same as paint gets from its boxes. The icons' room
    // is kept even when they are not drawn, so the wrapping does not depend on them.
    const int width = textWidth(option, icon + kGap + 2 * icon + kIconGap + kGap);
    const int lines = countLines(index.data(Qt::DisplayRole).toString(), columnsFor(metrics, width), m_maxLines);
    // Rounded up so the last line is not clipped: 3 lines of 14.5 are 43.5 and take 44, which
    // makes a row of 53 with padding and divider.
    const int height = std::max<int>(icon, static_cast<int>(std::ceil(lines * metrics.lineSpacing())));
    return {option.rect.width(), height + 2 * kPadY + kDivider};
}

void LogEntryListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    const auto kind = static_cast<LogEntryListModel::Kind>(index.data(LogEntryListModel::KindRole).toInt());
    const AccentColors colors = accentColors(brightnessOf(widgetOf(option)));
    const QRect rect = option.rect;
    const int icon = iconSize(option);
    painter->save();
    paintTileBackground(painter, option, isTappable(index));
    const bool hasError = index.data(LogEntryListModel::HasErrorRole).toBool();
    if (kind == LogEntryListModel::Kind::message) {
        // MessageLogHeaderTile: one line cut off at the edge, then the alert icon or its space.
        const QRect iconBox(rect.right() - kPadX - icon + 1, rect.center().y() - icon / 2 + 1, icon, icon);
        const QRect textBox(rect.left() + kPadX, rect.top(), iconBox.left() - kGap - rect.left() - kPadX,
                            rect.height());
        painter->setFont(option.font);
        painter->setPen(option.palette.color(QPalette::Text));
        painter->setClipRect(textBox);
        painter->drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          index.data(Qt::DisplayRole).toString());
        // The alert icon lies outside the text box and would be clipped away otherwise.
        painter->setClipping(false);
        if (hasError)
            icons::paint(*painter, iconBox, icons::glyph::error, colors.red);
    } else {
        // LogEntryListTile: badge, message, stack-trace icon, alert icon; all aligned at the top.
        const int top = rect.top() + kPadY;
        paintLogLevelIcon(*painter, QRectF(rect.left() + kPadX, top, icon, icon),
                          index.data(LogEntryListModel::LogLevelRole).toInt());
        const QRect errorBox(rect.right() - kPadX - icon + 1, top, icon, icon);
        const QRect traceBox(errorBox.left() - kIconGap - icon, top, icon, icon);
        if (index.data(LogEntryListModel::HasStackTraceRole).toBool())
            icons::paint(*painter, traceBox, icons::glyph::code, colors.grey);
        if (hasError)
            icons::paint(*painter, errorBox, icons::glyph::error, colors.red);
        const TextStyle& style = Fonts::of(widgetOf(option)).codeStyle;
        const QFontMetricsF metrics(style.font);
        const int left = rect.left() + kPadX + icon + kGap;
        const qreal width = traceBox.left() - kGap - left;
        painter->setFont(style.font);
        painter->setPen(option.palette.color(QPalette::Text));
        qreal y = top;
        for (const QString& line : wrapMonospaced(index.data(Qt::DisplayRole).toString(), metrics, width, m_maxLines)) {
            // drawText with a point takes the baseline, so the ascent is added to the line's top.
            painter->drawText(QPointF(left, y + metrics.ascent()), line);
            y += metrics.lineSpacing();
        }
    }
    painter->restore();
    paintTileDivider(painter, option);
}

QSize QueryLogEntryDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QFontMetricsF metrics(Fonts::of(widgetOf(option)).codeStyle.font);
    const QSizeF badge = queryStatusLabelSize(option.font, index.data(QueryLogListModel::DurationRole).toDouble());
    // Only the status badge and one gap share the row with the query. The badge's width depends on
    // the duration, so queries may wrap at different widths from row to row.
    const int width = textWidth(option, static_cast<int>(badge.width()) + kGap);
    // The limit of 3 lines must match the one given to wrapMonospaced in paint.
    const int lines = countLines(index.data(Qt::DisplayRole).toString(), columnsFor(metrics, width), 3);
    const int height = std::max<int>(static_cast<int>(std::ceil(badge.height())),
                                     static_cast<int>(std::ceil(lines * metrics.lineSpacing())));
    return {option.rect.width(), height + 2 * kPadY + kDivider};
}

void QueryLogEntryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    const QRect rect = option.rect;
    painter->save();
    paintTileBackground(painter, option, true);
    const double duration = index.data(QueryLogListModel::DurationRole).toDouble();
    const QSizeF badge = queryStatusLabelSize(option.font, duration);
    // Placed from the right edge by its measured size; the query text then gets what remains to
    // its left.
    const QPointF badgeAt(rect.right() + 1 - kPadX - badge.width(), rect.top() + kPadY);
    paintQueryStatusLabel(*painter, badgeAt, option.font, index.data(QueryLogListModel::SuccessRole).toBool(),
                          duration);
    const TextStyle& style = Fonts::of(widgetOf(option)).codeStyle;
    const QFontMetricsF metrics(style.font);
    const int left = rect.left() + kPadX;
    const qreal width = badgeAt.x() - kGap - left;
    painter->setFont(style.font);
    const QString query = index.data(Qt::DisplayRole).toString();
    drawSqlLines(*painter, QPointF(left, rect.top() + kPadY), wrapMonospaced(query, metrics, width, 3), query,
                 metrics, option.palette.color(QPalette::Text), sqlColors(brightnessOf(widgetOf(option))));
    painter->restore();
    paintTileDivider(painter, option);
}

TileListView::TileListView(QWidget* parent) : QListView(parent) {
    // Without tracking, move events arrive only while a button is held, and the cursor would not
    // follow the rows.
    setMouseTracking(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    // Row heights depend on the width (wrapped text): with word wrap on, the view lays its rows out
    // again when only its width changes (the inspector's splitter, a scroll bar coming and going),
    // not just its height. The delegates paint the text themselves.
    setWordWrap(true);
    // Long lists are laid out in batches, so the first rows paint before the rest are measured.
    setLayoutMode(QListView::Batched);
    setBatchSize(200);
    setFrameShape(QFrame::NoFrame);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void TileListView::mouseReleaseEvent(QMouseEvent* event) {
    QListView::mouseReleaseEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    // With no predicate set, every valid row can be tapped. A click below the last row has no
    // valid index and is ignored.
    if (event->button() == Qt::LeftButton && index.isValid() && (!m_tappable || m_tappable(index)))
        emit tileTapped(index);
}

void TileListView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex index = currentIndex();
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
        index.isValid()) {
        if (!m_tappable || m_tappable(index))
            emit tileTapped(index);
        // The key counts as handled even if the row is not tappable, so the base class does not
        // act on it. Without a current row it goes on to the base class.
        return;
    }
    QListView::keyPressEvent(event);
}

void TileListView::mouseMoveEvent(QMouseEvent* event) {
    QListView::mouseMoveEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    const bool tappable = index.isValid() && (!m_tappable || m_tappable(index));
    // Set on the viewport, the child widget that lies under the mouse. The arrow has to be set
    // again explicitly when the mouse leaves a tappable row.
    viewport()->setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

} // namespace quorvane::app
