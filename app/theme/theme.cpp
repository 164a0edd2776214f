/*
 * Decides between light and dark and dresses the application to match: palette, control style,
 * accent colours and fonts. The desktop's own brightness is remembered in a static slot, which has
 * to be filled before applyTheme() puts its palette over the platform's. While this code changes
 * the palette itself, a shared flag is raised so that others can tell such a change from one made
 * by the desktop. ThemeStyle takes its colours from the palette in each style option, and the
 * fonts and icon sizes follow the application's font.
 */
#include "app/theme/theme.h"

#include "app/business/console.h"
#include "app/theme/icons.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QPainter>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleFactory>
#include <QStyleHints>
#include <QStyleOption>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <utility>

// The fonts are compiled into this static library as a resource; nothing else refers to the resource's
// initializer, so without this call the linker leaves it (and the fonts) out of the program.
static void initThemeResources() {
    static const bool done = [] {
        // Q_INIT_RESOURCE must not be used inside a namespace, which is why this function stands
        // outside them.
        Q_INIT_RESOURCE(theme);
        return true;
    }();
    (void)done;
}

namespace quorvane::app {

namespace {

bool isDark(const QPalette& palette) {
    // Lightness runs from 0 to 255: the dark theme's window colour 0x202020 gives 32, the light
    // theme's 0xf3f3f3 gives 243.
    return palette.color(QPalette::Window).lightness() < 128;
}

Brightness& startupBrightness() {
    // Captured before applyTheme replaces the application palette; readSystemBrightness() renews it.
    static Brightness b = isDark(QGuiApplication::palette()) ? Brightness::dark : Brightness::light;
    return b;
}

QStringList& embeddedFamiliesSlot() {
    static QStringList families;
    return families;
}

QString& loadedFamily() {
    // This name holds until Fonts::load() puts in the family of the embedded font; if that fails,
    // an installed font of this name can still be found.
    static QString family = QStringLiteral("JetBrains Mono");
    return family;
}

// The pixel size of the usual desktop font, which the layout's pixel sizes were chosen for.
constexpr qreal kUsualFontPixels = 12.0;

QFont monoFont(qreal pixelSize) {
    QFont font(Fonts::family());
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setWeight(QFont::Normal);
    // Sizes are in logical pixels like every other size; a font takes whole pixels only, so a
    // fractional size goes in as points at the screen's logical resolution.
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen, or with a resolution of 0, 96 dots per inch are assumed, which also avoids
    // a division by zero below.
    const qreal dpi = screen && screen->logicalDotsPerInchY() > 0 ? screen->logicalDotsPerInchY() : 96.0;
    // A point is 1/72 inch: 10.5 pixels at 96 dots per inch become 7.875 points.
    font.setPointSizeF(pixelSize * 72.0 / dpi);
    return font;
}

// The code fonts keep their size relative to the application's font.
Fonts makeFonts(const QColor& color, qreal scale) {
    return Fonts{{monoFont(10.5 * scale), color}, {monoFont(10.0 * scale), color}};
}

bool& paletteChangeOfOurOwn() {
    static bool changing = false;
    return changing;
}

std::function<Brightness()>& systemBrightnessReader() {
    static std::function<Brightness()> reader;
    return reader;
}

// The platform's own brightness.
Brightness askPlatformForBrightness() {
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    // An unknown colour scheme leaves the switch and is settled by the palette below.
    switch (QGuiApplication::styleHints()->colorScheme()) {
    case Qt::ColorScheme::Dark:
        return Brightness::dark;
    case Qt::ColorScheme::Light:
        return Brightness::light;
    default:
        break;
    }
#endif
    // The platform's palette tells; the application's palette hides it, so it is set aside for the
    // moment of the reading (nothing is painted in between).
    const QPalette ours = QGuiApplication::palette();
    // The old value is kept and put back at the end, so a call made while the flag is already
    // raised does not lower it too early.
    const bool wasChanging = std::exchange(paletteChangeOfOurOwn(), true);
    QPalette platformOnly = ours;
    // With an empty resolve mask the palette claims no colour as its own, so the platform's
    // colours show through once it is set.
    platformOnly.setResolveMask(0);
    QApplication::setPalette(platformOnly);
    const Brightness brightness = isDark(QGuiApplication::palette()) ? Brightness::dark : Brightness::light;
    // The application's palette has to come back before the flag is lowered, or this change would
    // look like one from the desktop.
    QApplication::setPalette(ours);
    paletteChangeOfOurOwn() = wasChanging;
    return brightness;
}

} // namespace

Brightness systemBrightness() { return startupBrightness(); }

// Asks again and stores the answer, so systemBrightness() and the system theme mode use the new
// value from then on. It does not apply a theme itself.
Brightness readSystemBrightness() {
    const auto& reader = systemBrightnessReader();
    startupBrightness() = reader ? reader() : askPlatformForBrightness();
    return startupBrightness();
}

// An empty function brings back the question to the platform. The new reader is first used by the
// next readSystemBrightness().
void setSystemBrightnessReader(std::function<Brightness()> reader) { systemBrightnessReader() = std::move(reader); }

bool changingApplicationPalette() { return paletteChangeOfOurOwn(); }

// The system mode returns the remembered brightness and does not ask the platform again.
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

// Goes by the widget's own palette, so a widget with dark colours of its own counts as dark in a
// light application.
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
        p.setColor(QPalette::PlaceholderText, QColor(0x6e, 0x6e, 0x6e));
        p.setColor(QPalette::Link, QColor(0x00, 0x5f, 0xb8));
        p.setColor(QPalette::Mid, QColor(0xd0, 0xd0, 0xd0));
        // Setting a colour without a group sets it for all groups, so the disabled colours must
        // come after the general ones or they would be overwritten.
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
        // These follow the general colours for the same reason as in the light palette.
        p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x78, 0x78, 0x78));
        p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x78, 0x78, 0x78));
        p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x78, 0x78, 0x78));
    }
    return p;
}

namespace {

bool isDarkColour(const QColor& c) { return c.lightness() < 128; }

ControlColors controlColorsFor(const QPalette& palette) {
    return controlColors(isDarkColour(palette.color(QPalette::Window)) ? Brightness::dark : Brightness::light);
}

// Fusion, with boundaries that stand out from what lies around them: Fusion derives its outlines from
// the window colour, too faint on both themes.
class ThemeStyle : public QProxyStyle {
public:
    // The proxy takes ownership of the Fusion style, which still draws whatever is not handled
    // here.
    ThemeStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        switch (element) {
        case PE_FrameLineEdit:
            drawFieldFrame(option, painter);
            return;
        case PE_IndicatorCheckBox:
            drawCheckBox(option, painter);
            return;
        case PE_PanelButtonCommand:
            drawButtonPanel(option, painter);
            return;
        default:
            QProxyStyle::drawPrimitive(element, option, painter, widget);
        }
    }

    // Icons and check marks grow with a larger font, so that they keep their size beside the text.
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        const int base = QProxyStyle::pixelMetric(metric, option, widget);
        switch (metric) {
        case PM_SmallIconSize:
        case PM_ButtonIconSize:
        case PM_ToolBarIconSize:
        case PM_ListViewIconSize:
        case PM_TabBarIconSize:
        case PM_IndicatorWidth:
        case PM_IndicatorHeight:
        case PM_ExclusiveIndicatorWidth:
        case PM_ExclusiveIndicatorHeight:
            // A base of 16 pixels with an 18-pixel font becomes 16 * 1.5 = 24. Since fontScale()
            // does not go below 1, a small font does not shrink these sizes.
            return qRound(base * fontScale(widget));
        default:
            return base;
        }
    }

private:
    static bool enabled(const QStyleOption* option) { return option->state.testFlag(State_Enabled); }
    // True when the focus came by keyboard, so a mouse click on a button or check box does not
    // bring up the ring.
    static bool keyboardFocus(const QStyleOption* option) {
        return option->state.testFlag(State_HasFocus) && option->state.testFlag(State_KeyboardFocusChange);
    }
    // A disabled control's boundary is faded like its text.
    static QColor border(const QStyleOption* option) {
        QColor c = controlColorsFor(option->palette).border;
        if (!enabled(option))
            c.setAlphaF(0.45);
        return c;
    }
    // The focus ring: two pixels inside the control's rectangle.
    static void drawFocusRing(const QStyleOption* option, QPainter* painter, qreal radius) {
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(controlColorsFor(option->palette).focusRing, 2));
        painter->drawRoundedRect(QRectF(option->rect).adjusted(1, 1, -1, -1), radius, radius);
    }

    static void drawFieldFrame(const QStyleOption* option, QPainter* painter) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // A field shows where the typing goes whenever it has the focus, however it got it.
        if (option->state.testFlag(State_HasFocus) && enabled(option)) {
            drawFocusRing(option, painter, 3);
        } else {
            painter->setBrush(Qt::NoBrush);
            painter->setPen(QPen(border(option), 1));
            // The inset of half a pixel puts the one-pixel line exactly on a pixel row; on the
            // edge itself antialiasing would smear it over two.
            painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        }
        painter->restore();
    }

    static void drawCheckBox(const QStyleOption* option, QPainter* painter) {
        const QPalette& palette = option->palette;
        const bool on = option->state.testFlag(State_On);
        const bool partly = option->state.testFlag(State_NoChange);
        const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QColor fill = palette.color(QPalette::Base);
        QColor edge = border(option);
        // A ticked or partly ticked box is filled and its edge takes the same colour. When
        // disabled, it uses the grey of disabled text instead of the highlight.
        if (on || partly) {
            fill = enabled(option) ? palette.color(QPalette::Highlight) : palette.color(QPalette::Disabled, QPalette::Text);
            edge = fill;
        } else if (option->state.testFlag(State_Sunken)) {
            // The pressed look moves away from the base colour in the direction that remains
            // visible: lighter on dark, darker on light.
            fill = isDarkColour(fill) ? fill.lighter(125) : fill.darker(108);
        }
        painter->setPen(QPen(edge, 1));
        painter->setBrush(fill);
        painter->drawRoundedRect(box, 2.5, 2.5);
        const QColor mark = palette.color(QPalette::HighlightedText);
        // The stroke grows with the box but stays at least 1.5 wide: a box 20 wide gets 2.5, one
        // 10 wide gets 1.5 instead of 1.25.
        painter->setPen(QPen(mark, std::max<qreal>(1.5, box.width() / 8), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The partial state is tested first, so a box with both flags shows the dash and not the
        // tick.
        if (partly) {
            painter->drawLine(QPointF(box.left() + box.width() * 0.28, box.center().y()),
                              QPointF(box.right() - box.width() * 0.28, box.center().y()));
        } else if (on) {
            // The corners are fractions of the box, so the tick scales with it. In a box of 20 by
            // 20 they lie at (4.8, 10.4), (8.4, 14) and (15.4, 6.4).
            const QPointF points[] = {
                {box.left() + box.width() * 0.24, box.top() + box.height() * 0.52},
                {box.left() + box.width() * 0.42, box.top() + box.height() * 0.70},
                {box.left() + box.width() * 0.77, box.top() + box.height() * 0.32},
            };
            painter->drawPolyline(points, 3);
        }
        if (keyboardFocus(option)) {
            painter->setBrush(Qt::NoBrush);
            painter->setPen(QPen(controlColorsFor(palette).focusRing, 1.5));
            // The ring goes around the box so that it does not cover the mark. It therefore
            // reaches about two pixels beyond the option's rectangle.
            painter->drawRoundedRect(box.adjusted(-2, -2, 2, 2), 4, 4);
        }
        painter->restore();
    }

    static void drawButtonPanel(const QStyleOption* option, QPainter* painter) {
        const QPalette& palette = option->palette;
        const bool dark = isDarkColour(palette.color(QPalette::Window));
        QColor fill = palette.color(QPalette::Button);
        if (enabled(option)) {
            // Pressed or checked wins over hovered, so a checked button does not change its fill
            // under the mouse.
            if (option->state & (State_Sunken | State_On))
                fill = dark ? fill.lighter(125) : fill.darker(112);
            else if (option->state.testFlag(State_MouseOver))
                fill = dark ? fill.lighter(112) : fill.darker(104);
        }
        // A button whose own colour already stands out (the primary one) needs no other edge.
        QColor edge = border(option);
        // Uses the fill after the hover and press shading. In the light theme a button filled with
        // the highlight blue reaches about 5.7 against the window and gets no separate edge; the
        // normal button colour reaches about 1.07 and keeps its grey border.
        if (enabled(option) && contrastRatio(fill, palette.color(QPalette::Window)) >= 3.0)
            edge = fill;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(edge, 1));
        painter->setBrush(fill);
        painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        // The ring comes last, over the edge just drawn, and a disabled button gets none.
        if (keyboardFocus(option) && enabled(option))
            drawFocusRing(option, painter, 3);
        painter->restore();
    }
};

} // namespace

// The border greys are picked to show against the window colour: about 3.3:1 in the light theme
// and 4.8:1 in the dark one.
ControlColors controlColors(Brightness brightness) {
    if (brightness == Brightness::light)
        return {QColor(0x85, 0x85, 0x85), QColor(0x00, 0x5f, 0xb8)};
    return {QColor(0x8b, 0x8b, 0x8b), QColor(0x60, 0xcd, 0xff)};
}

// Compares relative luminance, so the order of the two colours does not matter. The result runs
// from 1 for equal colours to 21 for black on white, and transparency is ignored.
double contrastRatio(const QColor& a, const QColor& b) {
    auto luminance = [](const QColor& c) {
        // Undoes the sRGB curve, because the weighted sum below is meant for linear light.
        auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        // A colour may be stored in another model such as HSV, so it is converted before its
        // channels are read.
        const QColor rgb = c.toRgb();
        return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

void applyTheme(Brightness brightness) {
    systemBrightness(); // capture the desktop's own brightness before the palette changes
    const bool wasChanging = std::exchange(paletteChangeOfOurOwn(), true);
    // The style reads its colours while painting, so one instance serves both themes and later
    // calls leave it in place. The application owns it.
    if (!dynamic_cast<ThemeStyle*>(QApplication::style()))
        QApplication::setStyle(new ThemeStyle);
    // The palette is set after the style, since installing a style can change the application's
    // palette.
    QApplication::setPalette(themePalette(brightness));
    paletteChangeOfOurOwn() = wasChanging;
}

AccentColors accentColors(Brightness brightness) {
    if (brightness == Brightness::light)
        return {QColor(0x00, 0x5f, 0xb8), QColor(0xc4, 0x2b, 0x1c), QColor(0xb3, 0x50, 0x00),
                QColor(0x0f, 0x7b, 0x0f), QColor(0x6e, 0x6e, 0x6e)};
    return {QColor(0x60, 0xcd, 0xff), QColor(0xff, 0x99, 0xa4), QColor(0xfc, 0xb0, 0x5f),
            QColor(0x6c, 0xcb, 0x5f), QColor(0xa8, 0xa8, 0xa8)};
}

qreal fontScale(const QFont& font) {
    // QFontInfo tells the pixel size really used, also for a font given in points. 18 pixels give
    // 1.5, while 9 pixels give 1 and not 0.75.
    return std::max<qreal>(1.0, QFontInfo(font).pixelSize() / kUsualFontPixels);
}

qreal fontScale(const QWidget* widget) { return fontScale(widget ? widget->font() : QApplication::font()); }

// For example, 20 pixels beside an 18-pixel font become 30.
int scaledToFont(int pixels, const QWidget* widget) { return qRound(pixels * fontScale(widget)); }

QString loadEmbeddedFont(const QString& path) {
    // The resource must be registered first, or the ":/" path would not be found.
    initThemeResources();
    const int id = QFontDatabase::addApplicationFont(path);
    // A font that cannot be loaded has the id -1; that and a file without families both end in the
    // message and an empty result.
    const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
    if (families.isEmpty()) {
        printErrorLine(QStringLiteral("Could not load the embedded font ") + path);
        return {};
    }
    return families.first();
}

void Fonts::load() {
    static bool loaded = false;
    if (loaded)
        return;
    // Set before the work begins, so a font that fails to load is not tried again and its message
    // is not repeated.
    loaded = true;
    const QString family = loadEmbeddedFont(QStringLiteral(":/fonts/JetBrainsMono-Regular.ttf"));
    if (!family.isEmpty()) {
        loadedFamily() = family;
        embeddedFamiliesSlot() << family;
    }
    const QString iconFamily = icons::load();
    // The icon family is listed only when the embedded file was read, not when icons::load() fell
    // back to an installed font.
    if (!iconFamily.isEmpty())
        embeddedFamiliesSlot() << iconFamily;
}

QStringList Fonts::embeddedFamilies() { return embeddedFamiliesSlot(); }

QString Fonts::family() { return loadedFamily(); }

const Fonts& Fonts::forBrightness(Brightness brightness) {
    // Built on first use, after load() has registered the family, and again when the application's
    // font has grown or shrunk since.
    static qreal builtFor = 0;
    static Fonts light, dark;
    const qreal scale = fontScale(QApplication::font());
    // The scale is at least 1, so the initial 0 forces the first build. A later rebuild overwrites
    // the same two objects: references handed out earlier stay valid but show the new sizes.
    if (scale != builtFor) {
        builtFor = scale;
        light = makeFonts(Qt::black, scale);
        dark = makeFonts(Qt::white, scale);
    }
    return brightness == Brightness::light ? light : dark;
}

const Fonts& Fonts::of(const QWidget* widget) { return forBrightness(brightnessOf(widget)); }

} // namespace quorvane::app
