/*
 * Wraps a read-only plain text editor in a rounded card of fixed height. The constructor builds
 * the editor, puts it in the card and styles it last; after that a palette change runs applyStyle
 * again, and a context menu request runs showMenu. The text is held by the editor's document
 * alone, which text() and the menu read.
 */
#include "app/widgets/common/monospace_text_box.h"

#include "app/theme/icons.h"
#include "app/theme/theme.h"
#include "app/widgets/common/containers.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace quorvane::app {

MonospaceTextBox::MonospaceTextBox(const QString& text, QWidget* parent) : QWidget(parent) {
    // Created without a parent: the card's layout adopts the editor, and the outer layout adopts
    // the card.
    m_editor = new QPlainTextEdit;
    m_editor->setPlainText(text);
    m_editor->setReadOnly(true);
    m_editor->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_editor->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editor->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_editor->document()->setDocumentMargin(0);
    // Replaces the editor's standard menu with a signal that showMenu answers.
    m_editor->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_editor, &QWidget::customContextMenuRequested, this, &MonospaceTextBox::showMenu);

    auto* box = new RoundedContainer(m_editor, QMargins(8, 8, 8, 8));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(box);
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    applyStyle();
}

QString MonospaceTextBox::text() const { return m_editor->toPlainText(); }

// The colours are set on the editor itself, so a theme change does not reach them by inheritance
// and they must be set again.
void MonospaceTextBox::applyStyle() {
    const TextStyle& style = Fonts::of(this).codeStyle;
    m_editor->setFont(style.font);
    QPalette p = m_editor->palette();
    p.setColor(QPalette::Text, style.color);
    p.setColor(QPalette::Base, palette().color(QPalette::Base));
    m_editor->setPalette(p);
}

void MonospaceTextBox::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange)
        applyStyle();
    QWidget::changeEvent(event);
}

// exec blocks until the menu closes, so the menu can live on the stack with its actions.
void MonospaceTextBox::showMenu(const QPoint& position) {
    QMenu menu(this);
    const bool hasSelection = m_editor->textCursor().hasSelection();
    QAction* copy = menu.addAction(icons::themed(icons::glyph::copy, this), QStringLiteral("Copy"));
    copy->setEnabled(hasSelection);
    connect(copy, &QAction::triggered, m_editor, &QPlainTextEdit::copy);
    QAction* copyAll = menu.addAction(QStringLiteral("Copy All"));
    // Reads the document directly, so the user's selection stays as it was.
    connect(copyAll, &QAction::triggered, this,
            [this] { QApplication::clipboard()->setText(m_editor->toPlainText()); });
    menu.addSeparator();
    QAction* selectAll = menu.addAction(QStringLiteral("Select All"));
    connect(selectAll, &QAction::triggered, m_editor, &QPlainTextEdit::selectAll);
    // For a scroll area the requested position is in viewport coordinates, so it is mapped through
    // the viewport and not the editor.
    menu.exec(m_editor->viewport()->mapToGlobal(position));
}

} // namespace quorvane::app
