#include "app/theme/theme.h"

#include "app/theme/icons.h"

#include <QApplication>
#include <QFontDatabase>
#include <QStyleFactory>
#include <QWidget>

namespace quorvane::app {

namespace {

bool isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128;
}

Brightness& startupBrightness() {
    // Captured before applyTheme replaces the application palette.
    static Brightness b = isDark(QGuiApplication::palette()) ? Brightness::dark : Brightness::light;
    return b;
}

QString& loadedFamily() {
    static QString family = QStringLiteral("JetBrains Mono");
    return family;
}

QFont monoFont(qreal pointSize) {
    QFont font(Fonts::family());
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setWeight(QFont::Normal);
    font.setPointSizeF(pointSize);
    return font;
}

Fonts makeFonts(const QColor& color) {
    return Fonts{{monoFont(10.5), color}, {monoFont(10.0), color}};
}

} // namespace

Brightness systemBrightness() { return startupBrightness(); }

Brightness effectiveBrightness(ThemeMode mode) {
    switch (mode) {
    case ThemeMode::light:
        return Brightness::light;
    case ThemeMode::dark:
        return Brightness::dark;
    case ThemeMode::system:
        break;
    }
    return systemBrightness();
}

Brightness brightnessOf(const QWidget* widget) {
    const QPalette palette = widget ? widget->palette() : QGuiApplication::palette();
    return isDark(palette) ? Brightness::dark : Brightness::light;
}

QPalette themePalette(Brightness brightness) {
    QPalette p;
    if (brightness == Brightness::light) {
        p.setColor(QPalette::Window, QColor(0xf3, 0xf3, 0xf3));
        p.setColor(QPalette::WindowText, QColor(0x1b, 0x1b, 0x1b));
        p.setColor(QPalette::Base, Qt::white);
        p.setColor(QPalette::AlternateBase, QColor(0xf7, 0xf7, 0xf7));
        p.setColor(QPalette::Text, QColor(0x1b, 0x1b, 0x1b));
        p.setColor(QPalette::Button, QColor(0xfb, 0xfb, 0xfb));
        p.setColor(QPalette::ButtonText, QColor(0x1b, 0x1b, 0x1b));
        p.setColor(QPalette::Highlight, QColor(0x00, 0x5f, 0xb8));
        p.setColor(QPalette::HighlightedText, Qt::white);
        p.setColor(QPalette::ToolTipBase, QColor(0xf9, 0xf9, 0xf9));
        p.setColor(QPalette::ToolTipText, QColor(0x1b, 0x1b, 0x1b));
        p.setColor(QPalette::PlaceholderText, QColor(0x80, 0x80, 0x80));
        p.setColor(QPalette::Link, QColor(0x00, 0x5f, 0xb8));
        p.setColor(QPalette::Mid, QColor(0xd0, 0xd0, 0xd0));
        p.setColor(QPalette::Disabled, QPalette::Text, QColor(0xa0, 0xa0, 0xa0));
        p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0xa0, 0xa0, 0xa0));
        p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0xa0, 0xa0, 0xa0));
    } else {
        p.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
        p.setColor(QPalette::WindowText, Qt::white);
        p.setColor(QPalette::Base, QColor(0x2b, 0x2b, 0x2b));
        p.setColor(QPalette::AlternateBase, QColor(0x32, 0x32, 0x32));
        p.setColor(QPalette::Text, Qt::white);
        p.setColor(QPalette::Button, QColor(0x2d, 0x2d, 0x2d));
        p.setColor(QPalette::ButtonText, Qt::white);
        p.setColor(QPalette::Highlight, QColor(0x60, 0xcd, 0xff));
        p.setColor(QPalette::HighlightedText, Qt::black);
        p.setColor(QPalette::ToolTipBase, QColor(0x2b, 0x2b, 0x2b));
        p.setColor(QPalette::ToolTipText, Qt::white);
        p.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0x9a));
        p.setColor(QPalette::Link, QColor(0x60, 0xcd, 0xff));
        p.setColor(QPalette::Mid, QColor(0x45, 0x45, 0x45));
        p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x78, 0x78, 0x78));
        p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x78, 0x78, 0x78));
        p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x78, 0x78, 0x78));
    }
    return p;
}

void applyTheme(Brightness brightness) {
    systemBrightness(); // capture the desktop's own brightness before the palette changes
    if (auto* style = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(style);
    QApplication::setPalette(themePalette(brightness));
}

AccentColors accentColors(Brightness brightness) {
    if (brightness == Brightness::light)
        return {QColor(0x00, 0x5f, 0xb8), QColor(0xc4, 0x2b, 0x1c), QColor(0xc7, 0x5a, 0x00),
                QColor(0x0f, 0x7b, 0x0f), QColor(0x6e, 0x6e, 0x6e)};
    return {QColor(0x60, 0xcd, 0xff), QColor(0xff, 0x99, 0xa4), QColor(0xfc, 0xb0, 0x5f),
            QColor(0x6c, 0xcb, 0x5f), QColor(0xa8, 0xa8, 0xa8)};
}

void Fonts::load() {
    const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/JetBrainsMono-Regular.ttf"));
    const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
    if (!families.isEmpty())
        loadedFamily() = families.first();
    icons::load();
}

QString Fonts::family() { return loadedFamily(); }

const Fonts& Fonts::forBrightness(Brightness brightness) {
    // Built on first use, after load() has registered the family.
    static const Fonts light = makeFonts(Qt::black);
    static const Fonts dark = makeFonts(Qt::white);
    return brightness == Brightness::light ? light : dark;
}

const Fonts& Fonts::of(const QWidget* widget) { return forBrightness(brightnessOf(widget)); }

} // namespace quorvane::app
