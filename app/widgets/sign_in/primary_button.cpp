/*
 * Gives a push button the application's highlight colours through its palette and renews them when
 * the application palette or style changes.
 */
#include "app/widgets/sign_in/primary_button.h"

#include <QApplication>
#include <QEvent>

namespace quorvane::app {

PrimaryButton::PrimaryButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    recolour();
}

void PrimaryButton::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    // PaletteChange is left out on purpose: setPalette() in recolour() triggers it, so reacting to
    // it would recurse.
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::StyleChange)
        recolour();
}

void PrimaryButton::recolour() {
    // Built from the application's palette, not the widget's own, which this replaces.
    QPalette p = QApplication::palette(this);
    const QColor fill = p.color(QPalette::Active, QPalette::Highlight);
    const QColor text = p.color(QPalette::Active, QPalette::HighlightedText);
    // The disabled group keeps its colours, so a disabled button still looks disabled.
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Button, fill);
        p.setColor(group, QPalette::ButtonText, text);
    }
    setPalette(p);
}

} // namespace quorvane::app
