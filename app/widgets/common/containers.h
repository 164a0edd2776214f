#pragma once

// Framed boxes shared across the application: RoundedContainer (a child on the card colour inside a
// thin rounded border) and ErrorContainer (a red box with an alert icon and up to three lines of
// error text).

#include <QMargins>
#include <QWidget>

class QLabel;

namespace quorvane::app {

// Text drawn on at most `maxLines` lines, word-wrapped, the last shown line ending with an ellipsis
// when the text does not fit. The full text is the tooltip when it was cut.
class ElidedTextLabel : public QWidget {
    Q_OBJECT
public:
    explicit ElidedTextLabel(const QString& text, int maxLines, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    void setTextColor(const QColor& color);
    // The lines as they are drawn at the current width.
    QStringList shownLines() const { return linesFor(width()); }
    bool isElided() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QStringList linesFor(int width) const;
    QString m_text;
    int m_maxLines;
    QColor m_color;
};

// The child on the card colour, with a 1-unit border in the divider colour and corners of radius 4.
// The child is not clipped.
class RoundedContainer : public QWidget {
    Q_OBJECT
public:
    RoundedContainer(QWidget* child, const QMargins& margin, QWidget* parent = nullptr);
    QWidget* child() const { return m_child; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_child;
};

// An error text in a red box: alert icon, then the text in at most three lines with an ellipsis.
class ErrorContainer : public QWidget {
    Q_OBJECT
public:
    explicit ErrorContainer(const QString& error, QWidget* parent = nullptr);
    ElidedTextLabel* textLabel() const { return m_text; }

protected:
    void changeEvent(QEvent* event) override;

private:
    class Box;
    void applyColors();
    Box* m_box;
    QLabel* m_icon;
    ElidedTextLabel* m_text;
};

} // namespace quorvane::app
