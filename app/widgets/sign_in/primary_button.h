#pragma once

// The primary button of a form or dialog: filled with the palette's accent colour, following theme
// changes.

#include <QPushButton>

namespace quorvane::app {

class PrimaryButton : public QPushButton {
    Q_OBJECT
public:
    explicit PrimaryButton(const QString& text, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void recolour();
};

} // namespace quorvane::app
