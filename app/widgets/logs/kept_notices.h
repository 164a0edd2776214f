#pragma once

// Notices of kept sessions on the sessions page, above the table:
//   UnreadableKeptNotice  while the kept sessions are shown: the kept files that cannot be read, each
//                         with its reason; the readable ones are in the table as usual
//   KeptRemovalNotice     after "Remove from Kept": "Removed session 12 from Kept." with "Undo" for
//                         a few seconds (Ctrl+Z on the page does the same)

#include "app/business/kept_session_state.h"

#include "cells/cells.h"

#include <QFrame>

#include <vector>

class QLabel;
class QListView;
class QPushButton;
class QShortcut;
class QTimer;

namespace quorvane::app {

class UnreadableKeptModel;

class UnreadableKeptNotice : public QFrame {
    Q_OBJECT
public:
    explicit UnreadableKeptNotice(QWidget* parent = nullptr);

    // Lists these files; hidden when there are none.
    void setFiles(std::vector<UnreadableKeptSession> files);

    QString title() const;
    QListView* list() const { return m_list; }
    UnreadableKeptModel* model() const { return m_model; }

private:
    QLabel* m_title;
    QListView* m_list;
    UnreadableKeptModel* m_model;
};

// How long "Undo" is offered after a removal.
inline constexpr int kKeptUndoMs = 10000;

class KeptRemovalNotice : public QFrame {
    Q_OBJECT
public:
    // `page` is where Ctrl+Z undoes the removal.
    KeptRemovalNotice(cells::Store& store, QWidget* page);

    QString text() const;
    QPushButton* undoButton() const { return m_undo; }
    QTimer* expiry() const { return m_expiry; }

private:
    void sync();
    void undo();

    cells::Store& m_store;
    QLabel* m_text;
    QPushButton* m_undo;
    QShortcut* m_shortcut;
    QTimer* m_expiry;
};

} // namespace quorvane::app
