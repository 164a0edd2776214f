/*
 * Measures and paints the duration badge. The free functions hold all the geometry and work with
 * any painter, while QueryStatusLabel only calls them with its own font. Measuring and painting
 * rely on the same paddings and the same reduced font, so a change to one has to be made in the
 * other.
 */
#include "app/widgets/logs/query_status_label.h"

#include "app/theme/icons.h"
#include "app/theme/theme.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace quorvane::app {

namespace {

constexpr qreal kPadX = 4, kPadY = 2, kIcon = 12, kGap = 2;

QFont smallFont(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.85);
    font.setBold(false);
    return font;
}

} // namespace

// A duration under half a millisecond reads "0 ms"; 1.25 seconds reads "1250 ms".
QString queryDurationText(double seconds) {
    return QString::number(static_cast<long long>(std::llround(seconds * 1000))) + QStringLiteral(" ms");
}

QSizeF queryStatusLabelSize(const QFont& baseFont, double seconds) {
    const QFontMetricsF fm(smallFont(baseFont));
    // For text 40 wide in a font 14 high: 4 + 12 + 2 + 40 + 4 = 62 wide and 14 + 2 * 2 = 18 high.
    return {kPadX + kIcon + kGap + fm.horizontalAdvance(queryDurationText(seconds)) + kPadX,
            std::max(kIcon, fm.height()) + 2 * kPadY};
}

void paintQueryStatusLabel(QPainter& painter, QPointF topLeft, const QFont& baseFont, bool success, double seconds) {
    const QSizeF size = queryStatusLabelSize(baseFont, seconds);
    const QRectF box(topLeft, size);
    // The base (darker) shades, so that white stays readable on both themes.
    const AccentColors colors = accentColors(Brightness::light);
    // The painter is the caller's, so its font, pen and hints are put back at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(box, 2, 2);
    painter.fillPath(path, success ? colors.green : colors.red);
    const QRectF iconBox(box.left() + kPadX, box.center().y() - kIcon / 2, kIcon, kIcon);
    if (success) {
        icons::paint(painter, iconBox, icons::glyph::check, Qt::white);
    } else {
        // The failure mark is drawn one unit smaller on each side than the check mark.
        icons::paint(painter, iconBox.adjusted(1, 1, -1, -1), icons::glyph::close, Qt::white);
    }
    painter.setFont(smallFont(baseFont));
    painter.setPen(Qt::white);
    // What is left is exactly the measured text width: in a box 62 wide, 62 - 4 - 16 - 2 = 40.
    const QRectF textBox(iconBox.right() + kGap, box.top(), box.right() - kPadX - iconBox.right() - kGap, box.height());
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter, queryDurationText(seconds));
    painter.restore();
}

QueryStatusLabel::QueryStatusLabel(bool success, double seconds, QWidget* parent)
    : QWidget(parent), m_success(success), m_seconds(seconds) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize QueryStatusLabel::sizeHint() const {
    // toSize() rounds to nearest, so 62.4 would become 62 and cut the badge; the extra unit makes
    // it 63.
    return queryStatusLabelSize(font(), m_seconds).toSize() + QSize(1, 1);
}

void QueryStatusLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintQueryStatusLabel(painter, QPointF(0, 0), font(), m_success, m_seconds);
}

} // namespace quorvane::app
