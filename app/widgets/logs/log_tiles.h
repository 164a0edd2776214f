#pragma once

// The rows of the inspector's lists, painted by delegates (never a widget per row):
//   MessageLogHeaderTile  "endpoint.messageName" and a red alert icon when the message failed
//   LogEntryListTile      level badge, message in the code font (at most N lines), trace and error icons
//   QueryLogEntryTile     query text in the code font (at most 3 lines) and the query badge
// TileListView is the list they sit in: it reports a click (or Enter) on a row that reacts to it.

#include <QListView>
#include <QStyledItemDelegate>

namespace quorvane::app {

// Lays text out for painting in a monospaced font: paragraphs broken at word boundaries (after a space,
// or after . , ( ) in SQL and paths), inside a word only when the word alone is wider than the line;
// at most `maxLines` lines, the last one ending with an ellipsis when text was cut.
QStringList wrapMonospaced(const QString& text, const QFontMetricsF& metrics, qreal width, int maxLines);

// The divider line along the bottom edge of a row.
void paintTileDivider(QPainter* painter, const QStyleOptionViewItem& option);

// Paints the rows of a LogEntryListModel.
class LogEntryListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    LogEntryListDelegate(int maxLines, QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Whether a click on the row does something.
    static bool isTappable(const QModelIndex& index);
    int maxLines() const { return m_maxLines; }

private:
    int m_maxLines;
};

// Paints the rows of a QueryLogListModel.
class QueryLogEntryDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class TileListView : public QListView {
    Q_OBJECT
public:
    explicit TileListView(QWidget* parent = nullptr);
    // Which rows react to a click; all by default.
    void setTappable(std::function<bool(const QModelIndex&)> tappable) { m_tappable = std::move(tappable); }

signals:
    void tileTapped(const QModelIndex& index);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    std::function<bool(const QModelIndex&)> m_tappable;
};

} // namespace quorvane::app
