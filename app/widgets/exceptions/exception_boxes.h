#pragma once

// The two boxes the error views are built from: a framed card around a child, and the red error box
// with an alert icon and up to three lines of text.

#include <QString>
#include <QWidget>

namespace quorvane::app {

// A child on the theme's card colour, with a one-unit border in the divider colour, corners of
// radius 4 and the given inner margins. The child is not clipped.
class FramedBox : public QWidget {
    Q_OBJECT
public:
    FramedBox(QWidget* child, QMargins padding, QWidget* parent = nullptr);
    QWidget* child() const { return m_child; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_child;
};

// An error text in the palette's red on a light red ground, behind a 16-unit alert icon; at most
// three lines, the last one ending in an ellipsis when the text is longer. The full text is the tooltip.
class ErrorBox : public QWidget {
    Q_OBJECT
public:
    explicit ErrorBox(const QString& text, QWidget* parent = nullptr);
    const QString& text() const { return m_text; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // The lines as drawn at `width`, the last one elided.
    QStringList shownLines(int width) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QFont textFont() const;
    int textWidth(int width) const;

    QString m_text;
};

} // namespace quorvane::app
