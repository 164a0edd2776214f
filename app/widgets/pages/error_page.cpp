/*
 * Turns a caught error into a centred message with an icon and a button for the details. The outer
 * page classifies the error once for the widget and once for the announcement, both from the same
 * constants, so the spoken and the shown text agree. The inner page knows nothing of the
 * classification: it lays out what it is given and keeps a copy of the error for the dialog. Its
 * icon is a rendered pixmap and is drawn again when the palette changes.
 */
#include "app/widgets/pages/error_page.h"

#include "app/theme/icons.h"
#include "app/theme/theme.h"
#include "app/widgets/common/text_styles.h"
#include "app/widgets/pages/error_details_dialog.h"

#include "quorvane_client/exceptions.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvane::app {

namespace {

constexpr int kColumnWidth = 240;
constexpr int kIconSize = 32;

const QString kConnectionTitle = QStringLiteral("Failed to connect");
const QString kConnectionMessage = QStringLiteral("Is the server up and running and are you connected to the internet?");
const QString kUnknownTitle = QStringLiteral("Some exception happened");
const QString kUnknownMessage = QStringLiteral("Oops. It's not you, it's us.");

DetailedErrorPage* connectionErrorPage(const cells::CaughtError& error, cells::Store& store, QWidget* parent) {
    return new DetailedErrorPage(icons::glyph::cloudOff, kConnectionTitle, kConnectionMessage, error, store, parent);
}

DetailedErrorPage* unknownErrorPage(const cells::CaughtError& error, cells::Store& store, QWidget* parent) {
    return new DetailedErrorPage(icons::glyph::errorOutline, kUnknownTitle, kUnknownMessage, error, store, parent);
}

} // namespace

// An error without an exception object cannot be classified and counts as not being a connection
// failure. A failure status from the server is grouped with a failed connection, so both get the
// same page.
bool ErrorPage::isConnectionFailure(const cells::CaughtError& error) {
    if (!error.exception)
        return false;
    switch (client::classifyFailure(error.exception)) {
    case client::FailureKind::ServerStatus:
    case client::FailureKind::Connection:
        return true;
    case client::FailureKind::Other:
        break;
    }
    return false;
}

ErrorPage::ErrorPage(const cells::CaughtError& error, cells::Store& store, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(isConnectionFailure(error) ? connectionErrorPage(error, store, this)
                                                 : unknownErrorPage(error, store, this));
    // Joins title and message with a full stop: an unclassified error gives "Some exception
    // happened. Oops. It's not you, it's us."
    m_announcement = isConnectionFailure(error) ? kConnectionTitle + QStringLiteral(". ") + kConnectionMessage
                                                : kUnknownTitle + QStringLiteral(". ") + kUnknownMessage;
}

DetailedErrorPage::DetailedErrorPage(char16_t icon, const QString& title, const QString& message,
                                     const cells::CaughtError& error, cells::Store& store, QWidget* parent)
    : QWidget(parent), m_glyph(icon) {
    auto* column = new QWidget(this);
    // The text wraps within this width, which grows with the font so that lines hold about as many
    // characters at larger sizes.
    column->setFixedWidth(scaledToFont(kColumnWidth, this));
    auto* content = new QVBoxLayout(column);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);

    m_icon = new QLabel(column);
    // The icon grows with the text: a scale of 1.5 makes it 48 by 48. `applyColors` reads this
    // size back when it renders the pixmap, so it must be set first.
    m_icon->setFixedSize(QSize(kIconSize, kIconSize) * fontScale(this));
    content->addWidget(m_icon, 0, Qt::AlignHCenter);
    content->addSpacing(8);

    m_title = new QLabel(title, column);
    m_title->setObjectName(QStringLiteral("errorTitle"));
    m_title->setFont(text_styles::titleMedium(this));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    content->addWidget(m_title);
    content->addSpacing(8);

    auto* text = new QLabel(message, column);
    text->setObjectName(QStringLiteral("errorMessage"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    content->addWidget(text);
    content->addSpacing(16);

    m_details = new QPushButton(QStringLiteral("Details"), column);
    m_details->setMinimumWidth(96);
    content->addWidget(m_details, 0, Qt::AlignHCenter);

    // The free space is split 45 % above and 55 % below the column.
    auto* outer = new QVBoxLayout(this);
    // Of 200 free pixels, 90 go above the column and 110 below, which places it slightly above the
    // middle.
    outer->addStretch(45);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(column);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(55);

    // The button may be clicked long after the constructor has returned. The error is therefore
    // captured by value, and the store through a guarded pointer that turns null if the store is
    // destroyed first; the click then does nothing.
    QPointer<cells::Store> storeGuard(&store);
    connect(m_details, &QPushButton::clicked, this, [this, error, storeGuard] {
        if (storeGuard)
            showErrorDetailsDialog(this, error, *storeGuard);
    });
    applyColors();
}

QString DetailedErrorPage::title() const { return m_title->text(); }

// The label's pixmap has its colour baked in and would keep the old one after a switch between
// light and dark, so it is rendered anew.
void DetailedErrorPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

// Needs `m_icon` with its final size, which is why the constructor calls it last.
void DetailedErrorPage::applyColors() {
    m_icon->setPixmap(icons::icon(m_glyph, accentColors(brightnessOf(this)).grey).pixmap(m_icon->size()));
}

} // namespace quorvane::app
