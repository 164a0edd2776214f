#pragma once

// A push button drawn in the accent colour: the one action a dialog leads to.

#include <QPushButton>

namespace quorvane::app {

class PrimaryButton : public QPushButton {
    Q_OBJECT
public:
    explicit PrimaryButton(const QString& text, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace quorvane::app
