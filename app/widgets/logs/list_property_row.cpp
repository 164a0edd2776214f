/*
 * Builds a titled inspector row whose body is a stack of two pages, a framed box around the
 * caller's list and a grey text, and also the thin divider line. The row takes the list over as a
 * child but never looks into it, so the owner has to report through setHasItems whether there is
 * anything to show. That call picks the page and fits the stack's height to it.
 */
#include "app/widgets/logs/list_property_row.h"

#include "app/theme/theme.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quorvane::app {

QWidget* makeDivider(Qt::Orientation orientation, QWidget* parent) {
    auto* line = new QWidget(parent);
    // A plain QWidget does not fill itself by default; without this the line would just show its
    // parent's background.
    line->setAutoFillBackground(true);
    line->setBackgroundRole(QPalette::Mid);
    if (orientation == Qt::Horizontal)
        line->setFixedHeight(1);
    else
        line->setFixedWidth(1);
    return line;
}

ListPropertyRow::ListPropertyRow(const QString& title, QWidget* list, int listHeight, const QString& emptyText,
                                 QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(4);
    m_titleLine = new QHBoxLayout;
    m_titleLine->setContentsMargins(0, 0, 0, 0);
    auto* titleLabel = new QLabel(title, this);
    QFont bold = titleLabel->font();
    bold.setBold(true);
    titleLabel->setFont(bold);
    m_titleLine->addWidget(titleLabel);
    m_titleLine->addStretch(1);
    layout->addLayout(m_titleLine);

    m_stack = new QStackedWidget(this);
    auto* box = new QFrame(m_stack);
    box->setFrameShape(QFrame::StyledPanel);
    box->setFixedHeight(listHeight);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(1, 1, 1, 1);
    list->setParent(box);
    // The list is named by the row's title.
    titleLabel->setBuddy(list);
    if (list->accessibleName().isEmpty())
        list->setAccessibleName(title);
    boxLayout->addWidget(list);
    m_listBox = box;
    m_empty = new QLabel(emptyText, m_stack);
    m_empty->setWordWrap(true);
    m_empty->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    applyGrey();
    m_stack->addWidget(m_listBox);
    m_stack->addWidget(m_empty);
    layout->addWidget(m_stack);
    // Both pages must be in the stack by now. The row starts on the grey text until the owner
    // reports items.
    setHasItems(false);
}

void ListPropertyRow::applyGrey() {
    // Only the label's own palette is changed, so the resulting PaletteChange goes to the label
    // and does not call changeEvent of this row again.
    QPalette grey = m_empty->palette();
    grey.setColor(QPalette::WindowText, accentColors(brightnessOf(this)).grey);
    m_empty->setPalette(grey);
}

void ListPropertyRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyGrey();
}

QPushButton* ListPropertyRow::addTitleButton(const QString& text) {
    auto* button = new QPushButton(text, this);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    m_titleLine->addWidget(button);
    return button;
}

void ListPropertyRow::setHasItems(bool hasItems) {
    m_stack->setCurrentWidget(hasItems ? m_listBox : static_cast<QWidget*>(m_empty));
    // The grey text takes only the room it needs; the list its fixed height.
    m_stack->setFixedHeight(hasItems ? m_listBox->height() : m_empty->sizeHint().height());
}

bool ListPropertyRow::showsList() const {
    return m_stack->currentWidget() == m_listBox;
}

} // namespace quorvane::app
