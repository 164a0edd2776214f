#pragma once

// Light and dark themes, the accent colours of the palette roles, and the code font set.

#include "app/business/theme_mode.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace quorvane::app {

enum class Brightness { light, dark };

// The brightness the desktop itself uses: read from the platform when the application starts, and again
// by readSystemBrightness().
Brightness systemBrightness();
// Reads the desktop's brightness again (after the platform said its theme changed) and returns it:
// from the platform's colour scheme where the toolkit offers one, otherwise from the platform's palette.
Brightness readSystemBrightness();
// Replaces how readSystemBrightness() asks the platform (null restores the platform's answer); for tests.
void setSystemBrightnessReader(std::function<Brightness()> reader);
// True while applyTheme() or readSystemBrightness() changes the application palette, so that palette
// events of their own making can be told from the platform's.
bool changingApplicationPalette();
Brightness effectiveBrightness(ThemeMode mode);
// The brightness a widget is drawn with.
Brightness brightnessOf(const QWidget* widget);

QPalette themePalette(Brightness brightness);
// Applies the theme to the whole application (style, palette). The style is Fusion with the theme's
// control colours for the boundaries of fields, check boxes, buttons and drop-downs.
void applyTheme(Brightness brightness);

// Colours the palette has no role for. Both reach 3:1 against Window, Base, AlternateBase and Button.
struct ControlColors {
    QColor border;    // the boundary of fields, check boxes, buttons and drop-downs
    QColor focusRing; // the ring around the control that has the keyboard focus
};
ControlColors controlColors(Brightness brightness);

// The contrast ratio of two opaque colours as WCAG 2.1 defines it: from 1 (equal) to 21 (black on white).
double contrastRatio(const QColor& a, const QColor& b);

// Palette roles: the darker shade on a light theme, the lighter one on a dark theme.
struct AccentColors {
    QColor blue, red, orange, green, grey;
};
AccentColors accentColors(Brightness brightness);

// How many times larger than the usual desktop font (9 pt at 96 dpi, 12 px) `font` is; never below 1.
// Sizes the layout fixes in pixels (widths, heights, icon sizes) are multiplied by it, so that they
// grow with a larger system font and stay as they are at the usual one. A scale factor of the whole
// screen (QT_SCALE_FACTOR) leaves it at 1: it already scales every pixel alike.
qreal fontScale(const QFont& font);
// The scale of the widget's font (the application's without a widget).
qreal fontScale(const QWidget* widget);
// `pixels` times fontScale(widget), rounded.
int scaledToFont(int pixels, const QWidget* widget);

// Registers a font file embedded in the program and returns its family, or an empty text (after
// naming the file on the error console) when it cannot be read.
QString loadEmbeddedFont(const QString& resourcePath);

struct TextStyle {
    QFont font;
    QColor color;
};

// The monospaced text styles for code and log text.
class Fonts {
public:
    // Registers the shipped JetBrains Mono and Material Icons fonts, which are embedded in the program;
    // call after the application object exists (later calls do nothing).
    static void load();
    // The families registered from the embedded font files by load(): the code font's, then the icon
    // font's. A file that could not be read is missing here (and named on the error console).
    static QStringList embeddedFamilies();
    static QString family();
    // The light set on a light theme, the dark set otherwise.
    static const Fonts& of(const QWidget* widget);
    static const Fonts& forBrightness(Brightness brightness);

    TextStyle codeStyle;      // 10.5 px: log entries, queries, detail dialogs, frame names
    TextStyle smallCodeStyle; // 10 px: stack-trace frame locations
};

} // namespace quorvane::app
