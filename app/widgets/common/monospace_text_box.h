#pragma once

// A fixed-height box of selectable monospaced text (a query, a log message): the code style inside a
// framed card with 8 units of inner margin, scrolling vertically when the text is longer. The
// context menu copies the selection or the whole text.

#include <QWidget>

class QPlainTextEdit;

namespace quorvane::app {

class MonospaceTextBox : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 120;

    explicit MonospaceTextBox(const QString& text, QWidget* parent = nullptr);
    QString text() const;
    QPlainTextEdit* editor() const { return m_editor; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyStyle();
    void showMenu(const QPoint& position);

    QPlainTextEdit* m_editor;
};

} // namespace quorvane::app
