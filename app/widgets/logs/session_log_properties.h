#pragma once

// The inspector at the right of the sessions page: the selected session's identity, its error and
// stack trace, its log entries under its messages, and its queries; "Nothing selected" without one.
// Its header offers "Keep Session" (or, while the kept sessions are shown, "Remove from Kept"), "Log
// This Endpoint in Detail…" and the copy and export menu of the session.

#include "app/business/session_log.h"

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QStackedWidget;

namespace quorvane::app {

class ExceptionProperty;
class InspectorSearchHighlighter;

class ListPropertyRow;
class LogEntryListProp;
class QueryLogListModel;
class RepeatedQueryModel;
class TileListView;

inline constexpr int kSessionLogPropertiesWidth = 400;
// The narrowest the panel gets when the user drags the divider beside it.
inline constexpr int kSessionLogPropertiesMinimumWidth = 280;

class SessionLogProperties : public QWidget {
    Q_OBJECT
public:
    explicit SessionLogProperties(cells::Store& store, QWidget* parent = nullptr);

    void setSession(SessionLogInfoPtr session);
    const SessionLogInfoPtr& session() const { return m_session; }

    // For tests and screenshots.
    bool showsNothingSelected() const;
    QString valueText(const QString& label) const;
    bool showsErrorRow() const;
    ExceptionProperty* exceptionProperty() const { return m_exception; }
    LogEntryListProp* logEntries() const { return m_logEntries; }
    ListPropertyRow* queriesRow() const { return m_queriesRow; }
    TileListView* queriesView() const { return m_queriesView; }
    QueryLogListModel* queriesModel() const { return m_queries; }
    // What the query list shows: the queries with their repeat counts, or one row per shape.
    RepeatedQueryModel* repeatedQueries() const { return m_repeated; }
    QPushButton* groupQueriesButton() const { return m_groupQueries; }
    // Opens the copy and export menu of the session.
    QToolButton* exportButton() const { return m_export; }
    QToolButton* keepButton() const { return m_keep; }
    QToolButton* removeFromKeptButton() const { return m_removeKept; }
    // "Log in Detail…": opens the method's and the endpoint's durations.
    QToolButton* detailedLoggingButton() const { return m_detailedLogging; }
    InspectorSearchHighlighter* searchHighlighter() const { return m_highlighter; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Shows the header's buttons that apply to the shown session.
    void syncHeaderButtons();
    void updateIcons();

    cells::Store& m_store;
    SessionLogInfoPtr m_session;
    QStackedWidget* m_stack;
    QWidget* m_empty;
    QWidget* m_inspector;
    QLabel* m_sessionId;
    QLabel* m_endpoint;
    QLabel* m_method;
    QWidget* m_errorRow;
    ExceptionProperty* m_exception = nullptr;
    LogEntryListProp* m_logEntries;
    QueryLogListModel* m_queries;
    RepeatedQueryModel* m_repeated;
    QPushButton* m_groupQueries;
    QToolButton* m_export;
    QToolButton* m_keep;
    QToolButton* m_removeKept;
    QToolButton* m_detailedLogging;
    TileListView* m_queriesView;
    ListPropertyRow* m_queriesRow;
    InspectorSearchHighlighter* m_highlighter;
};

} // namespace quorvane::app
