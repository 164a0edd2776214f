/*
 * Builds the window's main page from a store and keeps it in step with three of the store's
 * providers: the project configuration, the chosen destination and the last connection failure. A
 * stack shows either a prompt to manage projects or the connected layout, whose single page is
 * created on demand and dropped when the destination changes or the connection goes. Clicks on the
 * rail only write to the store; the watch on that value then swaps the page, so a change from
 * elsewhere takes the same path. The notice bar sits above the stack and can show in either state.
 * Tab order is worked out here too, because pages are created later than the widgets that follow
 * them on screen.
 */
#include "app/widgets/navigation/main_page.h"

#include "app/business/config_handler.h"
#include "app/theme/icons.h"
#include "app/theme/theme.h"
#include "app/widgets/common/text_styles.h"
#include "app/widgets/dialogs/project_manager.h"
#include "app/widgets/health/health_viewer.h"
#include "app/widgets/logs/log_viewer.h"
#include "app/widgets/navigation/navigation_rail.h"
#include "app/widgets/navigation/project_selector.h"
#include "app/widgets/navigation/shortcuts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvane::app {

namespace {

// A non-blocking notice across the top of the window, in the palette's orange.
class NoticeBar : public QWidget {
public:
    explicit NoticeBar(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QColor fill = accentColors(brightnessOf(this)).orange;
        fill.setAlphaF(0.14);
        // The window colour goes down first because the orange is only 14% opaque and needs a
        // known background to tint.
        painter.fillRect(rect(), palette().color(QPalette::Window));
        painter.fillRect(rect(), fill);
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawLine(0, height() - 1, width(), height() - 1);
    }
};

// A 1-pixel line in the divider colour.
class Divider : public QWidget {
public:
    // Only the width is fixed; the height comes from the row layout the divider is placed in.
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), palette().color(QPalette::Mid)); }
};

} // namespace

MainPage::MainPage(cells::Store& store, QWidget* parent) : QWidget(parent), m_store(store) {
    setObjectName(QStringLiteral("mainPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The notice about a project that was removed because it failed to connect.
    m_notice = new NoticeBar(this);
    m_notice->setObjectName(QStringLiteral("connectionFailureNotice"));
    auto* noticeRow = new QHBoxLayout(m_notice);
    noticeRow->setContentsMargins(16, 6, 8, 6);
    noticeRow->setSpacing(8);
    auto* noticeIcon = new QLabel(m_notice);
    const int noticeIconSize = scaledToFont(18, this);
    noticeIcon->setFixedSize(noticeIconSize, noticeIconSize);
    noticeRow->addWidget(noticeIcon, 0, Qt::AlignTop);
    m_noticeText = new QLabel(m_notice);
    // Project names and error messages are put into this label, so plain text keeps any markup
    // characters in them literal.
    m_noticeText->setTextFormat(Qt::PlainText);
    m_noticeText->setWordWrap(true);
    m_noticeText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    noticeRow->addWidget(m_noticeText, 1);
    auto* dismiss = new QToolButton(m_notice);
    dismiss->setAutoRaise(true);
    dismiss->setToolTip(QStringLiteral("Dismiss"));
    dismiss->setAccessibleName(QStringLiteral("Dismiss"));
    dismiss->setObjectName(QStringLiteral("dismissNotice"));
    noticeRow->addWidget(dismiss, 0, Qt::AlignTop);
    layout->addWidget(m_notice);
    m_notice->hide();
    // Captures by value, since the theme watcher keeps a copy and calls it long after the
    // constructor has returned. The icon size is the one computed at construction; a later call
    // changes colours only.
    auto paintNoticeIcons = [this, noticeIcon, dismiss, noticeIconSize] {
        noticeIcon->setPixmap(icons::icon(icons::glyph::warning, accentColors(brightnessOf(this)).orange)
                                  .pixmap(QSize(noticeIconSize, noticeIconSize)));
        dismiss->setIcon(icons::themed(icons::glyph::close, this));
    };
    paintNoticeIcons();
    connect(dismiss, &QToolButton::clicked, this, [this] { m_notice->hide(); });

    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack, 1);

    // Without a connection: the notice, and a way to choose another project.
    m_noProject = new QWidget(m_stack);
    auto* noProjectLayout = new QVBoxLayout(m_noProject);
    noProjectLayout->addStretch(1);
    auto* noProjectText = new QLabel(QStringLiteral("No project configured"), m_noProject);
    noProjectText->setObjectName(QStringLiteral("noProjectConfigured"));
    noProjectText->setAlignment(Qt::AlignCenter);
    noProjectLayout->addWidget(noProjectText);
    noProjectLayout->addSpacing(12);
    m_noticeManage = new QPushButton(QStringLiteral("Manage Projects"), m_noProject);
    m_noticeManage->setAutoDefault(false);
    m_noticeManage->setMinimumWidth(m_noticeManage->sizeHint().width() + 16);
    noProjectLayout->addWidget(m_noticeManage, 0, Qt::AlignHCenter);
    noProjectLayout->addStretch(1);
    m_stack->addWidget(m_noProject);
    connect(m_noticeManage, &QPushButton::clicked, this, [this] { showProjectManagerDialog(window(), m_store); });

    // With a connection: rail, divider and page, then the project bar.
    m_connected = new QWidget(m_stack);
    auto* connectedLayout = new QVBoxLayout(m_connected);
    connectedLayout->setContentsMargins(0, 0, 0, 0);
    connectedLayout->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    m_rail = new NavigationRail({{icons::glyph::list, QStringLiteral("Sessions")},
                                 {icons::glyph::monitorHeart, QStringLiteral("Health")}},
                                m_connected);
    row->addWidget(m_rail);
    row->addWidget(new Divider(m_connected));
    m_pageArea = new QWidget(m_connected);
    auto* pageLayout = new QVBoxLayout(m_pageArea);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_pageArea, 1);
    connectedLayout->addLayout(row, 1);
    m_selector = new ProjectSelector(m_store, m_connected);
    connectedLayout->addWidget(m_selector);
    m_stack->addWidget(m_connected);

    // The rail's index is cast straight to MainNavigation, so the order of the rail's entries has
    // to match the enum's values. The page is not touched here: updatePage() runs through the
    // watch on this provider.
    connect(m_rail, &NavigationRail::destinationSelected, this, [this](int index) {
        m_store.set(mainNavigationProvider, static_cast<MainNavigation>(index));
    });

    m_store.watch(this, projectConfigProvider, [this] { updateConnection(); });
    m_store.watch(this, mainNavigationProvider, [this] { updatePage(); });
    m_store.watch(this, lastConnectionFailureProvider, [this] { updateFailureNotice(); });
    // The first state is set by hand, in this order: updateConnection() hides the notice when a
    // project is connected, so a failure already in the store must be looked at after it to be
    // shown.
    updateConnection();
    updateFailureNotice();
    installShortcuts(this, m_store);

    // Recolours the notice's icons when the theme changes.
    class ThemeWatcher : public QObject {
    public:
        // The watched widget is the parent, so the filter lives exactly as long as the page and
        // needs no member to hold it.
        ThemeWatcher(QWidget* watched, std::function<void()> onChange) : QObject(watched), m_onChange(std::move(onChange)) {
            watched->installEventFilter(this);
        }
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::PaletteChange)
                m_onChange();
            // False lets the event go on to the page, which still has to handle its own palette
            // change.
            return false;
        }

    private:
        std::function<void()> m_onChange;
    };
    new ThemeWatcher(this, paintNoticeIcons);
}

namespace {

// Whether Tab may stop at `widget`, as Qt's own focus chain decides (a button of an exclusive group
// only when it is checked: the arrows move within the group).
bool takesTab(const QWidget* widget) {
    // A widget with a focus proxy is passed over because focus given to it would land on the proxy
    // instead.
    if (!(widget->focusPolicy() & Qt::TabFocus) || widget->focusProxy() || !widget->isVisible() || !widget->isEnabled())
        return false;
    if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        if (button->group() && button->group()->exclusive() && !button->isChecked())
            return false;
    return true;
}

} // namespace

QList<QWidget*> MainPage::tabStops() const {
    // The window's focus chain, grouped by the part each widget sits in. Pages are made after the
    // project bar, so the chain alone would visit the bar before the page.
    QList<QWidget*> parts[5];
    const QWidget* regions[] = {m_notice, m_rail, m_pageArea, m_selector};
    QWidget* start = window();
    // The chain is circular, so the walk ends on coming back to the window. It spans the whole
    // window, hence the ancestor test that drops widgets outside this page.
    for (QWidget* w = start->nextInFocusChain(); w && w != start; w = w->nextInFocusChain()) {
        if (!isAncestorOf(w) || !takesTab(w))
            continue;
        // Part 4 collects stops that lie in none of the four regions, such as the button of the
        // view without a project.
        int part = 4;
        for (int i = 0; i < 4; ++i)
            if (regions[i]->isAncestorOf(w)) {
                part = i;
                break;
            }
        parts[part] << w;
    }
    // Joining the parts gives notice, rail, page, project bar, then the rest; within a part the
    // chain's own order stays.
    QList<QWidget*> stops;
    for (const auto& part : parts)
        stops += part;
    return stops;
}

// Moves focus along tabStops() and wraps at both ends. When the focus is outside the page, or on a
// widget that is not a stop, the list has no match and Qt's default handling takes over.
bool MainPage::focusNextPrevChild(bool next) {
    QWidget* current = QApplication::focusWidget();
    const QList<QWidget*> stops = current && isAncestorOf(current) ? tabStops() : QList<QWidget*>{};
    const qsizetype at = stops.indexOf(current);
    if (at < 0)
        return QWidget::focusNextPrevChild(next);
    const qsizetype count = stops.size();
    // Going back adds count - 1 instead of subtracting 1, which keeps the index from turning
    // negative: with 4 stops, from stop 0, (0 + 3) % 4 gives 3, the last one.
    QWidget* target = stops[(at + (next ? 1 : count - 1)) % count];
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool MainPage::showsNoProjectNotice() const { return m_stack->currentWidget() == m_noProject; }

// isHidden() reflects an explicit hide, unlike isVisible(), so the text is returned even while the
// window itself has not been shown yet.
QString MainPage::failureNoticeText() const { return m_notice->isHidden() ? QString() : m_noticeText->text(); }

void MainPage::updateConnection() {
    const bool connected = m_store.read(projectConfigProvider) != nullptr;
    if (!connected) {
        m_stack->setCurrentWidget(m_noProject);
        // The page and its cells go; it is built afresh for the next connection. Deleted later, as a
        // change of connection can start from inside the page itself.
        dropPage();
        return;
    }
    // A project is connected again: the notice of an earlier failure has served its purpose.
    m_notice->hide();
    // Must come before updatePage(), which builds nothing unless the connected view is the current
    // one.
    m_stack->setCurrentWidget(m_connected);
    updatePage();
}

void MainPage::updatePage() {
    const MainNavigation kind = m_store.read(mainNavigationProvider);
    // The rail is updated even without a connection, so it already marks the right entry when the
    // connected view appears.
    m_rail->setSelectedIndex(static_cast<int>(kind));
    if (m_stack->currentWidget() != m_connected)
        return;
    // m_pageKind means something only while m_page is set. With both matching, the existing page
    // and its state are kept, for instance when the configuration changes from one project to
    // another.
    if (m_page && m_pageKind == kind)
        return;
    dropPage();
    QWidget* page = nullptr;
    switch (kind) {
    case MainNavigation::sessions:
        page = new LogViewer(m_store, m_pageArea);
        break;
    case MainNavigation::health:
        page = new HealthViewer(m_store, m_pageArea);
        break;
    case MainNavigation::database:
        page = new QWidget(m_pageArea); // an empty area
        break;
    }
    m_pageKind = kind;
    m_page = page;
    m_pageArea->layout()->addWidget(page);
    // A child created under a parent that is already visible stays hidden until it is shown
    // explicitly.
    page->show();
}

void MainPage::dropPage() {
    if (!m_page)
        return;
    // Out of sight and out of the layout at once, so no new page ever stands beside it.
    m_page->hide();
    m_pageArea->layout()->removeWidget(m_page);
    m_page->deleteLater();
    // Cleared at once although the object lives until the event loop deletes it, so updatePage()
    // sees no page and a second drop does nothing.
    m_page = nullptr;
}

void MainPage::updateFailureNotice() {
    const auto& failure = m_store.read(lastConnectionFailureProvider);
    if (!failure) {
        m_notice->hide();
        return;
    }
    // An empty project name falls back to the path; the tooltip carries the path in both cases.
    const QString name = failure->projectName.isEmpty() ? failure->projectPath : failure->projectName;
    m_noticeText->setText(QStringLiteral("Could not connect to the project \u201C") + name +
                          QStringLiteral("\u201D, so it was removed from the project list: ") + failure->message);
    m_noticeText->setToolTip(failure->projectPath);
    m_notice->show();
}

} // namespace quorvane::app
