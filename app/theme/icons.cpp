/*
 * Draws icons as characters of an icon font. icon() and themed() wrap a code point and its colours
 * in an icon engine, which calls paint() each time Qt needs a picture; paint() takes its font from
 * font(), which makes sure that load() has chosen a family.
 */
#include "app/theme/icons.h"

#include "app/theme/theme.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QWidget>

namespace quorvane::app::icons {

namespace {

QString& familySlot() {
    static QString family;
    return family;
}

// Draws the glyph at whatever size and pixel ratio the icon is asked for.
class GlyphIconEngine : public QIconEngine {
public:
    GlyphIconEngine(char16_t codePoint, QColor color, QColor disabled)
        : m_codePoint(codePoint), m_color(std::move(color)), m_disabled(std::move(disabled)) {}

    // Disabled icons take the given disabled colour if it is valid; otherwise the normal colour
    // keeps 38 % of its opacity.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        QColor c = m_color;
        if (mode == QIcon::Disabled) {
            if (m_disabled.isValid()) {
                c = m_disabled;
            } else {
                c.setAlphaF(c.alphaF() * 0.38);
            }
        }
        icons::paint(*painter, rect, m_codePoint, c);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        // The pixmap has physical pixels while painting uses logical ones: a 24 by 24 icon at
        // scale 2 gets 48 by 48 pixels but is painted into a 24 by 24 rectangle.
        QPixmap pm(size * scale);
        pm.setDevicePixelRatio(scale);
        // A new pixmap has undefined content, so it must be cleared before the glyph is drawn.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

    QIconEngine* clone() const override { return new GlyphIconEngine(*this); }

private:
    char16_t m_codePoint;
    QColor m_color;
    QColor m_disabled;
};

} // namespace

QString load() {
    static QString embedded;
    // A filled family slot marks the work as done. Later calls repeat the first result, which
    // stays empty when the fallback name is in use.
    if (!familySlot().isEmpty())
        return embedded;
    embedded = loadEmbeddedFont(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"));
    // Without the embedded file, an installed copy of the font may still serve.
    familySlot() = embedded.isEmpty() ? QStringLiteral("Material Icons") : embedded;
    return embedded;
}

QFont font(int pixelSize) {
    load();
    QFont f(familySlot());
    f.setPixelSize(pixelSize);
    // Without this Qt could take a missing glyph from some other font.
    f.setStyleStrategy(QFont::NoFontMerging);
    return f;
}

void paint(QPainter& painter, const QRectF& rect, char16_t codePoint, const QColor& color) {
    const qreal edge = std::min(rect.width(), rect.height());
    if (edge <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    // A font cannot have a pixel size of 0, so an edge of 0.4, which rounds to 0, still gets 1.
    painter.setFont(font(std::max(1, qRound(edge))));
    painter.setPen(color);
    // The largest centred square: a rectangle 40 wide and 24 high gives an edge of 24 that starts
    // 8 from the left.
    const QRectF box(rect.center().x() - edge / 2, rect.center().y() - edge / 2, edge, edge);
    painter.drawText(box, Qt::AlignCenter, QString(QChar(codePoint)));
    painter.restore();
}

QIcon icon(char16_t codePoint, const QColor& color, const QColor& disabledColor) {
    return QIcon(new GlyphIconEngine(codePoint, color, disabledColor));
}

QIcon themed(char16_t codePoint, const QWidget* widget) {
    // The colours are read now and stored in the icon, so an icon made before a theme change keeps
    // its old ones.
    const QPalette palette = widget ? widget->palette() : QGuiApplication::palette();
    return icon(codePoint, palette.color(QPalette::Active, QPalette::WindowText),
                palette.color(QPalette::Disabled, QPalette::WindowText));
}

} // namespace quorvane::app::icons
