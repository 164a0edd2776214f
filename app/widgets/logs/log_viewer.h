#pragma once

// The sessions page: the filter bar above, and below it the state of the session log: a busy
// indicator while it loads, the error page when it failed, or the table with the inspector beside it
// (the divider between them can be dragged; its place is remembered). With "Kept" on, the same table
// and inspector show the kept sessions, and a notice above them lists the kept files that cannot be
// read; in the server's list the kept sessions carry a mark.

#include "app/business/session_log.h"

#include "cells/cells.h"

#include <QWidget>

class QSplitter;
class QStackedWidget;
class QTimer;

namespace quorvane::app {

class FailureNotifier;
class KeptRemovalNotice;
class UnreadableKeptNotice;
namespace accessibility {
class StatusAnnouncement;
}

// The count a load, a search or a filter leaves: "42 sessions", "1 session"; none shown reads
// "No sessions match" when a search or a filter narrows the list, else "No sessions".
QString sessionCountText(int shown, bool narrowed);
// The same for the kept sessions ("3 kept sessions", "No kept sessions match"), followed by the count
// of kept files that cannot be read when there are any ("…, 1 unreadable file").
QString keptSessionCountText(int shown, bool narrowed, int unreadable);

class LiveTailTimer;
class SessionLogFilterPanel;
class SessionLogProperties;
class SessionLogTable;

class LogViewer : public QWidget {
    Q_OBJECT
public:
    explicit LogViewer(cells::Store& store, QWidget* parent = nullptr);
    ~LogViewer() override;

    SessionLogFilterPanel* filterPanel() const { return m_filterPanel; }
    SessionLogTable* table() const { return m_table; }
    SessionLogProperties* properties() const { return m_properties; }
    QSplitter* splitter() const { return m_splitter; }
    LiveTailTimer* liveTail() const { return m_liveTail; }
    // Notifies of new failed sessions that live ticks bring while the window is not active.
    FailureNotifier* failureNotifier() const { return m_failures; }
    // What the area below the filter bar shows.
    enum class Showing { loading, error, loaded };
    Showing showing() const;
    QWidget* errorView() const { return m_errorView; }
    UnreadableKeptNotice* unreadableKeptNotice() const { return m_unreadable; }
    KeptRemovalNotice* keptRemovalNotice() const { return m_removal; }
    // The status line under the table: the count of sessions shown, or what went wrong; each new
    // text is announced to assistive technology.
    accessibility::StatusAnnouncement* status() const { return m_status; }

    // Fetches the list again and clears the selection, as the refresh button does.
    void refresh();
    // Fetches the list again without showing the busy indicator: one step of live tail. The answer is
    // merged into the shown rows, so the selection and the scroll position stay.
    void refreshQuietly();
    // Puts the keyboard focus in the search field with its text selected.
    void focusSearch();

private:
    void apply(const cells::AsyncValue<SessionLogList>& state);
    // Puts up the busy indicator while a load for new inputs runs (another filter, project or list).
    void showBusyWhileLoading();
    // Makes `session` the selected one, unless it is the selected session unchanged.
    void select(SessionLogInfoPtr session);
    // The kept marks of the server's list, and the unreadable kept files while they are shown.
    void updateKept();
    void applySearch();
    void showError(const cells::CaughtError& error);
    // Announces how many sessions the table shows; unless `always`, only when that text changes.
    void announceCount(bool always = true);
    QString countText() const;
    void restoreSplit();
    void saveSplit();

    cells::Store& m_store;
    SessionLogFilterPanel* m_filterPanel;
    QStackedWidget* m_stack;
    QWidget* m_busy;
    QSplitter* m_splitter;
    QWidget* m_errorView = nullptr;
    SessionLogTable* m_table;
    SessionLogProperties* m_properties;
    accessibility::StatusAnnouncement* m_status;
    LiveTailTimer* m_liveTail;
    FailureNotifier* m_failures;
    UnreadableKeptNotice* m_unreadable;
    KeptRemovalNotice* m_removal;
    QTimer* m_saveSplit;
    // Keeps the selection alive while the page is.
    cells::Subscription m_selection;
};

} // namespace quorvane::app
