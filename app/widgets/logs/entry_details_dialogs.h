#pragma once

// The detail dialogs of the session properties' rows: one log entry, one failed streaming message,
// one query, and the whole log entry list of a session in a larger window. Each is modal, shows one
// record as it was when opened, and closes only through "Done" (its default button) or Escape.

#include "cells/cells.h"
#include "service_client/session_log_records.h"

#include <QDialog>
#include <QLabel>

class QPushButton;
class QVBoxLayout;

namespace quorvane::app {

class ErrorContainer;
class QueryStatusLabel;
class MonospaceTextBox;
class StackTracePanel;

// The frame all detail dialogs share: a title, a fixed width, the content column (8 units between
// its parts) and the "Done" button.
class DetailDialogFrame : public QDialog {
    Q_OBJECT
public:
    DetailDialogFrame(const QString& title, int width, QWidget* parent);
    QVBoxLayout* content() const { return m_content; }
    QPushButton* doneButton() const { return m_done; }

private:
    QVBoxLayout* m_content;
    QPushButton* m_done;
};

// "Log Entry Details", 500 wide: the message in a monospaced box, then its error and stack trace
// when present.
class LogEntryDetailsDialog : public DetailDialogFrame {
    Q_OBJECT
public:
    LogEntryDetailsDialog(const service_client::LogEntry& entry, cells::Store& store, QWidget* parent = nullptr);
    MonospaceTextBox* messageBox() const { return m_message; }
    ErrorContainer* errorBox() const { return m_error; }
    StackTracePanel* stackTracePanel() const { return m_stackTrace; }

private:
    MonospaceTextBox* m_message;
    ErrorContainer* m_error = nullptr;
    StackTracePanel* m_stackTrace = nullptr;
};

// "Message Error", 500 wide: a failed streaming message's error and its stack trace when present.
class MessageLogEntryDetailsDialog : public DetailDialogFrame {
    Q_OBJECT
public:
    MessageLogEntryDetailsDialog(const service_client::MessageLogEntry& message, cells::Store& store,
                                  QWidget* parent = nullptr);
    ErrorContainer* errorBox() const { return m_error; }
    StackTracePanel* stackTracePanel() const { return m_stackTrace; }

private:
    ErrorContainer* m_error;
    StackTracePanel* m_stackTrace = nullptr;
};

// One line of text that is cut off at the right edge, without an ellipsis, when it does not fit;
// aligned to the right end when it does.
class ClippedLineLabel : public QWidget {
    Q_OBJECT
public:
    explicit ClippedLineLabel(const QString& text, QWidget* parent = nullptr);
    const QString& text() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

// "Query Details", 500 wide: the query text, a row with the duration badge, "Returned N row(s)" and
// "Server: `id`", then the error and stack trace when present.
class QueryLogEntryDetailsDialog : public DetailDialogFrame {
    Q_OBJECT
public:
    QueryLogEntryDetailsDialog(const service_client::QueryLogEntry& query, cells::Store& store,
                                QWidget* parent = nullptr);
    MonospaceTextBox* queryBox() const { return m_query; }
    QueryStatusLabel* badge() const { return m_badge; }
    QLabel* rowsLabel() const { return m_rows; }
    ClippedLineLabel* serverLabel() const { return m_server; }
    // Checked: the text box shows the query laid out by formatSql.
    QPushButton* formatButton() const { return m_format; }
    ErrorContainer* errorBox() const { return m_error; }
    StackTracePanel* stackTracePanel() const { return m_stackTrace; }

    // "Returned 1 row", "Returned 0 rows", ...
    static QString returnedRowsText(std::optional<std::int64_t> numRows);

private:
    MonospaceTextBox* m_query;
    QueryStatusLabel* m_badge;
    QLabel* m_rows;
    ClippedLineLabel* m_server;
    QPushButton* m_format;
    QString m_original;
    ErrorContainer* m_error = nullptr;
    StackTracePanel* m_stackTrace = nullptr;
};

// "Expanded Log Viewer", 800 wide: the session's log entry list, 500 units high, without "Expand"
// and with up to 12 lines per message. `logEntryList` is that list view built by the caller; without
// one the dialog lists the session's log messages itself.
class LogEntryExpandedDialog : public DetailDialogFrame {
    Q_OBJECT
public:
    static constexpr int kListHeight = 500;
    static constexpr int kMaxLines = 12;

    LogEntryExpandedDialog(const service_client::SessionLogInfo& session, QWidget* logEntryList,
                            QWidget* parent = nullptr);
    QWidget* logEntryList() const { return m_list; }

private:
    QWidget* m_list;
};

} // namespace quorvane::app
