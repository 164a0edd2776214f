/*
 * Shows two inline notices about kept sessions: one lists files that cannot be read, the other
 * offers to undo the latest removal for a limited time. The first is driven by its owner through
 * setFiles() and hides itself when the list is empty. The second follows
 * lastRemovedKeptSessionProvider: the undo button, the shortcut and the timer only act on the
 * store, and sync() brings the frame in line with what the provider then holds.
 */
#include "app/widgets/logs/kept_notices.h"

#include "app/business/kept_session_state.h"
#include "app/models/unreadable_kept_model.h"
#include "app/theme/icons.h"
#include "app/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvane::app {

namespace {

// The list shows up to this many files before it scrolls.
constexpr int kVisibleFiles = 4;

} // namespace

UnreadableKeptNotice::UnreadableKeptNotice(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("unreadableKeptNotice"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(4);
    auto* titleLine = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(icons::icon(icons::glyph::warning, accentColors(brightnessOf(this)).orange).pixmap(16, 16));
    titleLine->addWidget(icon);
    m_title = new QLabel(this);
    titleLine->addWidget(m_title, 1);
    layout->addLayout(titleLine);
    m_model = new UnreadableKeptModel(this);
    m_list = new QListView(this);
    m_list->setModel(m_model);
    m_list->setAccessibleName(QStringLiteral("Unreadable kept files"));
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setUniformItemSizes(true);
    // File names are shortened in the middle, so both their start and their ending stay visible
    // without a horizontal scroll bar.
    m_list->setTextElideMode(Qt::ElideMiddle);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(m_list);
    m_title->setBuddy(m_list);
    // Stays hidden until setFiles() brings at least one file.
    setVisible(false);
}

void UnreadableKeptNotice::setFiles(std::vector<UnreadableKeptSession> files) {
    // Counted before the move below, after which the vector's size can no longer be relied on.
    const int count = static_cast<int>(files.size());
    m_model->setFiles(std::move(files));
    m_title->setText(count == 1 ? QStringLiteral("1 kept session file cannot be read:")
                                : QStringLiteral("%1 kept session files cannot be read:").arg(count));
    // sizeHintForRow() gives -1 for an empty model, so the font's height plus 2 serves as the
    // lower limit.
    const int row = std::max(m_list->sizeHintForRow(0), fontMetrics().height() + 2);
    // With rows of 20 and a frame of 1, six files give 20 * 4 + 2 + 2 = 84 and the rest scroll,
    // while one file gives 24. A count of zero is sized as one row, but the notice is then hidden.
    m_list->setFixedHeight(row * std::clamp(count, 1, kVisibleFiles) + 2 * m_list->frameWidth() + 2);
    setVisible(count > 0);
}

QString UnreadableKeptNotice::title() const {
    return m_title->text();
}

KeptRemovalNotice::KeptRemovalNotice(cells::Store& store, QWidget* page) : QFrame(page), m_store(store) {
    setObjectName(QStringLiteral("keptRemovalNotice"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);
    m_text = new QLabel(this);
    m_undo = new QPushButton(icons::themed(icons::glyph::undo, this), QStringLiteral("Undo"), this);
    m_undo->setToolTip(QStringLiteral("Keep the session again (Ctrl+Z)"));
    layout->addWidget(m_text, 1);
    layout->addWidget(m_undo);
    // Belongs to the page rather than this frame, so Ctrl+Z works wherever the focus is within the
    // page.
    m_shortcut = new QShortcut(QKeySequence::Undo, page);
    m_shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    m_expiry = new QTimer(this);
    m_expiry->setSingleShot(true);
    m_expiry->setInterval(kKeptUndoMs);
    // Running out of time only clears the stored removal; the frame is hidden by sync() when the
    // provider reports that.
    connect(m_expiry, &QTimer::timeout, this, [this] { forgetRemovedKeptSession(m_store); });
    connect(m_undo, &QPushButton::clicked, this, &KeptRemovalNotice::undo);
    connect(m_shortcut, &QShortcut::activated, this, &KeptRemovalNotice::undo);
    setVisible(false);
    m_store.watch(this, lastRemovedKeptSessionProvider, [this] { sync(); });
    // The watch reports changes, so a removal already stored at construction is picked up here.
    sync();
}

QString KeptRemovalNotice::text() const {
    return m_text->text();
}

void KeptRemovalNotice::sync() {
    const RemovedKeptSessionPtr& removed = m_store.read(lastRemovedKeptSessionProvider);
    // Disabled while there is nothing to undo, which leaves Ctrl+Z to other widgets of the page.
    m_shortcut->setEnabled(removed != nullptr);
    if (!removed) {
        // Reached after an undo as well as after expiry; a timer left running could otherwise cut
        // short the time of a later removal.
        m_expiry->stop();
        setVisible(false);
        return;
    }
    m_text->setText(QStringLiteral("Removed session %1 from Kept.").arg(removed->id));
    m_undo->setAccessibleName(QStringLiteral("Undo removing session %1 from Kept").arg(removed->id));
    // Each removal gets the whole time to be undone.
    m_expiry->start();
    setVisible(true);
}

void KeptRemovalNotice::undo() {
    try {
        // Label, timer and visibility are left alone here, since sync() adjusts them when the
        // stored removal changes.
        undoRemoveKeptSession(m_store);
    } catch (const std::exception& e) {
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Remove from Kept"),
                                    QStringLiteral("The session could not be kept again: ") + QString::fromUtf8(e.what()),
                                    QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->show();
    }
}

} // namespace quorvane::app
