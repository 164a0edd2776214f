#pragma once

// A line-based remote control of the running application, for end-to-end tests and the benchmark:
// it reads one command per line from standard input and answers each with one line on standard
// output, "driver: ok [value]" or "driver: error <why>" (other lines are the application's own). It
// only looks at widgets and reports where they are; input normally comes from outside (real X
// events), so the application handles it exactly as a user's. POSIX systems only (see supported()).
//
// Commands (arguments separated by tabs):
//   ping                       ok
//   where SEL                  ok X Y        global centre of the visible widget SEL
//   row SEL N                  ok X Y        global centre of row N of the item view SEL (scrolled to)
//   menu-item TEXT             ok X Y        global centre of the item TEXT of the open popup menu
//   text SEL                   ok TEXT       a line edit's, label's, button's or combo box's text
//   rows SEL                   ok N          the row count of the item view SEL
//   cell SEL ROW COL           ok TEXT       the displayed text of a cell of the item view SEL
//   checked SEL                ok 0|1
//   set-text SEL TEXT          ok            sets a line edit's text as if typed
//   click SEL                  ok            clicks the button SEL from inside
//   focus SEL                  ok            activates SEL's window and gives SEL the keyboard focus
//   activate SEL               ok            activates SEL's window (a window manager's part), which
//                                            gives the keyboard focus back to the widget that had it
//   focused                    ok CLASS\tOBJECT_NAME\tNAME   the widget with the keyboard focus (an open
//                                            menu: the menu, NAME its active item), NAME as assistive
//                                            technology reads it
//   shot FILE                  ok FILE       saves a picture of the screen (or of the window)
//   resources DIR              ok NAME...    the files in a resource folder of the program (":/fonts")
//   quit                       ok            quits the application
//
// A selector SEL is "name:OBJECT_NAME", "text:TEXT" (a button's, label's or check box's text, an
// accessible name, a tool tip or a window title), or "class:CLASS_NAME", optionally followed by "#N"
// for the N-th visible match.
// Widgets of the active popup and modal dialog are searched first.

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>

class QWidget;

namespace quorvane::app::automation {

// The visible widgets that match the selector, in search order.
QList<QWidget*> findWidgets(const QString& selector);

class Driver : public QObject {
    Q_OBJECT
public:
    explicit Driver(QObject* parent = nullptr);
    // Whether this system lets the driver read standard input as it arrives.
    static bool supported();

    // Runs one command line and returns the answer line (without the newline).
    QString execute(const QString& line);

private:
    void readInput();
    QSocketNotifier* m_notifier = nullptr;
    QByteArray m_pending;
};

} // namespace quorvane::app::automation
