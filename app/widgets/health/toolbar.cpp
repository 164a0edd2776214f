/*
 * Shows a bar that refreshes the health data and lets the user pick a time range, with the store
 * holding the choice. Picking a menu entry only writes the range to the store; the watch set up in
 * the constructor then runs showRange, which changes the label and announces the new choice. For
 * assistive technology, an accessible interface presents the range button as a drop-down and takes
 * its choice and its open menu from the toolbar.
 */
#include "app/widgets/health/toolbar.h"

#include "app/business/health_data.h"
#include "app/theme/icons.h"
#include "app/theme/theme.h"
#include "app/widgets/common/accessibility.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>

namespace quorvane::app {

namespace {

QString labelOf(const HealthDateRange& range) {
    // The length is passed along, so the label's bytes need not end in a null.
    return QString::fromUtf8(range.label.data(), static_cast<qsizetype>(range.label.size()));
}

// The range button reads as a drop-down named "Time range" whose choice is the range shown.
class RangeInterface final : public accessibility::ChoiceInterface {
public:
    RangeInterface(QPushButton* button, HealthToolbar* toolbar) : ChoiceInterface(button), m_toolbar(toolbar) {}
    QString choice() const override { return m_toolbar ? m_toolbar->rangeText() : QString(); }
    // The label and the chevron inside are part of the button, not controls of their own; the open
    // menu is its child, as a drop-down's list is (pop-ups are no windows of the application's own).
    int childCount() const override { return menu() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 && menu() ? QAccessible::queryAccessibleInterface(menu()) : nullptr;
    }
    // Compares the objects behind the interfaces, and gives -1 for anything but the open menu, in
    // step with childCount and child.
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && menu() && child->object() == menu() ? 0 : -1;
    }
    QAccessible::State state() const override {
        QAccessible::State s = ChoiceInterface::state();
        s.expanded = menu() != nullptr;
        s.collapsed = !s.expanded;
        return s;
    }

protected:
    void open() override {
        if (m_toolbar)
            m_toolbar->openRangeMenu();
    }

private:
    // A closed menu is deleted a little later, so the toolbar's pointer can still be set for a
    // moment; the visibility check makes such a menu count as none.
    QMenu* menu() const { return m_toolbar && m_toolbar->rangeMenu() && m_toolbar->rangeMenu()->isVisible() ? m_toolbar->rangeMenu() : nullptr; }
    // Turns null when the toolbar is destroyed, which is why each use checks it first.
    QPointer<HealthToolbar> m_toolbar;
};

// Accepts only a push button with the expected object name whose direct parent is a HealthToolbar,
// and returns null for any other object.
QAccessibleInterface* rangeFactory(QObject* object) {
    auto* button = qobject_cast<QPushButton*>(object);
    if (!button || button->objectName() != QLatin1String("healthRange"))
        return nullptr;
    auto* toolbar = qobject_cast<HealthToolbar*>(button->parentWidget());
    return toolbar ? new RangeInterface(button, toolbar) : nullptr;
}

} // namespace

HealthToolbar::HealthToolbar(cells::Store& store, QWidget* parent) : QWidget(parent), m_store(store) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);

    m_refresh = new QToolButton(this);
    m_refresh->setIcon(icons::themed(icons::glyph::refresh, this));
    m_refresh->setIconSize(QSize(20, 20) * fontScale(this));
    m_refresh->setAutoRaise(true);
    m_refresh->setToolTip(QStringLiteral("Refresh"));
    m_refresh->setAccessibleName(QStringLiteral("Refresh"));
    connect(m_refresh, &QToolButton::clicked, this, [this] { m_store.refresh(healthDataProvider); });
    layout->addWidget(m_refresh);
    layout->addStretch(1);

    // The range button's content: the range's label at the left, a chevron at the right.
    accessibility::registerFactory(QStringLiteral("QPushButton"), &rangeFactory);
    m_range = new QPushButton(this);
    // rangeFactory looks for this exact name; changing it here alone would cost the button its
    // drop-down interface.
    m_range->setObjectName(QStringLiteral("healthRange"));
    m_range->setAccessibleName(QStringLiteral("Time range"));
    auto* content = new QHBoxLayout(m_range);
    content->setContentsMargins(10, 0, 6, 0);
    content->setSpacing(0);
    m_rangeLabel = new QLabel(m_range);
    // Lets presses on the text reach the button underneath.
    m_rangeLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_chevron = new QLabel(m_range);
    m_chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    const int chevron = scaledToFont(18, this);
    m_chevron->setPixmap(icons::themed(icons::glyph::expandMore, this).pixmap(QSize(chevron, chevron)));
    // Room for the longest range's label beside the chevron, at any font size.
    int widest = 0;
    for (const auto& range : HealthDateRange::all())
        widest = std::max(widest, m_rangeLabel->fontMetrics().horizontalAdvance(labelOf(range)));
    // The 4 is a gap beyond label and chevron. If the scaled sizes are 100 and 18 and the longest
    // label takes 90, the content is max(100, 90 + 18 + 4) = 112 wide and the button 128.
    const int contentWidth = std::max(scaledToFont(rangeContentWidth, this), widest + chevron + 4);
    auto* inner = new QWidget(m_range);
    inner->setAttribute(Qt::WA_TransparentForMouseEvents);
    inner->setFixedWidth(contentWidth);
    auto* innerLayout = new QHBoxLayout(inner);
    innerLayout->setContentsMargins(0, 0, 0, 0);
    innerLayout->addWidget(m_rangeLabel, 1);
    innerLayout->addWidget(m_chevron);
    content->addWidget(inner);
    // The 16 is the sum of the content layout's left and right margins, 10 and 6; change them
    // together.
    m_range->setFixedWidth(contentWidth + 16);
    m_range->setMinimumHeight(scaledToFont(30, this));
    connect(m_range, &QPushButton::clicked, this, [this] { openRangeMenu(); });
    layout->addWidget(m_range);

    // The watch covers later changes, whoever makes them; the direct call fills the label with the
    // range already in the store.
    store.watch(this, healthDateRangeProvider, [this] { showRange(); });
    showRange();
}

QString HealthToolbar::rangeText() const {
    return m_rangeLabel->text();
}

// Compares label texts, so a notification that leaves the text as it is announces nothing.
void HealthToolbar::showRange() {
    const auto& range = m_store.read(healthDateRangeProvider);
    const QString text = labelOf(range);
    if (text == m_rangeLabel->text())
        return;
    m_rangeLabel->setText(text);
    accessibility::announceChoice(m_range);
}

// Builds a fresh menu on each call, so the check mark always follows the store's current range.
QMenu* HealthToolbar::openRangeMenu() {
    auto* menu = new QMenu(this);
    m_menu = menu;
    // Closing the menu deletes it, and m_menu then becomes null by itself.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto& current = m_store.read(healthDateRangeProvider);
    QAction* shown = nullptr;
    for (const auto& range : HealthDateRange::all()) {
        QAction* action = menu->addAction(labelOf(range));
        action->setCheckable(true);
        action->setChecked(range == current);
        if (range == current)
            shown = action;
        // The range is captured by value because the action fires long after this loop has ended.
        connect(action, &QAction::triggered, this, [this, range] { m_store.set(healthDateRangeProvider, range); });
    }
    // As wide as designed at the usual font, in proportion with a larger one.
    menu->setFixedWidth(scaledToFont(menuWidth, this));
    // popup returns at once, so the caller gets a menu that is still open. With the button's
    // corner at (500, 40) and a height of 30, the menu is asked to open at (492, 74).
    menu->popup(m_range->mapToGlobal(QPoint(0, m_range->height()) + menuOffset));
    // The keyboard starts from the range shown.
    if (shown)
        menu->setActiveAction(shown);
    return menu;
}

} // namespace quorvane::app
