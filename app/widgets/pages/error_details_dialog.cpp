#include "app/widgets/pages/error_details_dialog.h"

#include "app/theme/theme.h"
#include "app/widgets/common/containers.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvane::app {

void showErrorDetailsDialog(QWidget* parent, const cells::CaughtError& error, cells::Store& store) {
    (void)store;
    auto* dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("errorDetailsDialog"));
    dialog->setWindowTitle(QStringLiteral("Error"));
    dialog->resize(600, 400);
    auto* layout = new QVBoxLayout(dialog);
    auto* message = new QLabel(error.message, dialog);
    message->setWordWrap(true);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(message);
    auto* trace = new QPlainTextEdit(error.stackTrace, dialog);
    trace->setReadOnly(true);
    trace->setFont(Fonts::of(dialog).codeStyle.font);
    layout->addWidget(trace, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    buttons->button(QDialogButtonBox::Close)->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog->open();
}

} // namespace quorvane::app
