#pragma once

// An inspector row holding a list: a title with an optional button at its right, and below it a
// bordered box of fixed height with the list, or a short grey text when there is nothing to list.

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace quorvane::app {

// A one-unit line in the palette's mid tone, across (horizontal) or down (vertical).
QWidget* makeDivider(Qt::Orientation orientation, QWidget* parent);

class ListPropertyRow : public QWidget {
    Q_OBJECT
public:
    ListPropertyRow(const QString& title, QWidget* list, int listHeight, const QString& emptyText,
                    QWidget* parent = nullptr);

    // Adds the flat button at the right of the title.
    QPushButton* addTitleButton(const QString& text);
    // Shows the list, or the grey text when `hasItems` is false.
    void setHasItems(bool hasItems);
    bool showsList() const;
    QLabel* emptyLabel() const { return m_empty; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyGrey();

    QStackedWidget* m_stack;
    QLabel* m_empty;
    QWidget* m_listBox;
    QHBoxLayout* m_titleLine;
};

} // namespace quorvane::app
