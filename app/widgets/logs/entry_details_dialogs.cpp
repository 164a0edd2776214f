/*
 * Builds the modal dialogs that show one log entry, one failed message, one query or a session's
 * whole log. DetailDialogFrame sets up the width, the content column and the closing button, and
 * each subclass then fills content() from top to bottom in its constructor. Error and stack trace
 * parts are created only for records that have them, except that the message dialog creates its
 * error box in every case. The records are read during construction and no reference to them is
 * kept, so a dialog does not follow later changes.
 */
#include "app/widgets/logs/entry_details_dialogs.h"

#include "app/theme/icons.h"
#include "app/theme/theme.h"
#include "app/widgets/common/monospace_text_box.h"
#include "app/widgets/common/sql_highlight.h"
#include "app/widgets/common/containers.h"
#include "app/widgets/exceptions/stacktrace_panel.h"
#include "app/widgets/logs/query_status_label.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QListView>
#include <QPlainTextEdit>
#include <QPainter>
#include <QPushButton>
#include <QStringListModel>
#include <QVBoxLayout>

#include <cmath>

namespace quorvane::app {

namespace {

// Used both as the layout's margin and in the column's width, which must agree for the dialog to
// come out at the asked width: a width of 500 after scaling leaves 500 - 2 * 16 = 468 for the
// content.
constexpr int kDialogMargin = 16;

QString text(const std::string& utf8) { return QString::fromStdString(utf8); }

// The error and stack trace parts shared by the entry, message and query dialogs.
template <class Record>
void addErrorParts(QVBoxLayout* content, const Record& record, cells::Store& store, ErrorContainer*& error,
                   StackTracePanel*& stackTrace) {
    // The pointers are left untouched when a part is absent, so callers must pass members that
    // already start as null. The order here also puts the error above the stack trace.
    if (record.error) {
        error = new ErrorContainer(text(*record.error), ErrorContainer::Length::whole);
        content->addWidget(error);
    }
    if (record.stackTrace) {
        stackTrace = new StackTracePanel(text(*record.stackTrace), store);
        content->addWidget(stackTrace);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------

DetailDialogFrame::DetailDialogFrame(const QString& title, int width, QWidget* parent) : QDialog(parent) {
    setWindowTitle(title);
    setModal(true);
    // The content column has the dialog's width less its margins; the height follows the content.
    auto* body = new QWidget;
    // (Wider with a larger font.)
    body->setFixedWidth(scaledToFont(width, this) - 2 * kDialogMargin);
    m_content = new QVBoxLayout(body);
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(8);

    auto* buttons = new QDialogButtonBox;
    // The accept role makes the button box emit accepted(), which is connected to accept() below.
    m_done = buttons->addButton(QStringLiteral("Done"), QDialogButtonBox::AcceptRole);
    m_done->setDefault(true);
    m_done->setAutoDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kDialogMargin, kDialogMargin, kDialogMargin, kDialogMargin);
    layout->setSpacing(16);
    // Holds the dialog at its layout's size hint: it grows and shrinks with its content, and the
    // user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(body);
    layout->addWidget(buttons);
}

// ---------------------------------------------------------------------------------------------

LogEntryDetailsDialog::LogEntryDetailsDialog(const service_client::LogEntry& entry, cells::Store& store,
                                               QWidget* parent)
    : DetailDialogFrame(QStringLiteral("Log Entry Details"), 500, parent) {
    m_message = new MonospaceTextBox(text(entry.message));
    content()->addWidget(m_message);
    addErrorParts(content(), entry, store, m_error, m_stackTrace);
    // Focus starts on the button instead of the text box, so Enter closes the dialog right away.
    doneButton()->setFocus();
}

MessageLogEntryDetailsDialog::MessageLogEntryDetailsDialog(const service_client::MessageLogEntry& message,
                                                             cells::Store& store, QWidget* parent)
    : DetailDialogFrame(QStringLiteral("Message Error"), 500, parent) {
    // Only opened for messages that failed; a message without an error shows an empty error box.
    m_error = new ErrorContainer(text(message.error.value_or(std::string())), ErrorContainer::Length::whole);
    content()->addWidget(m_error);
    // The stack trace is the only optional part here, so stackTracePanel() can be null while
    // errorBox() cannot.
    if (message.stackTrace) {
        m_stackTrace = new StackTracePanel(text(*message.stackTrace), store);
        content()->addWidget(m_stackTrace);
    }
}

// ---------------------------------------------------------------------------------------------

ClippedLineLabel::ClippedLineLabel(const QString& text, QWidget* parent) : QWidget(parent), m_text(text) {
    // Takes spare width in a row; since the text may be cut off, the tooltip and the accessible
    // name carry it whole.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setToolTip(text);
    setAccessibleName(text);
}

// Asks for the full text on one line, though a layout may give less.
QSize ClippedLineLabel::sizeHint() const {
    return {fontMetrics().horizontalAdvance(m_text), fontMetrics().height()};
}

// The zero width lets a layout squeeze the label below its text instead of widening the dialog;
// paintEvent() then cuts the text off.
QSize ClippedLineLabel::minimumSizeHint() const { return {0, fontMetrics().height()}; }

void ClippedLineLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const int advance = fontMetrics().horizontalAdvance(m_text);
    // A text 120 wide in a label 200 wide is right-aligned and starts at 80. One 300 wide is
    // left-aligned in a rectangle of 300 and clipped at 200, so its beginning stays readable and
    // its end is lost.
    const Qt::Alignment align = (advance <= width() ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
    painter.setClipRect(rect());
    painter.drawText(QRect(0, 0, std::max(advance, width()), height()), static_cast<int>(align), m_text);
}

// A missing count is treated as zero and reads "Returned 0 rows"; only exactly 1 gives the
// singular "row".
QString QueryLogEntryDetailsDialog::returnedRowsText(std::optional<std::int64_t> numRows) {
    const std::int64_t rows = numRows.value_or(0);
    return QStringLiteral("Returned ") + QString::number(rows) + u' ' +
           (rows == 1 ? QStringLiteral("row") : QStringLiteral("rows"));
}

QueryLogEntryDetailsDialog::QueryLogEntryDetailsDialog(const service_client::QueryLogEntry& query,
                                                         cells::Store& store, QWidget* parent)
    : DetailDialogFrame(QStringLiteral("Query Details"), 500, parent) {
    m_query = new MonospaceTextBox(text(query.query));
    content()->addWidget(m_query);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    // A query without an error counts as successful, whatever its row count.
    m_badge = new QueryStatusLabel(!query.error.has_value(), query.duration);
    m_rows = new QLabel(returnedRowsText(query.numRows));
    m_rows->setAlignment(Qt::AlignCenter);
    m_server = new ClippedLineLabel(QStringLiteral("Server: `") + text(query.serverId) + u'`');
    row->addWidget(m_badge, 0, Qt::AlignVCenter);
    row->addWidget(m_rows, 0, Qt::AlignVCenter);
    // The only part of the row with a stretch factor: it takes the space the others leave, and a
    // long server id is clipped rather than pushing them aside.
    row->addWidget(m_server, 1);
    // "Format" lays the query out on lines for reading; the text box shows it highlighted either way.
    new SqlHighlighter(m_query->editor()->document(), m_query);
    // Kept because toggling replaces the editor's text. Both directions start from this copy, so
    // switching repeatedly never formats text that is already formatted, and unchecking brings
    // back the exact original.
    m_original = m_query->text();
    m_format = new QPushButton(QStringLiteral("Format"));
    m_format->setCheckable(true);
    m_format->setAutoDefault(false); // Enter still means "Done"
    m_format->setToolTip(QStringLiteral("Lay the query out one clause per line"));
    connect(m_format, &QPushButton::toggled, this, [this](bool on) {
        m_query->editor()->setPlainText(
            on ? QString::fromStdString(session_report::formatSql(m_original.toStdString())) : m_original);
    });
    row->addWidget(m_format, 0, Qt::AlignVCenter);
    content()->addLayout(row);

    addErrorParts(content(), query, store, m_error, m_stackTrace);
}

// ---------------------------------------------------------------------------------------------

LogEntryExpandedDialog::LogEntryExpandedDialog(const service_client::SessionLogInfo& session,
                                                 QWidget* logEntryList, QWidget* parent)
    : DetailDialogFrame(QStringLiteral("Expanded Log Viewer"), 800, parent), m_list(logEntryList) {
    // A list passed in is used as it is, with the height and line limit its builder gave it;
    // kListHeight is applied only to the plain list made here.
    if (!m_list) {
        QStringList messages;
        for (const auto& entry : session.logs)
            messages << text(entry.message);
        auto* view = new QListView;
        // setModel() does not take ownership, so the view is made the model's parent and deletes
        // it.
        view->setModel(new QStringListModel(messages, view));
        // Items of a QStringListModel are editable by default; this keeps the messages read-only.
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setWordWrap(true);
        view->setFont(Fonts::of(this).codeStyle.font);
        // Wrapped messages differ in height, so rows must be measured one by one.
        view->setUniformItemSizes(false);
        view->setFixedHeight(kListHeight);
        m_list = view;
    }
    // Adding the list to the layout reparents it, so a list passed in is from then on destroyed
    // with the dialog.
    content()->addWidget(m_list);
}

} // namespace quorvane::app
