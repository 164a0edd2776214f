/*
 * Draws a standard push button with the palette's highlight colours in place of its button
 * colours, and makes it its dialog's default.
 */
#include "app/widgets/common/primary_button.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace quorvane::app {

PrimaryButton::PrimaryButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setDefault(true);
    setAutoDefault(true);
}

void PrimaryButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The colours go into this paint's option, leaving the widget's palette alone; a disabled
    // button keeps its usual look.
    if (isEnabled()) {
        // Colours taken at paint time, so a theme change needs nothing else.
        for (auto group : {QPalette::Active, QPalette::Inactive}) {
            option.palette.setColor(group, QPalette::Button, palette().color(QPalette::Highlight));
            option.palette.setColor(group, QPalette::ButtonText, palette().color(QPalette::HighlightedText));
        }
    }
    painter.drawControl(QStyle::CE_PushButton, option);
}

} // namespace quorvane::app
