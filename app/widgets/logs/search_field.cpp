/*
 * Takes the search text from the user and hands it to sessionSearchTextProvider when typing
 * pauses, not at every key. The typing timer, Enter, emptying the field and the list navigation
 * keys all end in commit(), which writes the store. In the other direction a watch brings a text
 * stored elsewhere into the field, unless typed text is still waiting.
 */
#include "app/widgets/logs/search_field.h"

#include "app/business/session_search.h"
#include "app/theme/icons.h"
#include "app/theme/theme.h"
#include "app/widgets/common/accessibility.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QTimer>

namespace quorvane::app {

QSize SearchField::sizeHint() const { return {scaledToFont(kWidth, this), QLineEdit::sizeHint().height()}; }

QSize SearchField::minimumSizeHint() const {
    return {scaledToFont(kMinimumWidth, this), QLineEdit::minimumSizeHint().height()};
}

SearchField::SearchField(cells::Store& store, QWidget* parent) : QLineEdit(parent), m_store(store) {
    setObjectName(QStringLiteral("sessionSearch"));
    setPlaceholderText(QStringLiteral("Search sessions"));
    setToolTip(QStringLiteral("Search endpoints, methods, errors, stack traces, log messages and queries (Ctrl+F)"));
    setAccessibleName(QStringLiteral("Search sessions"));
    setClearButtonEnabled(true);
    // 220 wide, more with a larger font; narrower when the bar has no room (see sizeHint).
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_icon = addAction(icons::themed(icons::glyph::search, this), QLineEdit::LeadingPosition);
    accessibility::nameLineEditButtons(this, QStringLiteral("Search"), QStringLiteral("Clear search"));
    setText(m_store.read(sessionSearchTextProvider));

    m_pause = new QTimer(this);
    m_pause->setSingleShot(true);
    m_pause->setInterval(kTypingPauseMs);
    connect(m_pause, &QTimer::timeout, this, &SearchField::commit);
    // Each edit restarts the pause; emptying the field skips it, so the full list comes back at
    // once.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (text.isEmpty())
            commit();
        else
            m_pause->start();
    });
    // The clear button changes the text without an edit.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.isEmpty())
            commit();
    });
    connect(this, &QLineEdit::returnPressed, this, &SearchField::commit);
    m_store.watch(this, sessionSearchTextProvider, [this] {
        const QString& current = m_store.read(sessionSearchTextProvider);
        // Waiting text is not overwritten. The comparison also spares the field a setText() after
        // its own commit, which would move the cursor to the end.
        if (!hasPendingText() && text() != current)
            setText(current);
    });
}

// The timer is stopped first, so the text no longer counts as pending when set() reaches the
// watch. The comparison makes repeated calls harmless: emptying by hand arrives through both
// textEdited and textChanged.
void SearchField::commit() {
    m_pause->stop();
    if (m_store.read(sessionSearchTextProvider) != text())
        m_store.set(sessionSearchTextProvider, text());
}

bool SearchField::hasPendingText() const {
    return m_pause->isActive();
}

void SearchField::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        if (m_target) {
            // Typed text is stored before the key moves through the list, without waiting for the
            // pause.
            commit();
            QKeyEvent forwarded(event->type(), event->key(), event->modifiers());
            QApplication::sendEvent(m_target, &forwarded);
            return;
        }
        break;
    case Qt::Key_Escape:
        // clear() emits textChanged, which commits the empty text at once. In an empty field
        // Escape goes on to QLineEdit.
        if (!text().isEmpty()) {
            clear();
            return;
        }
        break;
    default:
        break;
    }
    QLineEdit::keyPressEvent(event);
}

void SearchField::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    // The icon was made for the earlier palette and does not follow a theme change by itself.
    if (event->type() == QEvent::PaletteChange)
        updateIcon();
}

void SearchField::updateIcon() {
    m_icon->setIcon(icons::themed(icons::glyph::search, this));
}

} // namespace quorvane::app
