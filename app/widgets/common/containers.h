#pragma once

// Framed boxes shared across the application: RoundedContainer (a child on the card colour inside a
// thin rounded border) and ErrorContainer (a red box with an alert icon and the error text).

#include <QPair>
#include <QString>
#include <QWidget>

class QTextEdit;

namespace quorvane::app {

// A child on the theme's card colour, with a one-unit border in the divider colour and corners of
// radius 4. `padding` is the space from the outer edge to the child, the border included. The child
// is not clipped.
class RoundedContainer : public QWidget {
    Q_OBJECT
public:
    RoundedContainer(QWidget* child, QMargins padding, QWidget* parent = nullptr);
    QWidget* child() const { return m_child; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_child;
};

// An error text in the palette's red on a light red ground, behind a 16-unit alert icon. Cut: at most
// three lines, the last one ending in an ellipsis when the text is longer, the full text in the
// tooltip (rows of the inspector). Whole: all of the text as read-only selectable text, the box growing
// with it up to kMaxWholeLines lines and scrolling beyond (detail dialogs).
class ErrorContainer : public QWidget {
    Q_OBJECT
public:
    enum class Length { cut, whole };
    static constexpr int kMaxWholeLines = 10;

    explicit ErrorContainer(const QString& text, QWidget* parent = nullptr);
    ErrorContainer(const QString& text, Length length, QWidget* parent = nullptr);
    const QString& text() const { return m_text; }
    Length length() const { return m_length; }
    // The selectable text of a whole box; null when cut.
    QTextEdit* textView() const { return m_view; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // The lines as drawn at `width`, the last one elided.
    QStringList shownLines(int width) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QFont textFont() const;
    int textWidth(int width) const;
    // The height of the whole text laid out at `width`, not limited.
    int wholeTextHeight(int width) const;
    int maxWholeTextHeight() const;
    void styleView();

    QString m_text;
    Length m_length = Length::cut;
    QTextEdit* m_view = nullptr;
    mutable QPair<int, int> m_measured{-1, 0}; // width, height of the last wholeTextHeight
};

} // namespace quorvane::app
