/*
 * Builds a fixed-size modal dialog around one body widget whose content is replaced as a whole
 * whenever the watched project, run mode or configuration changes. The error's message and stack
 * trace are copied at construction, so a rebuild changes the surrounding rows but not the failure
 * shown. The content is either a plain label when no project is selected, or a scroll area with
 * the rows above the exception. The query methods look into the current content by object name, so
 * those names are part of how the dialog works.
 */
#include "app/widgets/pages/error_details_dialog.h"

#include "app/theme/theme.h"

#include "app/business/app_state.h"
#include "app/business/config_handler.h"
#include "app/widgets/exceptions/exception_property.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvane::app {

ErrorDetailsDialog::ErrorDetailsDialog(const cells::CaughtError& error, cells::Store& store, QWidget* parent)
    : QDialog(parent), m_store(store), m_message(error.message), m_stackTrace(error.stackTrace) {
    setWindowTitle(QStringLiteral("Error Details"));
    setModal(true);
    // Larger with a larger font.
    setFixedWidth(scaledToFont(kWidth, this));

    m_body = new QWidget;
    // The fixed height keeps the dialog from changing size when a rebuild swaps the content.
    m_body->setFixedHeight(scaledToFont(kBodyHeight, this));
    auto* bodyLayout = new QVBoxLayout(m_body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);

    auto* buttons = new QDialogButtonBox;
    QPushButton* done = buttons->addButton(QStringLiteral("Done"), QDialogButtonBox::AcceptRole);
    // Enter closes the dialog.
    done->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(16);
    layout->addWidget(m_body);
    layout->addWidget(buttons);

    // The rows follow the project, the run mode and the connection while the dialog is open.
    store.watch(this, projectProvider, [this] { rebuild(); });
    store.watch(this, runModeProvider, [this] { rebuild(); });
    store.watch(this, projectConfigProvider, [this] { rebuild(); });
    rebuild();
    done->setFocus();
}

// Discards the old content before reading the store, so it can run any number of times; the first
// call finds `m_content` null and just builds.
void ErrorDetailsDialog::rebuild() {
    if (m_content) {
        m_body->layout()->removeWidget(m_content);
        // Deletion waits for the event loop, so the old widgets outlive the handler that triggered
        // the rebuild.
        m_content->deleteLater();
        m_content = nullptr;
        // The exception widget sits inside the old content and goes with it, so its pointer must
        // not outlive this step. It stays null while no project is selected.
        m_exception = nullptr;
    }
    const ProjectPtr project = m_store.read(projectProvider);
    if (!project) {
        auto* none = new QLabel(QStringLiteral("No project selected."));
        // `showsNoProject` recognises this state by the name.
        none->setObjectName(QStringLiteral("noProject"));
        none->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_content = none;
        m_body->layout()->addWidget(m_content);
        return;
    }
    const QString runMode = m_store.read(runModeProvider);
    const ConfigHandlerPtr config = m_store.read(projectConfigProvider);
    // Without a configuration the row shows the word "null" and is not left blank.
    const QString host = config ? QString::fromStdString(config->address()) : QStringLiteral("null");

    auto* inspector = new QWidget;
    auto* column = new QVBoxLayout(inspector);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    grid->setColumnMinimumWidth(0, kLabelWidth);
    grid->setColumnStretch(1, 1);
    const std::pair<QString, QString> rows[] = {{QStringLiteral("Project"), project->name},
                                                {QStringLiteral("Path"), project->path},
                                                {QStringLiteral("Run mode"), runMode},
                                                {QStringLiteral("Host"), host}};
    int r = 0;
    for (const auto& [label, value] : rows) {
        auto* name = new QLabel(label);
        name->setFixedWidth(std::max(scaledToFont(kLabelWidth, name), name->sizeHint().width()));
        name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        QFont bold = name->font();
        bold.setWeight(QFont::DemiBold);
        name->setFont(bold);
        auto* text = new QLabel(value);
        // The row's label doubles as the object name, which is how `rowValue` finds the value:
        // "Path" leads to the label holding the project's path.
        text->setObjectName(label);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->setWordWrap(true);
        grid->addWidget(name, r, 0);
        grid->addWidget(text, r, 1);
        ++r;
    }
    column->addLayout(grid);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    column->addWidget(divider);
    // An empty trace is passed as no trace at all. The widget gets its parent when it is added to
    // the column below.
    m_exception = new ExceptionProperty(
        m_message, m_stackTrace.isEmpty() ? std::nullopt : std::optional<QString>(m_stackTrace), m_store, nullptr, 0,
        ErrorContainer::Length::whole);
    column->addWidget(m_exception);
    column->addStretch(1);

    // The body keeps its height; a long trace scrolls inside it.
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The inspector follows the viewport's width, so long values wrap; with the horizontal bar off
    // there would be no other way to reach their ends.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(inspector);
    // `setWidget` turns on background filling for the inspector, so both fills are switched off
    // after it to let the dialog's background show through.
    scroll->viewport()->setAutoFillBackground(false);
    inspector->setAutoFillBackground(false);
    m_content = scroll;
    m_body->layout()->addWidget(m_content);
}

// Searches the descendants of the current content. In the "no project" state there are no rows, so
// the result is empty, as it is for an unknown label.
QString ErrorDetailsDialog::rowValue(const QString& label) const {
    if (!m_content)
        return {};
    auto* value = m_content->findChild<QLabel*>(label);
    return value ? value->text() : QString();
}

bool ErrorDetailsDialog::showsNoProject() const {
    return m_content && m_content->objectName() == QStringLiteral("noProject");
}

// Returns as soon as the dialog is open. `error` may go away afterwards because its texts are
// copied, but `store` is kept by reference and must outlive the dialog.
void showErrorDetailsDialog(QWidget* parent, const cells::CaughtError& error, cells::Store& store) {
    // Modal without a nested event loop: the page behind it may be rebuilt while it is open.
    auto* dialog = new ErrorDetailsDialog(error, store, parent);
    dialog->setObjectName(QStringLiteral("errorDetailsDialog"));
    // Nobody keeps the pointer, so the dialog frees itself on closing.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

} // namespace quorvane::app
