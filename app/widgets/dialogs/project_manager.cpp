/*
 * Lets the user add, remove and choose projects in a modal dialog whose working state lives in two
 * store cells: the highlighted project and whether the controls may be used. The list view reports
 * keys and clicks as signals, the dialog turns them into changes of the cells, and its watches
 * carry those back into the model, which the delegate paints. The application's own project cell
 * is written in one place, when Select copies the highlighted project into it. Closing goes
 * through closeEvent, which refuses unless Select has raised m_closing first.
 */
#include "app/widgets/dialogs/project_manager.h"

#include "app/theme/theme.h"

#include "app/business/app_services.h"
#include "app/business/app_state.h"
#include "app/business/console.h"
#include "app/models/project_list_model.h"
#include "app/widgets/common/primary_button.h"
#include "app/widgets/common/text_styles.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <exception>

namespace quorvane::app {

const cells::StateProvider<ProjectPtr> selectedProjectProvider([] { return ProjectPtr(); }, {.autoDispose = true});
// False while the directory picker is up; updateEnabled passes it on to the list and both buttons.
const cells::StateProvider<bool> uiEnabledProvider([] { return true; }, {.autoDispose = true});

namespace {

constexpr int kDialogWidth = 500;
constexpr int kListHeight = 200;
constexpr int kRowPadding = 8;

// Paints one project row: the name in the small title style and, 4 pixels below, the path.
class ProjectTileDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Fonts 16 and 14 pixels high give 8 + 16 + 4 + 14 + 8 = 50, the same offsets paint() steps
    // through, so the two must change together. The index plays no part, which the list relies on
    // because it is told that its rows have one size.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        const QFontMetrics title(text_styles::titleSmall(option.widget));
        const QFontMetrics path(text_styles::bodySmall(option.widget));
        return {option.rect.width(), kRowPadding + title.height() + 4 + path.height() + kRowPadding};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QWidget* widget = option.widget;
        const QPalette& palette = option.palette;
        const bool highlighted = index.data(ProjectListModel::HighlightedRole).toBool();
        const bool enabled = option.state.testFlag(QStyle::State_Enabled);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF row = QRectF(option.rect).adjusted(4, 2, -4, -2);
        // Tested before the mouse position, so a highlighted row under the mouse keeps its fill
        // and gets no hover tint.
        if (highlighted) {
            QColor fill = palette.color(QPalette::Highlight);
            fill.setAlphaF(0.18);
            painter->setPen(Qt::NoPen);
            painter->setBrush(fill);
            painter->drawRoundedRect(row, 4, 4);
            // The selection mark along the left edge.
            painter->setBrush(palette.color(QPalette::Highlight));
            // In a row 50 pixels high the fill is 46 high and the mark 46 - 16 = 30, starting 8
            // below the fill's top.
            painter->drawRoundedRect(QRectF(row.left(), row.top() + 8, 3, row.height() - 16), 1.5, 1.5);
        } else if (option.state.testFlag(QStyle::State_MouseOver) && enabled) {
            QColor fill = palette.color(QPalette::Text);
            fill.setAlphaF(0.05);
            painter->setPen(Qt::NoPen);
            painter->setBrush(fill);
            painter->drawRoundedRect(row, 4, 4);
        }
        const QFont titleFont = text_styles::titleSmall(widget);
        const QFont pathFont = text_styles::bodySmall(widget);
        const QFontMetrics titleMetrics(titleFont);
        const QFontMetrics pathMetrics(pathFont);
        const int left = option.rect.left() + 16;
        const int width = option.rect.width() - 32;
        const QPalette::ColorGroup group = enabled ? QPalette::Normal : QPalette::Disabled;
        int y = option.rect.top() + kRowPadding;
        painter->setFont(titleFont);
        painter->setPen(palette.color(group, QPalette::Text));
        painter->drawText(QRect(left, y, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          titleMetrics.elidedText(index.data(ProjectListModel::NameRole).toString(), Qt::ElideRight, width));
        y += titleMetrics.height() + 4;
        painter->setFont(pathFont);
        QColor secondary = palette.color(group, QPalette::Text);
        secondary.setAlphaF(0.7);
        painter->setPen(secondary);
        painter->drawText(QRect(left, y, width, pathMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          pathMetrics.elidedText(index.data(ProjectListModel::PathRole).toString(), Qt::ElideMiddle, width));
        painter->restore();
    }
};

// The bordered box around the list: divider colour, corner radius 6.
class ListFrame : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::Mid), 1));
        painter.setBrush(palette().color(QPalette::Base));
        // Moved in by half a pixel, the outline of width 1 covers whole pixels: in a box 100 wide
        // it runs from 0.5 to 99.5 and its stroke from 0 to 100.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
};

bool isSeparator(QChar c) { return c == QLatin1Char('/') || c == QLatin1Char('\\'); }

} // namespace

// Works on the text alone, without looking at the disk. With "/" as the separator,
// "/home/me/shop/" loses its trailing separator, its last component is "shop", and the result is
// "/home/me/shop/shop_server"; "/home/me/shop_server" comes back as it is.
QString serverDirectoryFor(const QString& chosenPath) {
    static const QString suffix = QStringLiteral("_server");
    if (chosenPath.endsWith(suffix))
        return chosenPath;
    QString base = chosenPath;
    // Trailing separators have to go first, or the last component would come out empty. One
    // character is kept, so the root "/" stays a root.
    while (base.size() > 1 && isSeparator(base.back()))
        base.chop(1);
    qsizetype start = base.size();
    while (start > 0 && !isSeparator(base.at(start - 1)))
        --start;
    const QString lastComponent = base.mid(start);
    const QString separator(QDir::separator());
    const QString joined = base.isEmpty() || isSeparator(base.back()) ? base : base + separator;
    return joined + lastComponent + suffix;
}

// ---------------------------------------------------------------------------------------------

ProjectListView::ProjectListView(QWidget* parent) : QListView(parent) {
    // The highlight comes from the model and follows the selected project cell, so the view's own
    // selection is off and can't show a second one.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
}

// Keys handled here become signals and are accepted; neither the project list nor the highlight is
// changed directly. Other keys go to QListView, and so do the arrows when there are no rows.
void ProjectListView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        event->accept();
        emit removeRequested();
        return;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        auto* projects = qobject_cast<ProjectListModel*>(model());
        const int rows = model() ? model()->rowCount() : 0;
        if (rows == 0 || !projects)
            break;
        const int current = projects->highlightedRow();
        // Down from row 2 of 3 gives 3, which the clamp brings back to 2, so the highlight stops
        // at the ends instead of wrapping. With nothing highlighted, Down starts at row 0 and Up
        // at the last row.
        int next = event->key() == Qt::Key_Down ? current + 1 : current - 1;
        if (current < 0)
            next = event->key() == Qt::Key_Down ? 0 : rows - 1;
        next = std::clamp(next, 0, rows - 1);
        event->accept();
        emit highlightRequested(next);
        scrollTo(model()->index(next, 0));
        return;
    }
    default:
        break;
    }
    QListView::keyPressEvent(event);
}

void ProjectListView::mousePressEvent(QMouseEvent* event) {
    QListView::mousePressEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && event->button() == Qt::LeftButton)
        emit highlightRequested(index.row());
}

// ---------------------------------------------------------------------------------------------

ProjectManagerDialog::ProjectManagerDialog(cells::Store& store, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_store(store) {
    setObjectName(QStringLiteral("projectManagerDialog"));
    setWindowTitle(QStringLiteral("Manage Projects"));
    // Wider and taller with a larger font.
    setFixedWidth(scaledToFont(kDialogWidth, this));
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(16);
    auto* title = new QLabel(QStringLiteral("Manage Projects"), this);
    title->setFont(text_styles::titleMedium(this));
    layout->addWidget(title);

    auto* frame = new ListFrame(this);
    frame->setFixedHeight(scaledToFont(kListHeight, this));
    auto* frameLayout = new QVBoxLayout(frame);
    // 8 pixels above and below the rows, one for the border at the sides.
    frameLayout->setContentsMargins(1, 8, 1, 8);
    m_model = new ProjectListModel(this);
    m_list = new ProjectListView(frame);
    m_list->setObjectName(QStringLiteral("projectList"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new ProjectTileDelegate(m_list));
    frameLayout->addWidget(m_list);
    layout->addWidget(frame);

    auto* actions = new QHBoxLayout;
    m_add = new QPushButton(QStringLiteral("Add Project"), this);
    m_add->setAutoDefault(false);
    m_add->setMinimumWidth(m_add->sizeHint().width() + 16);
    m_select = new PrimaryButton(QStringLiteral("Select"), this);
    m_select->setMinimumWidth(scaledToFont(96, this));
    actions->addWidget(m_add);
    actions->addStretch(1);
    actions->addWidget(m_select);
    layout->addLayout(actions);

    // Each opening starts from the application's current project.
    m_store.watch(this, selectedProjectProvider, [this] {
        m_model->setHighlighted(m_store.read(selectedProjectProvider));
        updateEnabled();
    });
    m_store.watch(this, uiEnabledProvider, [this] { updateEnabled(); });
    m_store.watch(this, projectListProvider, [this] { m_model->setProjects(m_store.read(projectListProvider)); });
    // The cells get their opening values here, and the calls below then bring the model and the
    // buttons in line directly, without counting on the watches having run by then.
    m_store.set(selectedProjectProvider, m_store.read(projectProvider));
    m_store.set(uiEnabledProvider, true);
    m_model->setProjects(m_store.read(projectListProvider));
    m_model->setHighlighted(m_store.read(selectedProjectProvider));
    updateEnabled();

    connect(m_list, &ProjectListView::removeRequested, this, &ProjectManagerDialog::removeSelectedProject);
    // A request only sets the cell; the watch on that cell then moves the highlight and updates
    // Select.
    connect(m_list, &ProjectListView::highlightRequested, this, [this](int row) {
        if (m_store.read(uiEnabledProvider))
            m_store.set(selectedProjectProvider, m_model->projectAt(row));
    });
    connect(m_add, &QPushButton::clicked, this, &ProjectManagerDialog::pickAndAddProject);
    connect(m_select, &QPushButton::clicked, this, &ProjectManagerDialog::select);
    // The platform's close shortcut asks the window to close, like its title bar's close button.
    auto* closeShortcut = new QShortcut(QKeySequence::Close, this);
    closeShortcut->setContext(Qt::WindowShortcut);
    connect(closeShortcut, &QShortcut::activated, this, &QWidget::close);
    // Queued, so the application quits from the event loop, after the question's finished handler
    // that emits this signal has returned.
    connect(this, &ProjectManagerDialog::quitRequested, qApp, &QCoreApplication::quit, Qt::QueuedConnection);

    m_list->setFocus();
}

ProjectManagerDialog::~ProjectManagerDialog() = default;

// Derives the state of the controls from the two cells. Select also needs a highlighted project,
// so it is disabled after a removal until another one is highlighted.
void ProjectManagerDialog::updateEnabled() {
    const bool enabled = m_store.read(uiEnabledProvider);
    m_list->setEnabled(enabled);
    m_add->setEnabled(enabled);
    m_select->setEnabled(enabled && m_store.read(selectedProjectProvider) != nullptr);
}

void ProjectManagerDialog::addProject(const QString& path) {
    const ProjectPtr added = m_store.notifier(projectListProvider).addProject(serverDirectoryFor(path));
    if (added)
        m_store.set(selectedProjectProvider, added);
}

// The project is read before the cell is cleared, since it says what to remove. Afterwards nothing
// is highlighted, so pressing Delete again removes nothing.
void ProjectManagerDialog::removeSelectedProject() {
    if (const ProjectPtr selected = m_store.read(selectedProjectProvider))
        m_store.notifier(projectListProvider).removeProject(selected);
    m_store.set(selectedProjectProvider, ProjectPtr());
}

// The controls are off while the picker is up and on again afterwards, whether a directory was
// chosen, the picker was cancelled or it threw a std::exception. In the last two cases nothing is
// added.
void ProjectManagerDialog::pickAndAddProject() {
    const auto picker = appServices(m_store).directoryPicker;
    if (!picker)
        return;
    m_store.set(uiEnabledProvider, false);
    std::optional<QString> chosen;
    // The picker may process events while it waits, and the dialog can be destroyed in that time.
    // The guard is null then, and no member may be touched.
    QPointer<ProjectManagerDialog> self(this);
    try {
        chosen = picker->pickDirectory(this, QStringLiteral("Add Project"));
    } catch (const std::exception& e) {
        printErrorLine(QStringLiteral("Failed to open the directory picker: ") + QString::fromUtf8(e.what()));
    }
    if (!self)
        return;
    m_store.set(uiEnabledProvider, true);
    if (chosen && !chosen->isEmpty())
        addProject(*chosen);
    m_list->setFocus();
}

void ProjectManagerDialog::select() {
    const ProjectPtr selected = m_store.read(selectedProjectProvider);
    if (!selected || !m_store.read(uiEnabledProvider))
        return;
    m_store.set(projectProvider, selected);
    storeCurrentProjectInPrefs(*appServices(m_store).preferences, selected); // started, not awaited
    // Raised before accept(), so that a close event sent while the dialog finishes is passed to
    // QDialog instead of being ignored by closeEvent.
    m_closing = true;
    accept();
}

void ProjectManagerDialog::reject() {
    // Closing without a choice is not offered.
}

// After Select the event passes through. Otherwise it is ignored, even when the question is asked,
// because the answer arrives only after this event is over.
void ProjectManagerDialog::closeEvent(QCloseEvent* event) {
    if (m_closing) {
        QDialog::closeEvent(event);
        return;
    }
    event->ignore();
    // Without a project nothing can be shown behind the dialog: leaving it means leaving the application.
    if (!m_store.read(projectProvider))
        askToQuit();
}

// Asks without blocking: open() returns at once and the answer comes through finished.
// m_quitQuestion is set while a question is open, so closing the window repeatedly doesn't stack
// up a second one.
void ProjectManagerDialog::askToQuit() {
    if (m_quitQuestion)
        return;
    auto* question = new QMessageBox(QMessageBox::Question, QStringLiteral("Quit Quorvane"),
                                     QStringLiteral("No project is selected. Quit Quorvane?"), QMessageBox::NoButton,
                                     this);
    question->setObjectName(QStringLiteral("quitQuestion"));
    question->setAttribute(Qt::WA_DeleteOnClose);
    auto* quit = question->addButton(QStringLiteral("Quit"), QMessageBox::AcceptRole);
    question->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    question->setDefaultButton(quit);
    m_quitQuestion = question;
    // The pointer is cleared because the box deletes itself on closing. An answer other than the
    // Quit button, Escape included, counts as staying and gives the focus back to the list.
    connect(question, &QMessageBox::finished, this, [this, question, quit] {
        m_quitQuestion = nullptr;
        if (question->clickedButton() == quit)
            emit quitRequested();
        else
            m_list->setFocus();
    });
    question->open();
}

// The dialog deletes itself once closed, so the caller gets no pointer to keep; the store must
// outlive it.
void showProjectManagerDialog(QWidget* parent, cells::Store& store) {
    auto* dialog = new ProjectManagerDialog(store, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    dialog->activateWindow();
    dialog->list()->setFocus();
}

} // namespace quorvane::app
