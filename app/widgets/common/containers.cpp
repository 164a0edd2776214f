/*
 * Paints a framed card around a child, and an error box that works in one of two ways. A cut box
 * draws its own text: shownLines breaks and elides it, heightForWidth counts those lines and
 * paintEvent draws them. A whole box hands the text to a read-only view, which resizeEvent places
 * beside the painted icon, while wholeTextHeight measures the text in a separate document.
 * Measuring and painting share textFont and textWidth, so sizes and line breaks agree.
 */
#include "app/widgets/common/containers.h"

#include "app/theme/icons.h"
#include "app/theme/theme.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace quorvane::app {

namespace {

constexpr int kMaxLines = 3;
constexpr int kIconSize = 16;
constexpr int kIconGap = 6;
constexpr int kPadX = 8;
constexpr int kPadY = 6;
constexpr int kOuterY = 8; // space above and below the box

} // namespace

// The layout makes the child a Qt child of this widget, which then deletes it with itself.
RoundedContainer::RoundedContainer(QWidget* child, QMargins padding, QWidget* parent) : QWidget(parent), m_child(child) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding);
    layout->setSpacing(0);
    layout->addWidget(child);
}

void RoundedContainer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.setBrush(palette().color(QPalette::Base));
    // The pen is centred on its path, so the half-unit inset keeps the whole border inside the
    // widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}

ErrorContainer::ErrorContainer(const QString& text, QWidget* parent) : ErrorContainer(text, Length::cut, parent) {}

ErrorContainer::ErrorContainer(const QString& text, Length length, QWidget* parent)
    : QWidget(parent), m_text(text), m_length(length) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAccessibleName(text);
    // m_view stays null for a cut box, which is how the other methods tell the two apart.
    if (m_length == Length::cut) {
        setToolTip(text);
        return;
    }
    m_view = new QTextEdit(this);
    m_view->setReadOnly(true);
    m_view->setAcceptRichText(false);
    m_view->setPlainText(text);
    m_view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setLineWrapMode(QTextEdit::WidgetWidth);
    // The wrap mode and the zero document margin must match those in wholeTextHeight, or the box
    // would be sized for a different layout.
    m_view->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_view->document()->setDocumentMargin(0);
    m_view->viewport()->setAutoFillBackground(false);
    m_view->setAccessibleName(text);
    styleView();
}

// A font and colours set on the view itself no longer follow this widget's, so changeEvent calls
// this again when either changes.
void ErrorContainer::styleView() {
    if (!m_view)
        return;
    // Red text straight on the box's own ground.
    m_view->setFont(textFont());
    QPalette p = m_view->palette();
    const QColor red = accentColors(brightnessOf(this)).red;
    p.setColor(QPalette::Text, red);
    p.setColor(QPalette::Base, Qt::transparent);
    m_view->setPalette(p);
    // The cached height belongs to the old font. textWidth returns at least 1, so -1 matches no
    // width and the next call measures afresh.
    m_measured = {-1, 0};
}

// Keeps the result for the last width asked. The text is fixed at construction, so a new layout is
// needed only for another width or font.
int ErrorContainer::wholeTextHeight(int width) const {
    if (m_measured.first == width)
        return m_measured.second;
    QTextDocument document;
    document.setDefaultFont(textFont());
    document.setDocumentMargin(0);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document.setDefaultTextOption(option);
    document.setPlainText(m_text);
    document.setTextWidth(width);
    m_measured = {width, static_cast<int>(std::ceil(document.size().height()))};
    return m_measured.second;
}

int ErrorContainer::maxWholeTextHeight() const { return kMaxWholeLines * QFontMetrics(textFont()).lineSpacing(); }

// The view is in no layout, so it is placed here. At height 44 there are 44 - 16 - 12 = 16 units
// for text; a text 12 high gets offset 2 and a view 14 high.
void ErrorContainer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!m_view)
        return;
    const int available = std::max(0, height() - 2 * kOuterY - 2 * kPadY);
    const int shown = std::min(wholeTextHeight(textWidth(width())), available);
    // A text shorter than the icon is centred on it.
    const int offset = std::max(0, (kIconSize - shown) / 2);
    m_view->setGeometry(kPadX + kIconSize + kIconGap, kOuterY + kPadY + offset, textWidth(width()),
                        available - offset);
}

QFont ErrorContainer::textFont() const {
    // The small title style: the body font, medium weight.
    QFont f = font();
    f.setWeight(QFont::DemiBold);
    return f;
}

// A width of 300 leaves 300 - 16 - 16 - 6 = 262 for text. The floor of 1 keeps the line width
// positive in a very narrow box.
int ErrorContainer::textWidth(int width) const { return std::max(1, width - 2 * kPadX - kIconSize - kIconGap); }

QStringList ErrorContainer::shownLines(int width) const {
    const QFontMetrics metrics(textFont());
    const int available = textWidth(width);
    QStringList lines;
    QString text = m_text;
    // QTextLayout breaks at a line separator, not at a newline. The swap is one character for one,
    // so offsets are unchanged.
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
        // For "a\nb\nc\nd" the third line starts at 4 and has length 2, its separator included; 6
        // < 7, so text is left over. The rest, "c d", may fit without an ellipsis, and then the
        // line becomes "c…".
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
    if (lines.isEmpty())
        lines << QString();
    return lines;
}

// The icon sets the smallest height, 16 + 12 + 16 = 44. Three cut lines of 17 units need 28 + 51 =
// 79.
int ErrorContainer::heightForWidth(int width) const {
    const QFontMetrics metrics(textFont());
    const int textHeight = m_view ? std::min(wholeTextHeight(textWidth(width)), maxWholeTextHeight())
                                  : static_cast<int>(shownLines(width).size()) * metrics.lineSpacing();
    return 2 * kOuterY + 2 * kPadY + std::max(kIconSize, textHeight);
}

QSize ErrorContainer::sizeHint() const { return {300, heightForWidth(300)}; }
QSize ErrorContainer::minimumSizeHint() const { return {2 * kPadX + kIconSize + kIconGap + 40, heightForWidth(120)}; }

void ErrorContainer::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) {
        styleView();
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

void ErrorContainer::paintEvent(QPaintEvent*) {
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

    if (m_view)
        return; // the text view shows the whole text
    painter.setFont(textFont());
    painter.setPen(red);
    // The same left edge as the text view gets in resizeEvent, 8 + 16 + 6 = 30 from the box.
    const qreal x = icon.right() + kIconGap;
    // The first line is centred on the icon when the text is a single line.
    qreal y = box.top() + kPadY + std::max(0.0, (kIconSize - metrics.lineSpacing()) / 2.0);
    for (const QString& line : shownLines(width())) {
        painter.drawText(QPointF(x, y + metrics.ascent()), line);
        y += metrics.lineSpacing();
    }
}

} // namespace quorvane::app
