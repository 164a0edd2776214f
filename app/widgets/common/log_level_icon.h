#pragma once

// The badge of a log level: a 16-unit square in the level's fixed colour with the level's initial in
// white. The colours do not follow the theme.

#include <QColor>
#include <QIcon>
#include <QWidget>

class QPainter;
class QRectF;

namespace quorvane::app {

inline constexpr int kLogLevelIconSize = 16;

// Level index 0 debug, 1 info, 2 warning, 3 error, 4 fatal; other indexes draw as debug.
QColor logLevelColor(int level);
QChar logLevelLetter(int level);
// Paints the badge into the top-left 16 units of `rect`.
void paintLogLevelIcon(QPainter& painter, const QRectF& rect, int level);
// The badge as an icon, for drop-downs and buttons.
QIcon logLevelIcon(int level);

class LogLevelIcon : public QWidget {
    Q_OBJECT
public:
    explicit LogLevelIcon(int level, QWidget* parent = nullptr);
    int level() const { return m_level; }
    QSize sizeHint() const override { return {kLogLevelIconSize, kLogLevelIconSize}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_level;
};

} // namespace quorvane::app
