#include "widgets/shell_fixture.h"

#include "app/theme/theme.h"
#include "app/widgets/common/containers.h"
#include "app/widgets/common/tappable_list_tile.h"

#include <QLabel>
#include <QTest>
#include <QVariantAnimation>

namespace quorvane::app::testing {
namespace {

// Counts the mouse presses and releases that reach a widget.
class PressCounter : public QObject {
public:
    int presses = 0;
    int releases = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress)
            ++presses;
        else if (event->type() == QEvent::MouseButtonRelease)
            ++releases;
        return false;
    }
};

TEST(ErrorContainerTest, StopsAfterThreeLinesWithAnEllipsis) {
    const struct {
        QString text;
        int lines;
        bool elided;
    } cases[] = {
        {QStringLiteral("Short error"), 1, false},
        {QStringLiteral("one\ntwo\nthree"), 3, false},
        {QStringLiteral("one\ntwo\nthree\nfour"), 3, true},
        {QStringLiteral("connection ").repeated(200), 3, true},
        {QString(2000, u'x'), 3, true},
    };
    for (const auto& c : cases) {
        ErrorContainer box(c.text);
        const QStringList lines = box.shownLines(400);
        EXPECT_EQ(lines.size(), c.lines) << c.text.left(20).toStdString();
        EXPECT_EQ(lines.last().endsWith(QChar(0x2026)), c.elided) << lines.last().toStdString();
        EXPECT_EQ(box.toolTip(), c.text); // the full text is kept
    }
}

TEST(ErrorContainerTest, KeepsItsMarginsAndIsDrawnInRed) {
    applyTheme(Brightness::light);
    ErrorContainer box(QStringLiteral("Failed"));
    box.resize(300, box.heightForWidth(300));
    box.show();
    const QImage image = box.grab().toImage();
    const QColor window = box.palette().color(QPalette::Window);
    // 8 units of window above and below the box.
    EXPECT_EQ(image.pixelColor(image.width() / 2, 7), window);
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() - 8), window);
    // The background is the red at 10 % over the window: reddish, light.
    for (const int y : {9, image.height() / 2, image.height() - 10}) {
        const QColor inside = image.pixelColor(image.width() - 4, y);
        EXPECT_GT(inside.red(), inside.green()) << y;
        EXPECT_GT(inside.lightness(), 200) << y;
    }
}

TEST(RoundedContainerTest, PlacesTheChildInsideThePadding) {
    auto* child = new QLabel(QStringLiteral("inside"));
    RoundedContainer box(child, QMargins(12, 10, 12, 10));
    box.resize(200, 80);
    box.show();
    EXPECT_EQ(box.child(), child);
    EXPECT_EQ(child->geometry(), QRect(12, 10, 200 - 24, 80 - 20));
}

TEST(TappableListTileTest, ClickRunsTheActionAndWithoutOneNothingReacts) {
    int taps = 0;
    TappableListTile tile(new QLabel(QStringLiteral("row")), [&] { ++taps; });
    tile.resize(300, 40);
    tile.show();
    QTest::mouseClick(&tile, Qt::LeftButton, {}, QPoint(290, 20));
    EXPECT_EQ(taps, 1);
    tile.setFocus();
    QTest::keyClick(&tile, Qt::Key_Return);
    EXPECT_EQ(taps, 2);
    // A press that is released outside the row is no click.
    QTest::mousePress(&tile, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(&tile, Qt::LeftButton, {}, QPoint(10, 200));
    EXPECT_EQ(taps, 2);
    // The child fills the width, above the 1-pixel divider.
    EXPECT_EQ(tile.findChild<QLabel*>()->geometry(), QRect(0, 0, 300, 39));

    // A tap starts the ripple.
    auto* ripple = tile.findChild<QVariantAnimation*>();
    ASSERT_NE(ripple, nullptr);
    EXPECT_EQ(ripple->state(), QAbstractAnimation::Running);

    // Without an action the row takes no part: no focus, no ripple, and a click goes on to the
    // widget behind it.
    QWidget behind;
    PressCounter counter;
    behind.installEventFilter(&counter);
    auto* inert = new TappableListTile(new QLabel(QStringLiteral("row")), {}, &behind);
    inert->resize(300, 40);
    behind.resize(300, 40);
    behind.show();
    EXPECT_FALSE(inert->isTappable());
    EXPECT_EQ(inert->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(inert->findChild<QVariantAnimation*>(), nullptr);
    QTest::mouseClick(inert, Qt::LeftButton);
    EXPECT_EQ(counter.presses, 1);
    EXPECT_EQ(counter.releases, 1);
}

} // namespace
} // namespace quorvane::app::testing
