#include "widgets/shell_fixture.h"

#include "app/quorvane_gui_app.h"
#include "app/theme/icons.h"
#include "app/theme/theme.h"
#include "app/widgets/common/log_level_icon.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QScreen>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <map>
#include <tuple>

namespace quorvane::app::testing {
namespace {

// The fonts travel inside the program: a copy installed on this machine must not stand in for them.
TEST(EmbeddedFontsTest, TheProgramCarriesAndRegistersItsFonts) {
    Fonts::load();
    for (const char* file : {"JetBrainsMono-Regular.ttf", "JetBrainsMono-LICENSE.txt", "MaterialIcons-Regular.ttf",
                             "MaterialIcons-LICENSE.txt"})
        EXPECT_TRUE(QFile::exists(QStringLiteral(":/fonts/") + QString::fromLatin1(file))) << file;
    EXPECT_EQ(Fonts::embeddedFamilies(), (QStringList{QStringLiteral("JetBrains Mono"), QStringLiteral("Material Icons")}));
    EXPECT_EQ(Fonts::family(), QStringLiteral("JetBrains Mono"));
    // The icon font is the registered file, which has the glyphs the views draw.
    const QFont iconFont = icons::font(18);
    EXPECT_EQ(QFontInfo(iconFont).family(), QStringLiteral("Material Icons"));
    EXPECT_TRUE(QFontMetrics(iconFont).inFont(QChar(icons::glyph::logout)));
}

// Code text is 10.5 and 10 logical pixels, smaller than the interface text around it.
TEST(CodeFontsTest, SizesAreLogicalPixels) {
    Fonts::load();
    for (const auto brightness : {Brightness::light, Brightness::dark}) {
        const Fonts& fonts = Fonts::forBrightness(brightness);
        const QScreen* screen = QGuiApplication::primaryScreen();
        ASSERT_TRUE(screen);
        const qreal pixelsPerPoint = screen->logicalDotsPerInchY() / 72.0;
        EXPECT_NEAR(fonts.codeStyle.font.pointSizeF() * pixelsPerPoint, 10.5, 0.01);
        EXPECT_NEAR(fonts.smallCodeStyle.font.pointSizeF() * pixelsPerPoint, 10.0, 0.01);
        EXPECT_LE(QFontInfo(fonts.codeStyle.font).pixelSize(), 11);
        EXPECT_EQ(QFontInfo(fonts.smallCodeStyle.font).pixelSize(), 10);
        // Not larger than the interface text around it.
        EXPECT_LE(QFontInfo(fonts.codeStyle.font).pixelSize(), QFontInfo(QApplication::font()).pixelSize());
    }
}

// What a colour name of the contrast table stands for in a theme.
QColor themeColour(const QString& name, Brightness brightness) {
    static const std::map<QString, QPalette::ColorRole> roles = {
        {QStringLiteral("Window"), QPalette::Window},         {QStringLiteral("WindowText"), QPalette::WindowText},
        {QStringLiteral("Base"), QPalette::Base},             {QStringLiteral("AlternateBase"), QPalette::AlternateBase},
        {QStringLiteral("Text"), QPalette::Text},             {QStringLiteral("Button"), QPalette::Button},
        {QStringLiteral("ButtonText"), QPalette::ButtonText}, {QStringLiteral("Highlight"), QPalette::Highlight},
        {QStringLiteral("HighlightedText"), QPalette::HighlightedText},
        {QStringLiteral("ToolTipBase"), QPalette::ToolTipBase}, {QStringLiteral("ToolTipText"), QPalette::ToolTipText},
        {QStringLiteral("PlaceholderText"), QPalette::PlaceholderText}, {QStringLiteral("Link"), QPalette::Link},
    };
    if (const auto it = roles.find(name); it != roles.end())
        return themePalette(brightness).color(QPalette::Active, it->second);
    const AccentColors accents = accentColors(brightness);
    const ControlColors controls = controlColors(brightness);
    const std::map<QString, QColor> named = {
        {QStringLiteral("blue"), accents.blue},           {QStringLiteral("red"), accents.red},
        {QStringLiteral("orange"), accents.orange},       {QStringLiteral("green"), accents.green},
        {QStringLiteral("grey"), accents.grey},           {QStringLiteral("controlBorder"), controls.border},
        {QStringLiteral("focusRing"), controls.focusRing},
    };
    const auto it = named.find(name);
    EXPECT_NE(it, named.end()) << name.toStdString();
    return it == named.end() ? QColor() : it->second;
}

// Every text reaches 4.5:1 and every control boundary, focus ring and icon 3:1 against what lies
// behind it, in both themes (WCAG 2.1 AA).
TEST(ThemeContrastTest, EveryPairReachesItsMinimum) {
    struct Pair {
        const char* foreground;
        const char* background;
        double minimum;
    };
    constexpr double text = 4.5, boundary = 3.0;
    const Pair pairs[] = {
        // Text.
        {"WindowText", "Window", text},
        {"Text", "Base", text},
        {"Text", "AlternateBase", text},
        {"ButtonText", "Button", text},
        {"HighlightedText", "Highlight", text}, // selected rows, their marks, primary buttons, ticked boxes
        {"ToolTipText", "ToolTipBase", text},
        {"PlaceholderText", "Base", text},
        {"Link", "Base", text},
        {"Link", "Window", text},
        {"red", "Window", text}, // error texts
        {"red", "Base", text},
        {"red", "ToolTipBase", text},
        {"blue", "Base", text},
        // Control boundaries.
        {"controlBorder", "Window", boundary},
        {"controlBorder", "Base", boundary},
        {"controlBorder", "AlternateBase", boundary},
        {"controlBorder", "Button", boundary},
        // The keyboard focus ring, on whatever lies behind the focused control.
        {"focusRing", "Window", boundary},
        {"focusRing", "Base", boundary},
        {"focusRing", "AlternateBase", boundary},
        {"focusRing", "Button", boundary},
        // Icons and marks in the palette roles' colours.
        {"blue", "Window", boundary},
        {"orange", "Window", boundary},
        {"orange", "Base", boundary},
        {"green", "Window", boundary},
        {"green", "Base", boundary},
        {"grey", "Window", boundary},
        {"grey", "Base", boundary},
        {"WindowText", "Window", boundary},
    };
    for (const auto brightness : {Brightness::light, Brightness::dark}) {
        for (const auto& pair : pairs) {
            const QString foreground = QString::fromLatin1(pair.foreground);
            const QString background = QString::fromLatin1(pair.background);
            const double ratio = contrastRatio(themeColour(foreground, brightness), themeColour(background, brightness));
            EXPECT_GE(ratio, pair.minimum) << (brightness == Brightness::light ? "light " : "dark ") << pair.foreground
                                           << " on " << pair.background;
        }
    }
    // Badges draw white text on the darker shades in both themes.
    const AccentColors badges = accentColors(Brightness::light);
    for (const auto& [name, colour] : {std::pair{"blue", badges.blue}, std::pair{"red", badges.red},
                                       std::pair{"orange", badges.orange}, std::pair{"green", badges.green},
                                       std::pair{"grey", badges.grey}})
        EXPECT_GE(contrastRatio(Qt::white, colour), text) << "white on the badge colour " << name;
    // The level letters of log entries are white on the level's colour.
    for (int level = 0; level < 5; ++level)
        EXPECT_GE(contrastRatio(Qt::white, logLevelColor(level)), text) << "log level " << level;
    // The ratio itself: black on white is 21, a colour on itself 1.
    EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(contrastRatio(QColor(0x60, 0xcd, 0xff), QColor(0x60, 0xcd, 0xff)), 1.0, 1e-9);
}

// The boundaries as drawn: an empty field, an unticked box, a button and a drop-down each show an
// edge that reaches 3:1 against the window around them and against their own inside.
TEST(ThemeContrastTest, DrawnControlBoundariesStandOut) {
    for (const auto brightness : {Brightness::light, Brightness::dark}) {
        SCOPED_TRACE(brightness == Brightness::light ? "light" : "dark");
        applyTheme(brightness);
        QWidget window;
        window.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&window);
        auto* field = new QLineEdit(&window);
        auto* box = new QCheckBox(&window);
        auto* button = new QPushButton(&window);
        auto* dropDown = new QComboBox(&window);
        auto* other = new QPushButton(QStringLiteral("focus"), &window);
        for (QWidget* w : std::initializer_list<QWidget*>{field, box, button, dropDown, other})
            layout->addWidget(w);
        window.resize(300, 250);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        other->setFocus();
        const QColor around = window.palette().color(QPalette::Window);
        const QImage picture = window.grab().toImage();
        for (const auto& [name, w, inside] :
             {std::tuple{"field", static_cast<QWidget*>(field), window.palette().color(QPalette::Base)},
              std::tuple{"check box", static_cast<QWidget*>(box), window.palette().color(QPalette::Base)},
              std::tuple{"button", static_cast<QWidget*>(button), window.palette().color(QPalette::Button)},
              std::tuple{"drop-down", static_cast<QWidget*>(dropDown), window.palette().color(QPalette::Button)}}) {
            // The left part: a drop-down's arrow is no boundary.
            QRect area = w->geometry();
            area.setWidth(area.width() * 6 / 10);
            double best = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x) {
                    const QColor c = picture.pixelColor(x, y);
                    best = std::max(best, std::min(contrastRatio(c, around), contrastRatio(c, inside)));
                }
            EXPECT_GE(best, 3.0) << name;
        }
        if (brightness == Brightness::dark) {
            // To look at: the same controls with content, ticked and focused.
            field->setText(QStringLiteral("text"));
            box->setText(QStringLiteral("ticked"));
            box->setChecked(true);
            button->setText(QStringLiteral("Button"));
            dropDown->addItem(QStringLiteral("Development"));
            field->setFocus();
            saveShots(&window, QStringLiteral("controls"));
        }
    }
    applyTheme(Brightness::light);
}

// Following the system: a change of the desktop's colour scheme while the application runs changes the
// theme, cross-fading over 200 ms; a chosen theme stays.
class ThemeModeTest : public ShellFixture {
protected:
    void TearDown() override {
        setSystemBrightnessReader(nullptr);
        applyTheme(Brightness::light);
        ShellFixture::TearDown();
    }
};

TEST_F(ThemeModeTest, FollowingTheSystemFollowsTheDesktopWhileRunning) {
    Brightness desktop = Brightness::light;
    setSystemBrightnessReader([&] { return desktop; });
    readSystemBrightness();
    QuorvaneGuiApp root(m_services);
    auto* window = qobject_cast<QuorvaneGuiAppConsumer*>(root.window());
    ASSERT_TRUE(window);
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_EQ(root.store().read(themeModeProvider), ThemeMode::system);
    EXPECT_EQ(brightnessOf(window), Brightness::light);
    EXPECT_EQ(window->themeCrossFade(), nullptr);

    // The desktop turns dark: the platform tells the windows that its theme changed.
    desktop = Brightness::dark;
    QEvent themeChange(QEvent::ThemeChange);
    QApplication::sendEvent(window->windowHandle(), &themeChange);
    ASSERT_TRUE(waitUntil([&] { return brightnessOf(window) == Brightness::dark; }));
    QWidget* fade = window->themeCrossFade();
    ASSERT_TRUE(fade);
    EXPECT_TRUE(fade->isVisible());
    EXPECT_EQ(fade->geometry(), window->rect());
    auto* animation = fade->findChild<QVariantAnimation*>();
    ASSERT_TRUE(animation);
    EXPECT_EQ(animation->duration(), 200);
    EXPECT_TRUE(waitUntil([&] { return window->themeCrossFade() == nullptr; }, 2000));

    // A chosen theme does not follow the desktop.
    root.store().set(themeModeProvider, ThemeMode::light);
    ASSERT_TRUE(waitUntil([&] { return brightnessOf(window) == Brightness::light; }));
    EXPECT_TRUE(window->themeCrossFade());
    desktop = Brightness::dark;
    QApplication::sendEvent(window->windowHandle(), &themeChange);
    deliverQueuedEvents();
    EXPECT_EQ(brightnessOf(window), Brightness::light);
    // Back to following: the desktop's current scheme.
    root.store().set(themeModeProvider, ThemeMode::system);
    QApplication::sendEvent(window->windowHandle(), &themeChange);
    EXPECT_TRUE(waitUntil([&] { return brightnessOf(window) == Brightness::dark; }));
}

// Reading the platform's own palette leaves the application's palette as it was.
TEST(SystemBrightnessTest, ReadingThePlatformKeepsTheApplicationsPalette) {
    setSystemBrightnessReader(nullptr);
    for (const auto brightness : {Brightness::dark, Brightness::light}) {
        applyTheme(brightness);
        readSystemBrightness();
        EXPECT_EQ(QGuiApplication::palette().color(QPalette::Window), themePalette(brightness).color(QPalette::Window));
        EXPECT_EQ(QGuiApplication::palette().color(QPalette::Text), themePalette(brightness).color(QPalette::Text));
        EXPECT_FALSE(changingApplicationPalette());
    }
}

} // namespace
} // namespace quorvane::app::testing
