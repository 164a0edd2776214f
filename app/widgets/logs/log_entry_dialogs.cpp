// Plain versions of the detail dialogs: the text of each record in a selectable box. The full dialogs
// (error boxes, stack-trace panels) replace these.

#include "app/widgets/logs/log_entry_dialogs.h"

#include "app/theme/theme.h"
#include "app/widgets/logs/log_entry_list_prop.h"
#include "app/widgets/logs/query_status_label.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvane::app {

namespace {

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

// A modal dialog of a fixed width with a "Done" button; `fill` adds the content.
void runDialog(QWidget* parent, const QString& title, int width, const std::function<void(QDialog&, QVBoxLayout&)>& fill) {
    QDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setModal(true);
    dialog.setFixedWidth(width);
    auto* layout = new QVBoxLayout(&dialog);
    layout->setSpacing(8);
    fill(dialog, *layout);
    auto* buttons = new QDialogButtonBox(&dialog);
    auto* done = buttons->addButton(QStringLiteral("Done"), QDialogButtonBox::AcceptRole);
    done->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    dialog.exec();
}

QPlainTextEdit* textBox(QWidget* parent, const QString& content, int height) {
    auto* box = new QPlainTextEdit(parent);
    box->setReadOnly(true);
    box->setPlainText(content);
    box->setFont(Fonts::of(parent).codeStyle.font);
    box->setFixedHeight(height);
    box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    return box;
}

void addErrorAndTrace(QDialog& dialog, QVBoxLayout& layout, const std::optional<std::string>& error,
                      const std::optional<std::string>& stackTrace) {
    if (error)
        layout.addWidget(textBox(&dialog, text(*error), 60));
    if (stackTrace)
        layout.addWidget(textBox(&dialog, text(*stackTrace), 200));
}

} // namespace

void showLogEntryDetailsDialog(QWidget* parent, const service_client::LogEntry& entry) {
    runDialog(parent, QStringLiteral("Log Entry Details"), 500, [&](QDialog& dialog, QVBoxLayout& layout) {
        layout.addWidget(textBox(&dialog, text(entry.message), 120));
        addErrorAndTrace(dialog, layout, entry.error, entry.stackTrace);
    });
}

void showMessageLogEntryDetailsDialog(QWidget* parent, const service_client::MessageLogEntry& message) {
    runDialog(parent, QStringLiteral("Message Error"), 500, [&](QDialog& dialog, QVBoxLayout& layout) {
        addErrorAndTrace(dialog, layout, message.error, message.stackTrace);
    });
}

void showQueryLogEntryDetailsDialog(QWidget* parent, const service_client::QueryLogEntry& query) {
    runDialog(parent, QStringLiteral("Query Details"), 500, [&](QDialog& dialog, QVBoxLayout& layout) {
        layout.addWidget(textBox(&dialog, text(query.query), 120));
        auto* row = new QHBoxLayout;
        row->addWidget(new QueryStatusLabel(!query.error, query.duration, &dialog));
        const std::int64_t rows = query.numRows.value_or(0);
        row->addWidget(new QLabel(QStringLiteral("Returned ") + QString::number(rows) +
                                      (rows == 1 ? QStringLiteral(" row") : QStringLiteral(" rows")),
                                  &dialog),
                       0, Qt::AlignCenter);
        row->addWidget(new QLabel(QStringLiteral("Server: `") + text(query.serverId) + QStringLiteral("`"), &dialog),
                       1, Qt::AlignRight);
        layout.addLayout(row);
        addErrorAndTrace(dialog, layout, query.error, query.stackTrace);
    });
}

void showLogEntryExpandedDialog(QWidget* parent, SessionLogInfoPtr session) {
    runDialog(parent, QStringLiteral("Expanded Log Viewer"), 800, [&](QDialog& dialog, QVBoxLayout& layout) {
        auto* list = new LogEntryListProp(500, false, 12, &dialog);
        list->setSession(session);
        layout.addWidget(list);
    });
}

} // namespace quorvane::app
