#pragma once

// Light and dark themes, the accent colours of the palette roles, and the code font set.

#include "app/business/theme_mode.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QWidget;

namespace quorvane::app {

enum class Brightness { light, dark };

// The brightness the desktop itself uses, read from the platform's palette when the application starts.
Brightness systemBrightness();
Brightness effectiveBrightness(ThemeMode mode);
// The brightness a widget is drawn with.
Brightness brightnessOf(const QWidget* widget);

QPalette themePalette(Brightness brightness);
// Applies the theme to the whole application (style, palette).
void applyTheme(Brightness brightness);

// Palette roles: the darker shade on a light theme, the lighter one on a dark theme.
struct AccentColors {
    QColor blue, red, orange, green, grey;
};
AccentColors accentColors(Brightness brightness);

struct TextStyle {
    QFont font;
    QColor color;
};

// The monospaced text styles for code and log text.
class Fonts {
public:
    // Registers the shipped JetBrains Mono font; call once after the application object exists.
    static void load();
    static QString family();
    // The light set on a light theme, the dark set otherwise.
    static const Fonts& of(const QWidget* widget);
    static const Fonts& forBrightness(Brightness brightness);

    TextStyle codeStyle;      // 10.5 pt: log entries, queries, detail dialogs, frame names
    TextStyle smallCodeStyle; // 10 pt: stack-trace frame locations
};

} // namespace quorvane::app
