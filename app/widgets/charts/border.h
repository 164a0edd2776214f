#pragma once

// The frame around each chart of the health page: the child on the canvas colour with a thin
// divider-coloured border and rounded corners.

#include <QWidget>

namespace quorvane::app {

class ChartBorder : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of `child`.
    explicit ChartBorder(QWidget* child, QWidget* parent = nullptr);
    QWidget* child() const { return m_child; }

    static constexpr double radius = 4;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_child;
};

} // namespace quorvane::app
