#pragma once

// A clickable list row: the child across the full width with a divider along the bottom edge. A
// click anywhere runs the action and shows a short ripple; without an action the row does not react.

#include <QPointer>
#include <QWidget>

#include <functional>

class QVariantAnimation;

namespace quorvane::app {

class TappableListTile : public QWidget {
    Q_OBJECT
public:
    TappableListTile(QWidget* child, std::function<void()> onTap, QWidget* parent = nullptr);

    bool isTappable() const { return static_cast<bool>(m_onTap); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void tap(const QPointF& origin);
    std::function<void()> m_onTap;
    QVariantAnimation* m_ripple = nullptr;
    QPointF m_rippleOrigin;
    bool m_pressed = false;
};

} // namespace quorvane::app
