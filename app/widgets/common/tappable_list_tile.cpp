/*
 * Holds a child in a row with a divider below and, when given an action, makes the row clickable
 * by mouse and keyboard. Release and key events both end in tap, which starts the ripple and then
 * runs the action; the running animation asks for repaints, and paintEvent reads its progress.
 * Without an action there is no ripple, focus or hand cursor.
 */
#include "app/widgets/common/tappable_list_tile.h"

#include "app/widgets/common/accessibility.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace quorvane::app {

// m_ripple exists only when m_onTap is set, so code that uses it must test one of the two first.
// The child may be null.
TappableListTile::TappableListTile(QWidget* child, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), m_onTap(std::move(onTap)) {
    auto* layout = new QVBoxLayout(this);
    // One pixel at the bottom for the divider.
    layout->setContentsMargins(0, 0, 0, 1);
    layout->setSpacing(0);
    if (child)
        layout->addWidget(child);
    if (m_onTap) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        m_ripple = new QVariantAnimation(this);
        m_ripple->setDuration(200);
        m_ripple->setStartValue(0.0);
        m_ripple->setEndValue(1.0);
        connect(m_ripple, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
        // By now the animation is no longer running, so this last repaint draws the row without
        // ink.
        connect(m_ripple, &QVariantAnimation::finished, this, qOverload<>(&QWidget::update));
    }
}

void TappableListTile::mousePressEvent(QMouseEvent* event) {
    if (!m_onTap || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    event->accept();
}

void TappableListTile::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_onTap || event->button() != Qt::LeftButton || !m_pressed) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_pressed = false;
    event->accept();
    // Dragging off the row before letting go cancels the tap.
    if (rect().contains(event->position().toPoint()))
        tap(event->position());
}

void TappableListTile::keyPressEvent(QKeyEvent* event) {
    if (m_onTap && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        tap(QPointF(width() / 2.0, height() / 2.0));
        return;
    }
    QWidget::keyPressEvent(event);
}

void TappableListTile::tap(const QPointF& origin) {
    m_rippleOrigin = origin;
    // Starting a running animation does nothing, so it is stopped first to begin again from the
    // new origin.
    m_ripple->stop();
    m_ripple->start();
    // The action may drop this row (a list that is rebuilt), so it runs last.
    const auto action = m_onTap;
    // Runs from a local copy, because deleting this row would destroy m_onTap during the call.
    // Callers must not touch members after tap returns.
    action();
}

void TappableListTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_ripple && m_ripple->state() == QAbstractAnimation::Running) {
        const qreal t = m_ripple->currentValue().toReal();
        // Distance to the farthest corner, so the circle ends up covering the row: a tap at (50,
        // 10) in 200 by 40 gives hypot(150, 30), about 153. Halfway, the radius is about 76 and
        // the opacity 0.06.
        const qreal farthest = std::hypot(std::max(m_rippleOrigin.x(), width() - m_rippleOrigin.x()),
                                          std::max(m_rippleOrigin.y(), height() - m_rippleOrigin.y()));
        QColor ink = palette().color(QPalette::Text);
        ink.setAlphaF(0.12 * (1.0 - t));
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.setClipRect(rect());
        painter.drawEllipse(m_rippleOrigin, farthest * t, farthest * t);
    }
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(0, height() - 1, width(), height() - 1);
    if (hasFocus())
        accessibility::paintFocusRing(painter, QRectF(rect()).adjusted(0, 0, 0, -1), palette(), 2);
}

} // namespace quorvane::app
