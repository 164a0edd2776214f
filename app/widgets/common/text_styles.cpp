/*
 * Derives heading and secondary fonts from a widget's own font, or from the application's when no
 * widget is given, by changing weight and size.
 */
#include "app/widgets/common/text_styles.h"

#include <QApplication>
#include <QWidget>

namespace quorvane::app::text_styles {

namespace {
QFont baseFont(const QWidget* widget) { return widget ? widget->font() : QApplication::font(); }

// Scales a font whichever unit its size was given in.
QFont scaled(QFont font, qreal factor) {
    // A QFont reports -1 for the unit it was not sized in; 10 points scaled by 1.25 give 12.5.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    else if (font.pixelSize() > 0)
        font.setPixelSize(qRound(font.pixelSize() * factor));
    return font;
}
} // namespace

QFont titleSmall(const QWidget* widget) {
    QFont font = baseFont(widget);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont titleMedium(const QWidget* widget) {
    QFont font = scaled(baseFont(widget), 1.25);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont bodySmall(const QWidget* widget) {
    return scaled(baseFont(widget), 0.9);
}

} // namespace quorvane::app::text_styles
