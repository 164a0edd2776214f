/*
 * Builds the column of destination buttons and reports which one the user picks. A checkable
 * button is made per destination and joined to one exclusive group under its position in the list,
 * so the group holds the selection and the rail keeps no index of its own. A click travels from
 * the button through the group to destinationSelected; a selection set from code goes through
 * setSelectedIndex, which emits no such signal but tells assistive technology. The accessibility
 * classes present the buttons as tabs of a tab list.
 */
#include "app/widgets/navigation/navigation_rail.h"

#include "app/theme/icons.h"
#include "app/theme/theme.h"
#include "app/widgets/common/accessibility.h"

#include <QAccessibleWidget>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace quorvane::app {

namespace {

constexpr int kIconSize = 18;
constexpr int kRailWidth = 72;

class RailButton : public QAbstractButton {
public:
    RailButton(char16_t glyph, const QString& label, QWidget* parent) : QAbstractButton(parent), m_glyph(glyph) {
        setText(label);
        setCheckable(true);
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setAccessibleName(label);
    }

    // The pill, the icon and the rail grow with the font; the label always fits (in bold, as when
    // selected).
    QSize sizeHint() const override {
        // Measured in the heavier weight even while unselected, so selecting a destination can't
        // make its label outgrow the button. With a 28-pixel pill and a 16-pixel text line the
        // height is 4 + 28 + 4 + 16 + 8 = 60; paintEvent places the pill and label by the same
        // first three terms, so change them together.
        QFont bold = font();
        bold.setWeight(QFont::DemiBold);
        const int label = QFontMetrics(bold).horizontalAdvance(text()) + 12;
        return {std::max(scaledToFont(kRailWidth, this), label),
                4 + scaledToFont(28, this) + 4 + QFontMetrics(font()).height() + 8};
    }

protected:
    // Enter goes to the destination as Space and a click do.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            // click() toggles and emits just as a mouse click does, so the group's idClicked
            // follows from here too.
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette& p = palette();
        const qreal scale = fontScale(this);
        // At scale 1 in a 72-pixel button the pill runs from x = 12 to x = 60 and from y = 4 to y
        // = 32. Everything below is placed relative to it.
        const QRectF pill(width() / 2.0 - 24 * scale, 4, 48 * scale, 28 * scale);
        const qreal iconSize = kIconSize * scale;
        // Being selected wins over hover and focus: the strong highlight tint is used when
        // checked, the faint text-coloured one otherwise, and no pill at all when none of the
        // three holds.
        if (isChecked() || underMouse() || hasFocus()) {
            QColor fill = isChecked() ? p.color(QPalette::Highlight) : p.color(QPalette::WindowText);
            fill.setAlphaF(isChecked() ? 0.22 : 0.07);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
        }
        if (hasFocus())
            accessibility::paintFocusRing(painter, pill.adjusted(-2, -2, 2, 2), p, pill.height() / 2 + 2);
        const QColor ink = isChecked() ? p.color(QPalette::Highlight) : p.color(QPalette::WindowText);
        icons::paint(painter, QRectF(pill.center().x() - iconSize / 2, pill.center().y() - iconSize / 2, iconSize, iconSize),
                     m_glyph, ink);
        QFont labelFont = font();
        if (isChecked())
            labelFont.setWeight(QFont::DemiBold);
        painter.setFont(labelFont);
        painter.setPen(isChecked() ? p.color(QPalette::WindowText) : p.color(QPalette::WindowText));
        const QFontMetrics metrics(labelFont);
        // Eliding starts at the width less 4, while sizeHint leaves 12 beyond the bold text, so a
        // button at least as wide as its hint shows its label whole.
        painter.drawText(QRect(0, static_cast<int>(pill.bottom()) + 4, width(), metrics.height()), Qt::AlignCenter,
                         metrics.elidedText(text(), Qt::ElideRight, width() - 4));
    }

private:
    char16_t m_glyph;
};

// A destination is a tab of the rail: selectable, selected while its page shows; its action goes
// there as a click does.
class RailTabInterface final : public QAccessibleWidget {
public:
    explicit RailTabInterface(RailButton* button) : QAccessibleWidget(button, QAccessible::PageTab) {}
    // The cast holds because the constructor accepts nothing but a RailButton.
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            const QString name = QAccessibleWidget::text(t);
            // An accessible name that was cleared falls back to the visible label, so the tab is
            // not left unnamed while it has text.
            return name.isEmpty() ? button()->text() : name;
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        // The check mark is only how the button stores the selection; it is reported as selected,
        // and the checked bits are cleared so that a tab is not read out as a check box.
        s.selectable = true;
        s.selected = button()->isChecked();
        s.checkable = false;
        s.checked = false;
        return s;
    }
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& name) override {
        if (name == pressAction()) {
            // A disabled destination swallows the press: the action counts as handled and nothing
            // is selected.
            if (button()->isEnabled())
                button()->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }
};

// RailButton has no Q_OBJECT, so only dynamic_cast can tell it from other abstract buttons; the
// rail has one and can use qobject_cast. Null means that this factory has no interface for the
// object.
QAccessibleInterface* railFactory(QObject* object) {
    if (auto* button = dynamic_cast<RailButton*>(object))
        return new RailTabInterface(button);
    if (auto* rail = qobject_cast<NavigationRail*>(object))
        return new QAccessibleWidget(rail, QAccessible::PageTabList, QStringLiteral("Navigation"));
    return nullptr;
}

} // namespace

NavigationRail::NavigationRail(const std::vector<Destination>& destinations, QWidget* parent)
    : QWidget(parent), m_group(new QButtonGroup(this)) {
    // Without a Q_OBJECT of its own, RailButton reports its class name as QAbstractButton, so the
    // factory has to be registered under that name. The rail is registered under its own.
    accessibility::registerFactory(QStringLiteral("QAbstractButton"), &railFactory);
    accessibility::registerFactory(QString::fromLatin1(staticMetaObject.className()), &railFactory);
    setObjectName(QStringLiteral("navigationRail"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 12, 0, 12);
    layout->setSpacing(12);
    m_group->setExclusive(true);
    int index = 0;
    for (const auto& destination : destinations) {
        auto* button = new RailButton(destination.glyph, destination.label, this);
        // The id is the position in destinations, counted from 0. It is what idClicked hands on as
        // the destination index and what button(index) looks up.
        m_group->addButton(button, index++);
        layout->addWidget(button);
    }
    layout->addStretch(1);
    // As wide as the widest destination needs (wider with a larger font).
    int width = scaledToFont(kRailWidth, this);
    for (auto* button : m_group->buttons())
        width = std::max(width, button->sizeHint().width());
    setFixedWidth(width);
    // idClicked comes from clicks, not from setChecked, so a listener may call setSelectedIndex in
    // reply without starting a loop. It is also emitted when the selected destination is clicked
    // again.
    connect(m_group, &QButtonGroup::idClicked, this, &NavigationRail::destinationSelected);
}

// Gives -1 while no destination is checked.
int NavigationRail::selectedIndex() const { return m_group->checkedId(); }

// An index with a button selects it, and the exclusive group unchecks the previous one; selecting
// the current one again does nothing. An index without a button, such as -1, clears the selection.
void NavigationRail::setSelectedIndex(int index) {
    if (auto* button = m_group->button(index)) {
        if (!button->isChecked()) {
            button->setChecked(true);
            announceSelection();
        }
        return;
    }
    // No destination for this page: none is highlighted.
    m_group->setExclusive(false);
    // An exclusive group refuses to uncheck its checked button, so exclusivity is off during this
    // loop. It must be restored afterwards, or later clicks could leave two destinations selected.
    for (auto* button : m_group->buttons())
        button->setChecked(false);
    m_group->setExclusive(true);
    announceSelection();
}

// Both the button that lost the selection and the one that gained it have changed, so the event
// goes to every button. The set bit says which state changed, not its new value; that is read from
// RailTabInterface::state().
void NavigationRail::announceSelection() {
    for (auto* button : m_group->buttons()) {
        QAccessible::State changed;
        changed.selected = true;
        QAccessibleStateChangeEvent event(button, changed);
        QAccessible::updateAccessibility(&event);
    }
}

// Null when no destination has this index.
QAbstractButton* NavigationRail::destinationButton(int index) const { return m_group->button(index); }

int NavigationRail::count() const { return static_cast<int>(m_group->buttons().size()); }

} // namespace quorvane::app
