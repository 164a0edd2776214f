#pragma once

// The badge of a query: green with a check mark when it succeeded, red with a failure mark when it
// failed, and its duration in whole milliseconds.

#include <QWidget>

class QPainter;
class QRectF;

namespace quorvane::app {

// "N ms" for a duration in seconds, rounded to the nearest millisecond (halves away from zero).
QString queryDurationText(double seconds);

// The badge's size for a duration, with the given widget's font.
QSizeF queryStatusLabelSize(const QFont& baseFont, double seconds);
// Paints the badge with its top-left corner at `topLeft`.
void paintQueryStatusLabel(QPainter& painter, QPointF topLeft, const QFont& baseFont, bool success, double seconds);

class QueryStatusLabel : public QWidget {
    Q_OBJECT
public:
    QueryStatusLabel(bool success, double seconds, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    bool success() const { return m_success; }
    QString text() const { return queryDurationText(m_seconds); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_success;
    double m_seconds;
};

} // namespace quorvane::app
