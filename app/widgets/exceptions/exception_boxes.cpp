/*
 * Paints the two boxes and, for the error box, also wraps the text itself. shownLines decides what
 * fits, heightForWidth turns its number of lines into a height, and paintEvent draws those same
 * lines, so the measured and the painted text agree as long as they share one font and one width.
 */
#include "app/widgets/exceptions/exception_boxes.h"

#include "app/theme/icons.h"
#include "app/theme/theme.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVBoxLayout>

namespace quorvane::app {

namespace {

constexpr int kMaxLines = 3;
constexpr int kIconSize = 16;
constexpr int kIconGap = 6;
constexpr int kPadX = 8;
constexpr int kPadY = 6;
constexpr int kOuterY = 8; // space above and below the box

} // namespace

// The layout makes the child a child of this widget. It paints over the frame, so a margin below 1
// would let it cover the border.
FramedBox::FramedBox(QWidget* child, QMargins padding, QWidget* parent) : QWidget(parent), m_child(child) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding);
    layout->setSpacing(0);
    layout->addWidget(child);
}

void FramedBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}

ErrorBox::ErrorBox(const QString& text, QWidget* parent) : QWidget(parent), m_text(text) {
    setToolTip(text);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAccessibleName(text);
}

QFont ErrorBox::textFont() const {
    // The small title style: the body font, medium weight.
    QFont f = font();
    f.setWeight(QFont::DemiBold);
    return f;
}

// At width 300 the text gets 300 - 16 - 16 - 6 = 262. The floor of 1 keeps the line width positive
// in a very narrow box.
int ErrorBox::textWidth(int width) const { return std::max(1, width - 2 * kPadX - kIconSize - kIconGap); }

QStringList ErrorBox::shownLines(int width) const {
    const QFontMetrics metrics(textFont());
    const int available = textWidth(width);
    QStringList lines;
    QString text = m_text;
    // QTextLayout breaks a line at the line separator, not at a newline. Both are one character,
    // so positions in the text stay the same.
    text.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(text, textFont());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (lines.size() < kMaxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(available);
        const int start = line.textStart();
        // Take a, b, c and d on lines of their own, 7 characters in all: the third line starts at
        // 4 and is 2 long, and 6 < 7 means text is left over. "c d" fits uncut in a wide box, so
        // the line shown becomes "c…".
        if (lines.size() == kMaxLines - 1 && start + line.textLength() < text.size()) {
            // The last line shown holds the rest of the text, cut with an ellipsis.
            QString rest = text.mid(start);
            rest.replace(QChar::LineSeparator, u' ');
            QString shown = metrics.elidedText(rest, Qt::ElideRight, available);
            if (!shown.endsWith(QChar(0x2026))) {
                // The rest fits only because a line break ended the line: mark the cut all the same.
                QString piece = text.mid(start, line.textLength());
                piece.remove(QChar::LineSeparator);
                shown = metrics.elidedText(piece.trimmed() + QChar(0x2026), Qt::ElideRight, available);
            }
            lines << shown;
            break;
        }
        QString piece = text.mid(start, line.textLength());
        piece.remove(QChar::LineSeparator);
        lines << piece.trimmed();
    }
    layout.endLayout();
    // Empty text still gives one line, so callers can count on at least one.
    if (lines.isEmpty())
        lines << QString();
    return lines;
}

int ErrorBox::heightForWidth(int width) const {
    const QFontMetrics metrics(textFont());
    const int textHeight = static_cast<int>(shownLines(width).size()) * metrics.lineSpacing();
    // Three lines of 18 give 16 + 12 + 54 = 82. A single line lower than the icon counts as the
    // icon's 16.
    return 2 * kOuterY + 2 * kPadY + std::max(kIconSize, textHeight);
}

QSize ErrorBox::sizeHint() const { return {300, heightForWidth(300)}; }
QSize ErrorBox::minimumSizeHint() const { return {2 * kPadX + kIconSize + kIconGap + 40, heightForWidth(120)}; }

// A new font changes where the text wraps and so the height, which makes the layout ask again.
void ErrorBox::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

void ErrorBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor red = accentColors(brightnessOf(this)).red;
    QColor ground = red;
    ground.setAlphaF(0.1);
    const QRectF box = QRectF(rect()).adjusted(0, kOuterY, 0, -kOuterY);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ground);
    painter.drawRoundedRect(box, 4, 4);

    const QFontMetrics metrics(textFont());
    const QRectF icon(box.left() + kPadX, box.top() + kPadY, kIconSize, kIconSize);
    icons::paint(painter, icon, icons::glyph::errorOutline, red);

    painter.setFont(textFont());
    painter.setPen(red);
    const qreal x = icon.right() + kIconGap;
    // The first line is centred on the icon when the text is a single line.
    qreal y = box.top() + kPadY + std::max(0.0, (kIconSize - metrics.lineSpacing()) / 2.0);
    for (const QString& line : shownLines(width())) {
        painter.drawText(QPointF(x, y + metrics.ascent()), line);
        y += metrics.lineSpacing();
    }
}

} // namespace quorvane::app
