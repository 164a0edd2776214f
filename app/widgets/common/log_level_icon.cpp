/*
 * Draws a coloured square with a letter for a log level, as a widget, as an icon or straight into
 * a painter. The three ways meet in paintLogLevelIcon, which takes colour and letter from one
 * table through styleOf, so they cannot drift apart. The icon engine scales the painter around
 * that call, while the widget passes its own rectangle.
 */
#include "app/widgets/common/log_level_icon.h"

#include "app/theme/theme.h"

#include <QIconEngine>
#include <QPainter>

#include <algorithm>

namespace quorvane::app {

namespace {

struct LevelStyle {
    QRgb color;
    char letter;
};
// Indexed by level, so the order matters; styleOf repeats the count 5 in its range check.
constexpr LevelStyle kLevels[] = {
    {0xff757575, 'D'}, {0xff1976d2, 'I'}, {0xffbd5200, 'W'}, {0xffd32f2f, 'E'}, {0xffb71c1c, 'F'},
};

const LevelStyle& styleOf(int level) {
    return kLevels[level >= 0 && level < 5 ? level : 0];
}

class LevelIconEngine : public QIconEngine {
public:
    explicit LevelIconEngine(int level) : m_level(level) {}
    // Fits a centred square into the rectangle: 32 by 20 gives side 20, scale 1.25 and a shift of
    // 6 to the right. Mode and state are ignored, so a disabled icon looks the same.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
        const qreal side = std::min(rect.width(), rect.height());
        const qreal scale = side / kLogLevelIconSize;
        painter->save();
        painter->translate(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2);
        painter->scale(scale, scale);
        paintLogLevelIcon(*painter, QRectF(0, 0, kLogLevelIconSize, kLogLevelIconSize), m_level);
        painter->restore();
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pm(size);
        // A new pixmap has undefined content, and a size that is not square leaves a part the
        // badge does not cover.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }
    QIconEngine* clone() const override { return new LevelIconEngine(m_level); }

private:
    int m_level;
};

} // namespace

QColor logLevelColor(int level) {
    return QColor::fromRgb(styleOf(level).color);
}

QChar logLevelLetter(int level) {
    return QLatin1Char(styleOf(level).letter);
}

void paintLogLevelIcon(QPainter& painter, const QRectF& rect, int level) {
    // A square as high as `rect` (kLogLevelIconSize at the usual font), the letter in proportion.
    const qreal side = std::min(rect.width(), rect.height());
    const QRectF box(rect.topLeft(), QSizeF(side, side));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(box, logLevelColor(level));
    QFont font = painter.font();
    // A side of 24 gives 10 * 24 / 16 = 15 pixels. Qt rejects a pixel size of 0, hence the minimum
    // of 1.
    font.setPixelSize(std::max(1, qRound(10 * side / kLogLevelIconSize)));
    font.setBold(false);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, QString(logLevelLetter(level)));
    painter.restore();
}

QIcon logLevelIcon(int level) {
    // QIcon takes ownership of the engine.
    return QIcon(new LevelIconEngine(level));
}

LogLevelIcon::LogLevelIcon(int level, QWidget* parent) : QWidget(parent), m_level(level) {
    // The font scale is read once, here; at 1.5 the widget is 24 units square.
    setFixedSize(QSize(kLogLevelIconSize, kLogLevelIconSize) * fontScale(this));
}

void LogLevelIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintLogLevelIcon(painter, rect(), m_level);
}

} // namespace quorvane::app
