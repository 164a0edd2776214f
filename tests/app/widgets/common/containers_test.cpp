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
    struct Case {
        QString text;
        int lines;
        bool elided;
    };
    const QString word = QStringLiteral("connection ");
    const Case cases[] = {
        {QStringLiteral("Short error"), 1, false},
        {word.repeated(200), 3, true},
        {QStringLiteral("first\nsecond\nthird\nfourth"), 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.left(30).toStdString());
        ErrorContainer box(c.text);
        box.resize(300, box.heightForWidth(300) > 0 ? box.heightForWidth(300) : 100);
        box.show();
        QTest::qWait(1);
        ElidedTextLabel* label = box.textLabel();
        EXPECT_EQ(label->shownLines().size(), c.lines);
        EXPECT_EQ(label->isElided(), c.elided);
        EXPECT_EQ(label->text(), c.text); // the full text is kept
        EXPECT_EQ(label->toolTip().isEmpty(), !c.elided);
        if (c.elided) {
            EXPECT_TRUE(label->shownLines().last().endsWith(QChar(0x2026)));
        }
        saveShots(&box, QStringLiteral("error-container-%1").arg(c.lines));
    }
}

TEST(ErrorContainerTest, KeepsItsMarginsAndIsDrawnInRed) {
    applyTheme(Brightness::light);
    ErrorContainer box(QStringLiteral("Failed"));
    box.resize(300, 60);
    box.show();
    QTest::qWait(1);
    // 8 units above and below the box, 8 and 6 inside it.
    const QPoint textTopLeft = box.textLabel()->mapTo(&box, QPoint(0, 0));
    EXPECT_EQ(textTopLeft.y(), 8 + 6);
    EXPECT_EQ(textTopLeft.x(), 8 + 16 + 6);
    const QImage image = box.grab().toImage();
    const QColor red = accentColors(Brightness::light).red;
    const QColor inside = image.pixelColor(image.width() - 4, image.height() / 2);
    // The background is the red at 10 % over the window: reddish, light.
    EXPECT_GT(inside.red(), inside.green());
    EXPECT_GT(inside.lightness(), 200);
    EXPECT_EQ(image.pixelColor(image.width() / 2, 2), box.palette().color(QPalette::Window)); // margin above
    (void)red;
}

TEST(RoundedContainerTest, PlacesTheChildInsideTheBorderAndMargin) {
    auto* child = new QLabel(QStringLiteral("inside"));
    RoundedContainer box(child, QMargins(12, 10, 12, 10));
    box.resize(200, 80);
    box.show();
    QTest::qWait(1);
    EXPECT_EQ(box.child(), child);
    EXPECT_EQ(child->geometry().topLeft(), QPoint(13, 11));
    EXPECT_EQ(child->geometry().right(), 200 - 13 - 1);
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
