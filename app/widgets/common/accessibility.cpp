/*
 * Keeps a table of factories by class name through which Qt obtains accessible interfaces for
 * drop-downs, status lines and other registered widgets. One dispatcher, installed with Qt on the
 * first registration, looks each class name up in that table, and the factory found wraps the
 * widget in an interface that reads its state live. Changes travel the other way: announceChoice()
 * and StatusAnnouncement::announce() send name and value events once the widget already holds its
 * new content. An application-wide event filter adds Enter as a key for buttons, and helpers paint
 * focus rings and name line edit buttons.
 */
#include "app/widgets/common/accessibility.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QHash>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QToolButton>

#include <algorithm>
#include <vector>

namespace quorvane::app::accessibility {

namespace {

// A function-local static is built on first use, so registration works however early it is called.
QHash<QString, std::vector<Factory>>& factories() {
    static QHash<QString, std::vector<Factory>> registered;
    return registered;
}

// Qt asks with the object's own class name first and then with its base classes' names, which is
// how a subclass of QComboBox reaches the QComboBox entry. Factories under one name are tried in
// registration order and the first non-null answer wins; null lets Qt go on to its other
// factories.
QAccessibleInterface* dispatch(const QString& className, QObject* object) {
    const auto it = factories().constFind(className);
    if (it == factories().constEnd() || !object)
        return nullptr;
    for (Factory factory : *it)
        if (QAccessibleInterface* found = factory(object))
            return found;
    return nullptr;
}

// A drop-down: named by its accessible name or its label, its current choice as value and text
// (read-only), "press" and "show menu" open the list.
class ComboBoxInterface final : public ChoiceInterface {
public:
    explicit ComboBoxInterface(QComboBox* box) : ChoiceInterface(box) {}

    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }
    QString choice() const override { return box()->currentText(); }

    QAccessible::State state() const override {
        QAccessible::State s = ChoiceInterface::state();
        // The base class reports a closed list, so both flags are set again here from the view's
        // visibility and stay opposites.
        s.expanded = box()->view() && box()->view()->isVisible();
        s.collapsed = !s.expanded;
        return s;
    }

    // The list of choices, as for Qt's own drop-down.
    int childCount() const override { return box()->view() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 && box()->view() ? QAccessible::queryAccessibleInterface(box()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && box()->view() && child->object() == box()->view() ? 0 : -1;
    }

protected:
    void open() override { box()->showPopup(); }
};

QAccessibleInterface* comboBoxFactory(QObject* object) {
    auto* box = qobject_cast<QComboBox*>(object);
    // An editable drop-down keeps Qt's interface, which also serves its text field.
    if (!box || box->isEditable())
        return nullptr;
    // Qt's accessibility cache takes ownership of the returned interface, so nothing here deletes
    // it.
    return new ComboBoxInterface(box);
}

} // namespace

ChoiceInterface::ChoiceInterface(QWidget* widget) : QAccessibleWidget(widget, QAccessible::ComboBox) {}

void* ChoiceInterface::interface_cast(QAccessible::InterfaceType type) {
    // The cast must come before the conversion to void*: the text interface is a second base class
    // with its own address inside the object, and a plain `this` would point at the wrong part.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString ChoiceInterface::text(QAccessible::Text t) const {
    switch (t) {
    case QAccessible::Name: {
        // The accessible name, else the label's text (QAccessibleWidget reads the buddy).
        QString name = QAccessibleWidget::text(QAccessible::Name);
        // A label "Period:" is read as "Period". With no label, or one that is only a colon, the
        // name falls back to the current choice.
        if (name.endsWith(QLatin1Char(':')))
            name.chop(1);
        return name.isEmpty() ? choice() : name;
    }
    case QAccessible::Value:
        return choice();
    default:
        return QAccessibleWidget::text(t);
    }
}

QAccessible::State ChoiceInterface::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    s.expandable = true;
    s.collapsed = true;
    return s;
}

QStringList ChoiceInterface::actionNames() const {
    return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
}

void ChoiceInterface::doAction(const QString& name) {
    if (name == showMenuAction() || name == pressAction()) {
        // A disabled control swallows both actions: the list stays closed and the base class is
        // not asked either.
        if (widget()->isEnabled())
            open();
        return;
    }
    QAccessibleWidget::doAction(name);
}

void ChoiceInterface::selection(int, int* start, int* end) const {
    *start = *end = 0;
}

QString ChoiceInterface::text(int start, int end) const {
    const QString all = choice();
    const int size = static_cast<int>(all.size());
    // The start is clamped first because it is the lower bound for the end. For "Last hour" (9
    // characters), (5, -1) gives "hour", (5, 40) also gives "hour", and (5, 2) raises the end to 5
    // and gives an empty string.
    start = std::clamp(start, 0, size);
    end = end < 0 ? size : std::clamp(end, start, size);
    return all.mid(start, end - start);
}

int ChoiceInterface::characterCount() const {
    return static_cast<int>(choice().size());
}

// Reports the whole text as a single run without attributes, whatever offset is asked for.
QString ChoiceInterface::attributes(int, int* start, int* end) const {
    *start = 0;
    *end = characterCount();
    return {};
}

// The name event is needed as well as the value event because an unlabelled control uses its
// choice as its name. The value is read back through the interface, so the event carries what a
// later query would return; without an interface it stays empty.
void announceChoice(QWidget* widget) {
    QAccessibleEvent nameChanged(widget, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&nameChanged);
    QAccessibleValueChangeEvent valueChanged(widget, QVariant());
    if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget))
        valueChanged.setValue(iface->text(QAccessible::Value));
    QAccessible::updateAccessibility(&valueChanged);
}

void registerFactory(const QString& className, Factory factory) {
    static bool installed = false;
    if (!installed) {
        installed = true;
        // Installed after the toolkit's own factory, so asked first.
        QAccessible::installFactory(&dispatch);
    }
    // Looking up with [] creates the list for a new class name. The search keeps a factory from
    // being listed twice, so constructors may register on each call.
    auto& list = factories()[className];
    if (std::find(list.begin(), list.end(), factory) == list.end())
        list.push_back(factory);
}

namespace {

// Enter activates the focused push or tool button outside dialogs as Space does (in a dialog Enter
// is the default button's, as usual).
class EnterActivatesButtons final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // Enter on the keypad carries KeypadModifier, so that one is masked out while Ctrl, Shift
        // or Alt still disqualify the key. Auto-repeat is passed on, or holding Enter would click
        // again and again.
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || key->isAutoRepeat())
            return false;
        auto* button = qobject_cast<QAbstractButton*>(watched);
        // An application filter sees events for every kind of object, windows included, so
        // anything but a focused, enabled button is passed on untouched.
        if (!button || !button->hasFocus() || !button->isEnabled() || qobject_cast<QDialog*>(button->window()))
            return false;
        // Check boxes and radio buttons are QAbstractButtons too, but keep their usual handling of
        // Enter.
        if (!qobject_cast<QPushButton*>(button) && !qobject_cast<QToolButton*>(button))
            return false;
        if (auto* push = qobject_cast<QPushButton*>(button); push && push->menu()) {
            // showMenu() returns only after the menu closes, and the button is not touched after
            // that.
            push->showMenu();
            return true;
        }
        // Only InstantPopup makes the menu the button's main action; in the other popup modes
        // Enter clicks the button.
        if (auto* tool = qobject_cast<QToolButton*>(button); tool && tool->menu() && tool->popupMode() == QToolButton::InstantPopup) {
            tool->showMenu();
            return true;
        }
        button->click();
        return true;
    }
};

} // namespace

void install() {
    registerFactory(QStringLiteral("QComboBox"), &comboBoxFactory);
    // The filter is a child of the application object, and the QPointer turns null when that is
    // destroyed, so a later application gets a filter of its own. Without an application yet, a
    // later call installs it.
    static QPointer<QObject> enter;
    if (!enter && QCoreApplication::instance()) {
        enter = new EnterActivatesButtons(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(enter);
    }
}

QColor focusRingColor(const QPalette& palette) {
    return palette.color(QPalette::Highlight);
}

void paintFocusRing(QPainter& painter, const QRectF& rect, const QPalette& palette, double radius) {
    paintFocusRing(painter, rect, focusRingColor(palette), radius);
}

void paintFocusRing(QPainter& painter, const QRectF& rect, const QColor& color, double radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, 2));
    // The 2-pixel pen is centred on its path, so insetting by 1 keeps the stroke inside: for a
    // width of 100 the path runs from 1 to 99 and the stroke covers 0 to 2 and 98 to 100.
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
    painter.restore();
}

void nameLineEditButtons(QLineEdit* edit, const QString& iconName, const QString& clearName) {
    for (QToolButton* button : edit->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
        const QList<QAction*> actions = button->actions();
        // The clear button is recognised by the object name Qt gives its action; other buttons,
        // including any without an action, get iconName. Buttons added after this call stay
        // unnamed until it is called again.
        const bool clear = !actions.isEmpty() &&
                           actions.front()->objectName() == QLatin1String("_q_qlineeditclearaction");
        button->setAccessibleName(clear ? clearName : iconName);
    }
}

// ---------------------------------------------------------------------------------------------

namespace {

// Reads the label's text afresh for both name and value. The cast to QLabel relies on
// statusFactory() creating this only for a StatusAnnouncement.
class StatusInterface final : public QAccessibleWidget {
public:
    explicit StatusInterface(QWidget* widget) : QAccessibleWidget(widget, QAccessible::StatusBar) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name || t == QAccessible::Value)
            return static_cast<QLabel*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* statusFactory(QObject* object) {
    auto* label = qobject_cast<StatusAnnouncement*>(object);
    return label ? new StatusInterface(label) : nullptr;
}

} // namespace

StatusAnnouncement::StatusAnnouncement(QWidget* parent) : QLabel(parent) {
    registerFactory(QString::fromLatin1(staticMetaObject.className()), &statusFactory);
    // Plain text shows a message containing "<" or "&" literally instead of reading it as markup.
    setTextFormat(Qt::PlainText);
}

// The text is set before the events go out, so a screen reader that queries the label in response
// already finds the new message.
void StatusAnnouncement::announce(const QString& message) {
    setText(message);
    ++m_announcements;
    QAccessibleEvent nameChanged(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&nameChanged);
    QAccessibleValueChangeEvent valueChanged(this, message);
    QAccessible::updateAccessibility(&valueChanged);
}

} // namespace quorvane::app::accessibility
