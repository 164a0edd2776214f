#pragma once

// The window's keyboard shortcuts and the list F1 shows.
//   F5, Ctrl+R      refresh the current page
//   Ctrl+F          search the sessions (switching to the sessions page)
//   Ctrl+1, Ctrl+2  the sessions page, the health page
//   F1              the list of shortcuts
// Up/Down in the session table, Ctrl+C on a session and Escape in dialogs belong to the views they
// act on; the list names them too.

#include "cells/cells.h"

#include <QDialog>
#include <QString>

#include <vector>

namespace quorvane::app {

class MainPage;

struct ShortcutInfo {
    QString keys;
    QString action;
};
// Every shortcut of the application, in the order the list shows them.
const std::vector<ShortcutInfo>& shortcutList();

// Installs the shortcuts on the main page; they work anywhere in its window.
void installShortcuts(MainPage* page, cells::Store& store);

// "Keyboard Shortcuts": the list, with "Done"; Escape closes it too.
class ShortcutsDialog : public QDialog {
    Q_OBJECT
public:
    explicit ShortcutsDialog(QWidget* parent = nullptr);
};
// Opens the dialog (modal, without waiting for it) unless it is open already; returns it.
ShortcutsDialog* showShortcutsDialog(QWidget* parent);

} // namespace quorvane::app
