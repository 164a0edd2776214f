#include "app/widgets/common/containers.h"

#include "app/theme/icons.h"
#include "app/theme/theme.h"
#include "app/widgets/common/text_styles.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVBoxLayout>

namespace quorvane::app {

// ---------------------------------------------------------------------------------------------

ElidedTextLabel::ElidedTextLabel(const QString& text, int maxLines, QWidget* parent)
    : QWidget(parent), m_text(text), m_maxLines(std::max(1, maxLines)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ElidedTextLabel::setText(const QString& text) {
    m_text = text;
    updateGeometry();
    update();
}

void ElidedTextLabel::setTextColor(const QColor& color) {
    m_color = color;
    update();
}

QStringList ElidedTextLabel::linesFor(int width) const {
    QStringList lines;
    if (m_text.isEmpty() || width <= 0)
        return lines;
    const QFontMetrics metrics(font());
    // Line breaks of the text break lines in the layout too.
    QString text = m_text;
    text.replace(QLatin1Char('\n'), QChar(QChar::LineSeparator));
    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (lines.size() == m_maxLines - 1) {
            // The last allowed line: the rest of the text, cut with an ellipsis when more follows.
            const QString rest = text.mid(line.textStart());
            const qsizetype lineBreak = rest.indexOf(QChar(QChar::LineSeparator));
            const QString firstLine = lineBreak < 0 ? rest : rest.left(lineBreak);
            const bool more = lineBreak >= 0 && !rest.mid(lineBreak).trimmed().isEmpty();
            if (!more) {
                lines << metrics.elidedText(firstLine, Qt::ElideRight, width);
            } else {
                const QString marked = firstLine + QChar(0x2026);
                lines << (metrics.horizontalAdvance(marked) <= width ? marked
                                                                     : metrics.elidedText(marked, Qt::ElideRight, width));
            }
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

bool ElidedTextLabel::isElided() const {
    const QStringList lines = shownLines();
    return !lines.isEmpty() && lines.last().endsWith(QChar(0x2026));
}

int ElidedTextLabel::heightForWidth(int width) const {
    const int count = std::max<qsizetype>(1, linesFor(width).size());
    return count * QFontMetrics(font()).lineSpacing();
}

QSize ElidedTextLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    const int width = std::min(metrics.horizontalAdvance(m_text), 400);
    return {width, heightForWidth(std::max(width, 1))};
}

QSize ElidedTextLabel::minimumSizeHint() const { return {0, QFontMetrics(font()).lineSpacing()}; }

void ElidedTextLabel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    setToolTip(isElided() ? m_text : QString());
}

void ElidedTextLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(m_color.isValid() ? m_color : palette().color(QPalette::WindowText));
    const QFontMetrics metrics(font());
    int y = metrics.ascent();
    for (const QString& line : shownLines()) {
        painter.drawText(QPoint(0, y), line);
        y += metrics.lineSpacing();
    }
}

// ---------------------------------------------------------------------------------------------

RoundedContainer::RoundedContainer(QWidget* child, const QMargins& margin, QWidget* parent)
    : QWidget(parent), m_child(child) {
    auto* layout = new QVBoxLayout(this);
    // One unit of border on every side, then the given margin.
    layout->setContentsMargins(margin + QMargins(1, 1, 1, 1));
    layout->setSpacing(0);
    if (child)
        layout->addWidget(child);
}

void RoundedContainer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}

// ---------------------------------------------------------------------------------------------

class ErrorContainer::Box : public QWidget {
public:
    using QWidget::QWidget;
    QColor fill;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
    }
};

ErrorContainer::ErrorContainer(const QString& error, QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 8, 0, 8);
    m_box = new Box(this);
    outer->addWidget(m_box);

    auto* row = new QHBoxLayout(m_box);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(6);
    m_icon = new QLabel(m_box);
    m_icon->setFixedSize(QSize(16, 16) * fontScale(this));
    row->addWidget(m_icon, 0, Qt::AlignTop);
    m_text = new ElidedTextLabel(error, 3, m_box);
    m_text->setFont(text_styles::titleSmall(this));
    m_text->setObjectName(QStringLiteral("errorText"));
    row->addWidget(m_text, 1);
    applyColors();
}

void ErrorContainer::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

void ErrorContainer::applyColors() {
    const QColor red = accentColors(brightnessOf(this)).red;
    QColor fill = red;
    fill.setAlphaF(0.1);
    m_box->fill = fill;
    m_icon->setPixmap(icons::icon(icons::glyph::error, red).pixmap(m_icon->size()));
    m_text->setTextColor(red);
    m_box->update();
}

} // namespace quorvane::app
