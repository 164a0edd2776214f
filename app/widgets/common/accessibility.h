#pragma once

// What assistive technology (a screen reader, a UI-test tool) reads of the application beyond what
// Qt's standard widgets give: interfaces for painted controls, drop-downs named by their label, a
// status line whose changes are announced, and the focus ring of painted controls.

#include <QAccessible>
#include <QAccessibleWidget>
#include <QColor>
#include <QLabel>

class QLineEdit;
class QPainter;
class QPalette;
class QRectF;

namespace quorvane::app::accessibility {

// Makes widgets whose class, or one of its base classes, is named `className` (as its meta-object
// names it, namespace included) get their accessible interface from `factory`. A factory answers
// null for objects it does not serve, so several may share a class name. Safe to call repeatedly.
using Factory = QAccessibleInterface* (*)(QObject* object);
void registerFactory(const QString& className, Factory factory);

// Registers the application-wide interfaces: drop-downs (QComboBox) are named by their accessible
// name or their label (buddy) and read their current choice as their text and value, rather than
// being named by the choice. Called when the application starts and by the views that need it.
void install();

// A control that shows one choice of several and opens a list of them (a drop-down, a button with a
// menu), read as a drop-down: named by its accessible name or label, its current choice is its value
// and its (read-only) text; "press" and "show menu" open the list.
class ChoiceInterface : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ChoiceInterface(QWidget* widget);
    virtual QString choice() const = 0;

    void* interface_cast(QAccessible::InterfaceType type) override;
    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString& name) override;

    void selection(int selectionIndex, int* start, int* end) const override;
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override;
    int characterCount() const override;
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* start, int* end) const override;

protected:
    virtual void open() = 0;
};

// Tells assistive technology that a choice control shows another choice.
void announceChoice(QWidget* widget);

// The colour of the keyboard focus ring painted by custom controls: the palette's Highlight role.
QColor focusRingColor(const QPalette& palette);
// A 2-pixel focus ring inside `rect`, rounded by `radius`.
void paintFocusRing(QPainter& painter, const QRectF& rect, const QPalette& palette, double radius = 4);
// The same in another colour (HighlightedText on a highlighted row).
void paintFocusRing(QPainter& painter, const QRectF& rect, const QColor& color, double radius = 4);

// Names a line edit's icon buttons (the leading icon and the clear button Qt adds), which otherwise
// have no name.
void nameLineEditButtons(QLineEdit* edit, const QString& iconName, const QString& clearName);

// A line of status text (role: status bar). Each new text is sent to assistive technology as a name
// and value change, so a screen reader announces it as it would a live region.
class StatusAnnouncement : public QLabel {
    Q_OBJECT
public:
    explicit StatusAnnouncement(QWidget* parent = nullptr);
    // Shows and announces `text`, also when it is the text already shown (a new result that reads the
    // same is news too).
    void announce(const QString& text);
    int announcements() const { return m_announcements; }

private:
    int m_announcements = 0;
};

} // namespace quorvane::app::accessibility
