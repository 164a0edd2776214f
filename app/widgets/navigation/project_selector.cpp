/*
 * Shows the run mode and name of the connected project and turns the bar's controls into store
 * changes, a dialog or a sign-out. The store is the single source of truth: a chosen mode is
 * written to it, and the watchers on mode and project call rebuild(), which fills the widgets from
 * it again. Signing out runs as a coroutine that may outlast the bar, so it holds the bar weakly
 * and reports back only on failure.
 */
#include "app/widgets/navigation/project_selector.h"

#include "app/business/account_session.h"
#include "app/business/app_state.h"
#include "app/business/string_extension.h"
#include "app/theme/icons.h"
#include "app/theme/theme.h"
#include "app/widgets/common/accessibility.h"
#include "app/widgets/common/text_styles.h"
#include "app/widgets/dialogs/project_manager.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QToolButton>

namespace quorvane::app {

namespace {
constexpr int kBarHeight = 36;
constexpr int kRunModeWidth = 140;
constexpr int kExpandIconSize = 16;

// Signs out; the sign-in gate follows the session. A sign-out that fails keeps the session, and the
// bar (when it is still there) says why.
QCoro::Task<void> signOutAndReport(cells::Store& store, QPointer<ProjectSelector> bar) {
    // The bar may be destroyed during the wait, hence the QPointer tested afterwards. The store is
    // held by plain reference across the wait, so it has to outlive the sign-out.
    const std::optional<QString> failure = co_await signOut(store);
    if (failure && bar)
        bar->showSignOutFailure(*failure);
}
} // namespace

RunModeComboBox::RunModeComboBox(QWidget* parent) : QComboBox(parent) {
    setFixedWidth(scaledToFont(kRunModeWidth, this));
    // The width is fixed, so long mode names don't widen the bar; paintEvent cuts them instead.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
}

void RunModeComboBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // Both rectangles come from the style, so the icon and the cut text land where this platform's
    // style puts its arrow and its text.
    const QRect arrow = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // The frame without the style's own arrow; the expand icon takes its place.
    option.subControls &= ~QStyle::SC_ComboBoxArrow;
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    // Cut to the edit field rather than the whole widget, so the text ends before the expand icon.
    option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, field.width());
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    const QColor ink = palette().color(isEnabled() ? QPalette::Normal : QPalette::Disabled, QPalette::ButtonText);
    const qreal iconSize = kExpandIconSize * fontScale(this);
    // Centred on the style's arrow, one pixel lower. With an arrow centre of (120, 18) and a
    // 16-pixel icon the rectangle starts at (112, 11).
    const QRectF iconRect(arrow.center().x() - iconSize / 2, arrow.center().y() - iconSize / 2 + 1, iconSize, iconSize);
    icons::paint(painter, iconRect, icons::glyph::expandMore, ink);
}

ProjectSelector::ProjectSelector(cells::Store& store, QWidget* parent) : QWidget(parent), m_store(store) {
    setObjectName(QStringLiteral("projectSelector"));
    accessibility::install();
    // Sizes grow with a larger font.
    setFixedHeight(scaledToFont(kBarHeight, this));
    auto* row = new QHBoxLayout(this);
    // The top pixel is the divider line.
    row->setContentsMargins(16, 1, 8, 0);
    row->setSpacing(0);

    auto* runModeLabel = new QLabel(QStringLiteral("Run mode:"), this);
    row->addWidget(runModeLabel);
    row->addSpacing(8);
    m_runModes = new RunModeComboBox(this);
    m_runModes->setObjectName(QStringLiteral("runModes"));
    runModeLabel->setBuddy(m_runModes);
    row->addWidget(m_runModes);
    row->addSpacing(16);
    m_manage = new QPushButton(QStringLiteral("Manage Projects"), this);
    m_manage->setAutoDefault(false);
    m_manage->setMinimumWidth(m_manage->sizeHint().width() + 16);
    row->addWidget(m_manage);
    row->addSpacing(16);
    m_name = new QLabel(this);
    m_name->setObjectName(QStringLiteral("projectName"));
    m_name->setFont(text_styles::titleSmall(this));
    m_name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(m_name);
    row->addStretch(1);
    m_signOut = new QToolButton(this);
    m_signOut->setText(QStringLiteral("Sign out"));
    m_signOut->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_signOut->setAutoRaise(true);
    m_signOut->setIconSize(QSize(16, 16) * fontScale(this));
    m_signOut->setIcon(icons::themed(icons::glyph::logout, this));
    row->addWidget(m_signOut);

    // activated is emitted for a choice by the user and not for setCurrentIndex, so rebuild()
    // can't write a mode back to the store. The item's data holds the mode as the project spells
    // it; its text is only the display form.
    connect(m_runModes, &QComboBox::activated, this, [this](int index) {
        const QString mode = m_runModes->itemData(index).toString();
        if (!mode.isEmpty())
            m_store.set(runModeProvider, mode);
    });
    connect(m_manage, &QPushButton::clicked, this, [this] { showProjectManagerDialog(window(), m_store); });
    // The pointer to the bar becomes a QPointer in the call, before the coroutine first waits. The
    // returned task is dropped here; the coroutine goes on without it.
    connect(m_signOut, &QToolButton::clicked, this, [this] { signOutAndReport(m_store, this); });

    // The item list depends on the project and the selected item on the mode, so either change
    // refills everything. The direct call below gives the bar its first contents.
    m_store.watch(this, runModeProvider, [this] { rebuild(); });
    m_store.watch(this, projectProvider, [this] { rebuild(); });
    rebuild();
}

// Shows one notice at a time: an earlier one is deleted at once, which is harmless when there is
// none. As the box deletes itself on closing, the QPointer turns null and signOutFailureNotice()
// with it.
void ProjectSelector::showSignOutFailure(const QString& error) {
    delete m_signOutFailure.data();
    auto* notice = new QMessageBox(QMessageBox::Warning, QStringLiteral("Sign out"),
                                   QStringLiteral("Could not sign out: ") + error, QMessageBox::Ok, this);
    notice->setObjectName(QStringLiteral("signOutFailure"));
    // The error text comes from outside this class; as plain text, any markup characters in it are
    // shown literally.
    notice->setTextFormat(Qt::PlainText);
    notice->setWindowModality(Qt::NonModal);
    notice->setAttribute(Qt::WA_DeleteOnClose);
    m_signOutFailure = notice;
    notice->show();
}

// Without a project the list and the name are empty and findData gives -1. With modes "debug" and
// "release" and "release" in the store, the lookup gives index 1.
void ProjectSelector::rebuild() {
    const ProjectPtr project = m_store.read(projectProvider);
    const QString runMode = m_store.read(runModeProvider);
    // Clearing and refilling the box would otherwise emit index changes for states in between. The
    // blocker lasts to the end of the function.
    const QSignalBlocker blocker(m_runModes);
    m_runModes->clear();
    if (project)
        for (const QString& mode : project->runModes)
            m_runModes->addItem(StringExtension::firstToUpperCase(mode), mode);
    // Looks up the stored mode by item data, not by label, because the labels have been through
    // firstToUpperCase.
    const int current = m_runModes->findData(runMode);
    m_runModes->setCurrentIndex(current);
    // A run mode the project does not offer is still the one shown.
    m_runModes->setPlaceholderText(current < 0 ? StringExtension::firstToUpperCase(runMode) : QString());
    m_name->setText(project ? project->name : QString());
}

void ProjectSelector::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The sign-out icon is a finished image set on the button, so it is made again for new
    // colours; paintEvent reads the palette each time and needs no such step.
    if (event->type() == QEvent::PaletteChange)
        m_signOut->setIcon(icons::themed(icons::glyph::logout, this));
}

void ProjectSelector::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setPen(palette().color(QPalette::Mid));
    // Drawn in row 0, which the layout's top margin of 1 keeps free of child widgets.
    painter.drawLine(0, 0, width(), 0);
}

} // namespace quorvane::app
