/*
 * Binds window-wide keys to the main page and shows the dialog that lists them. Each binding is a
 * QShortcut owned by the page; its action either acts on the page now shown or writes the wanted
 * page to the store. The dialog's rows come from shortcutList(), which is text only and separate
 * from the bindings, so a changed key has to be changed in both places.
 */
#include "app/widgets/navigation/shortcuts.h"

#include "app/business/app_state.h"
#include "app/widgets/common/text_styles.h"
#include "app/widgets/health/health_viewer.h"
#include "app/widgets/health/toolbar.h"
#include "app/widgets/logs/log_viewer.h"
#include "app/widgets/navigation/main_page.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvane::app {

namespace {

// The page is both the parent of the shortcut and the context of the connection, so shortcuts and
// actions end with it, and the actions may hold the page as a plain pointer. Several keys in one
// list trigger the same action.
void addShortcut(MainPage* page, const QList<QKeySequence>& keys, std::function<void()> action) {
    auto* shortcut = new QShortcut(page);
    shortcut->setKeys(keys);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, page, std::move(action));
}

// Asks for the page type at the moment of the key press. On the health page it presses the
// toolbar's own button, so a refresh button that is disabled also disables the key. With no page,
// both casts give null and nothing happens.
void refreshPage(MainPage* page) {
    if (auto* sessions = qobject_cast<LogViewer*>(page->currentPage()))
        sessions->refresh();
    else if (auto* health = qobject_cast<HealthViewer*>(page->currentPage()))
        health->toolbar()->refreshButton()->click();
}

} // namespace

const std::vector<ShortcutInfo>& shortcutList() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const std::vector<ShortcutInfo> list = {
        {QStringLiteral("F5, Ctrl+R"), QStringLiteral("Refresh the current page")},
        {QStringLiteral("Ctrl+F"), QStringLiteral("Search the loaded sessions")},
        {QStringLiteral("Ctrl+1"), QStringLiteral("Show the sessions page")},
        {QStringLiteral("Ctrl+2"), QStringLiteral("Show the health page")},
        {QStringLiteral("Up, Down"), QStringLiteral("Move through the sessions; the inspector follows")},
        {QStringLiteral("Ctrl+C"), QStringLiteral("Copy the selected session as text")},
        {QStringLiteral("Ctrl+D"), QStringLiteral("Compare the two selected sessions (Ctrl+click selects a second)")},
        {QStringLiteral("Ctrl+K"), QStringLiteral("Keep the selected session on this computer")},
        {QStringLiteral("Delete"), QStringLiteral("Remove the selected session from Kept (while Kept is on)")},
        {QStringLiteral("Ctrl+Z"), QStringLiteral("Undo removing a session from Kept (for a few seconds)")},
        {QStringLiteral("Escape"), QStringLiteral("Close a dialog that can be cancelled")},
        {QStringLiteral("F1"), QStringLiteral("Show this list")},
    };
    return list;
}

// The actions keep a reference to the store, so it has to outlive the page.
void installShortcuts(MainPage* page, cells::Store& store) {
    addShortcut(page, {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)}, [page] { refreshPage(page); });
    addShortcut(page, {QKeySequence(Qt::CTRL | Qt::Key_F)}, [page, &store] {
        // The switch has to come before currentPage() is read, since the search field belongs to
        // the sessions page. If the page shown afterwards is not a LogViewer, for example without
        // a connected project, the search is skipped.
        store.set(mainNavigationProvider, MainNavigation::sessions);
        if (auto* sessions = qobject_cast<LogViewer*>(page->currentPage()))
            sessions->focusSearch();
    });
    addShortcut(page, {QKeySequence(Qt::CTRL | Qt::Key_1)},
                [&store] { store.set(mainNavigationProvider, MainNavigation::sessions); });
    addShortcut(page, {QKeySequence(Qt::CTRL | Qt::Key_2)},
                [&store] { store.set(mainNavigationProvider, MainNavigation::health); });
    // The window is looked up when the key is pressed, so the dialog belongs to whichever window
    // holds the page by then.
    addShortcut(page, {QKeySequence(Qt::Key_F1)}, [page] { showShortcutsDialog(page->window()); });
}

ShortcutsDialog::ShortcutsDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("shortcutsDialog"));
    setWindowTitle(QStringLiteral("Keyboard Shortcuts"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 12);
    layout->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("Keyboard Shortcuts"), this);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    // Scales the size the label inherited, so the title follows the user's font: 10 points become
    // 11.5.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.15);
    title->setFont(titleFont);
    layout->addWidget(title);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(8);
    int row = 0;
    // Each entry takes one grid row, with the keys in column 0 and the description in column 1;
    // the shared grid keeps the descriptions aligned whatever the length of the keys.
    for (const auto& shortcut : shortcutList()) {
        auto* keys = new QLabel(shortcut.keys, this);
        keys->setObjectName(QStringLiteral("shortcutKeys"));
        QFont keyFont = keys->font();
        keyFont.setBold(true);
        keys->setFont(keyFont);
        auto* action = new QLabel(shortcut.action, this);
        action->setObjectName(QStringLiteral("shortcutAction"));
        grid->addWidget(keys, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
        grid->addWidget(action, row, 1, Qt::AlignLeft | Qt::AlignVCenter);
        ++row;
    }
    // Spare width goes to the descriptions, so the keys column stays as narrow as its longest
    // entry.
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* done = buttons->addButton(QStringLiteral("Done"), QDialogButtonBox::AcceptRole);
    // As the default button, Done is also pressed by Enter; its accept role is what makes the
    // button box emit accepted.
    done->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    setMinimumWidth(440);
}

ShortcutsDialog* showShortcutsDialog(QWidget* parent) {
    // Only a visible dialog counts as open: one that was closed can still be a child until its
    // deferred deletion runs, and must not be handed out. Without a parent there is nowhere to
    // look, so each call makes a new dialog.
    if (parent)
        if (auto* open = parent->findChild<ShortcutsDialog*>(QString(), Qt::FindDirectChildrenOnly); open && open->isVisible())
            return open;
    auto* dialog = new ShortcutsDialog(parent);
    // The dialog deletes itself once closed, so a caller who keeps the returned pointer needs to
    // guard it. open() returns at once and blocks just the parent window while the dialog is up.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

} // namespace quorvane::app
