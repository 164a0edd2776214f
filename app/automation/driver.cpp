/*
 * Lets an outside process steer the application by text: readInput collects bytes from standard
 * input, cuts them into lines and hands each to execute, whose answer goes to standard output.
 * Commands that name a widget go through findOne to findWidgets, which walks the windows from
 * searchRoots and tests their visible widgets with matches. Bytes of an unfinished line wait in
 * m_pending until the next read. Commands run inside the event loop, so a slow one holds up the
 * user interface.
 */
#include "app/automation/driver.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

#include <cstdio>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace quorvane::app::automation {

namespace {

// "&Open" becomes "Open", so selectors and menu-item arguments are written without ampersands.
QString withoutMnemonic(QString text) {
    text.remove(QLatin1Char('&'));
    return text;
}

// The class name without its namespace, for this class and every base class.
bool isOfClass(const QWidget* widget, const QString& name) {
    // Walking up the base classes lets "class:QAbstractButton" find a QPushButton; section(-1)
    // keeps the last piece, so "a::b::Home" also answers to "Home".
    for (const QMetaObject* meta = widget->metaObject(); meta; meta = meta->superClass()) {
        const QString full = QString::fromLatin1(meta->className());
        if (full == name || full.section(QStringLiteral("::"), -1) == name)
            return true;
    }
    return false;
}

// The specific types come first; a widget that is none of them gives its title if it is a window,
// else its accessible name. A label's text is returned raw, with any ampersand or markup.
QString textOf(const QWidget* widget) {
    if (auto* edit = qobject_cast<const QLineEdit*>(widget))
        return edit->text();
    if (auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        return withoutMnemonic(button->text());
    if (auto* box = qobject_cast<const QComboBox*>(widget))
        return box->currentText();
    if (widget->isWindow())
        return widget->windowTitle();
    return widget->accessibleName();
}

// An unknown kind matches nothing, so a misspelt one ends as "no visible widget".
bool matches(const QWidget* widget, const QString& kind, const QString& value) {
    if (kind == QLatin1String("name"))
        return widget->objectName() == value;
    if (kind == QLatin1String("class"))
        return isOfClass(widget, value);
    if (kind == QLatin1String("text")) {
        // Comparison is exact. What a line edit or combo box contains is not compared here, so
        // typed text cannot be used to find the field.
        if (widget->accessibleName() == value || widget->toolTip() == value)
            return true;
        if (qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QLabel*>(widget))
            return textOf(widget) == value;
        return widget->isWindow() && widget->windowTitle() == value;
    }
    return false;
}

// The visible top-level widgets, the active popup and modal dialog first.
QList<QWidget*> searchRoots() {
    QList<QWidget*> roots;
    if (QWidget* popup = QApplication::activePopupWidget())
        roots << popup;
    if (QWidget* modal = QApplication::activeModalWidget())
        roots << modal;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && !roots.contains(widget))
            roots << widget;
    return roots;
}

// Takes the first match in search order; `error` is written only when there is none.
QWidget* findOne(const QString& selector, QString& error) {
    const QList<QWidget*> found = findWidgets(selector);
    if (found.isEmpty())
        error = QStringLiteral("no visible widget ") + selector;
    return found.isEmpty() ? nullptr : found.front();
}

QString point(const QPoint& p) { return QStringLiteral("ok %1 %2").arg(p.x()).arg(p.y()); }

} // namespace

QList<QWidget*> findWidgets(const QString& selector) {
    QString pattern = selector; // "kind:value", optionally "#n" for the n-th match
    int index = 0;
    // The last '#' counts as an index only when a whole number follows: "text:Issue #3#1" looks
    // for "Issue #3" with index 1, while "text:Issue #x" stays as it is.
    const qsizetype hash = pattern.lastIndexOf(QLatin1Char('#'));
    if (hash > 0) {
        bool ok = false;
        const int n = pattern.mid(hash + 1).toInt(&ok);
        if (ok) {
            index = n;
            pattern.truncate(hash);
        }
    }
    // Only the first colon separates, so "text:Time: 5" has the value "Time: 5".
    const qsizetype colon = pattern.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return {};
    const QString kind = pattern.left(colon);
    const QString value = pattern.mid(colon + 1);

    QList<QWidget*> found;
    for (QWidget* root : searchRoots()) {
        // findChildren leaves out the root itself, so it is added in front. A dialog can be both a
        // root and a descendant of its parent window; the contains check keeps its first place.
        QList<QWidget*> candidates{root};
        candidates += root->findChildren<QWidget*>();
        for (QWidget* widget : candidates)
            if (widget->isVisible() && matches(widget, kind, value) && !found.contains(widget))
                found << widget;
    }
    // Indexes count from 0, so "#1" is the second match. One past the end gives an empty list
    // rather than some other widget.
    if (index > 0)
        return index < found.size() ? QList<QWidget*>{found[index]} : QList<QWidget*>{};
    return found;
}

// Has to follow the same macro as the constructor and readInput; parseStartOptions refuses
// --automation where this is false.
bool Driver::supported() {
#ifdef Q_OS_UNIX
    return true;
#else
    return false;
#endif
}

Driver::Driver(QObject* parent) : QObject(parent) {
#ifdef Q_OS_UNIX
    // Standard input as a socket notifier works on POSIX systems only (see supported()).
    m_notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &Driver::readInput);
#endif
}

void Driver::readInput() {
#ifdef Q_OS_UNIX
    char buffer[4096];
    // One read per activation, because a second could block the event loop on an empty pipe. Input
    // beyond 4096 bytes wakes the notifier again.
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    // 0 is the end of input and -1 a failed read; both quit. The notifier is switched off first,
    // since a closed pipe stays readable and would keep firing.
    if (n <= 0) {
        // The controlling side went away: nobody is left to drive the application.
        m_notifier->setEnabled(false);
        QCoreApplication::quit();
        return;
    }
    m_pending.append(buffer, n);
#endif
    qsizetype end;
    // Reads need not end at line ends: "pi" followed by "ng\nwh" runs "ping" and keeps "wh".
    // Decoding whole lines only also keeps a UTF-8 character split between two reads intact.
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_pending.left(end)).trimmed();
        // The line leaves the buffer before it runs: a click may open a dialog with its own event
        // loop, where readInput can be entered again and must not find the same line.
        m_pending.remove(0, end + 1);
        if (line.isEmpty())
            continue;
        // The application prints diagnostics on the same stream: answers carry a prefix of their own.
        const QByteArray answer = "driver: " + execute(line).toUtf8() + '\n';
        std::fwrite(answer.constData(), 1, static_cast<size_t>(answer.size()), stdout);
        // Output to a pipe is buffered, so without the flush the other side could wait for an
        // answer that is still in this process.
        std::fflush(stdout);
    }
}

QString Driver::execute(const QString& line) {
    const QStringList words = line.split(QLatin1Char('\t'));
    const QString& verb = words.front();
    // A missing argument reads as empty. Since readInput trims the line, an empty last argument
    // arrives as a missing one and gives the same result.
    auto arg = [&](int i) { return i < words.size() ? words[i] : QString(); };
    QString error;

    if (verb == QLatin1String("ping"))
        return QStringLiteral("ok");
    if (verb == QLatin1String("quit")) {
        // Queued, so that "ok" is written before the event loop ends.
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        return QStringLiteral("ok");
    }
    if (verb == QLatin1String("menu-item")) {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return QStringLiteral("error no open menu");
        for (QAction* action : menu->actions())
            if (withoutMnemonic(action->text()) == arg(1))
                return point(menu->mapToGlobal(menu->actionGeometry(action).center()));
        return QStringLiteral("error no menu item ") + arg(1);
    }
    if (verb == QLatin1String("focused")) {
        // The focus widget of the active window (or of the active popup), its class without the
        // namespace, object name and the name assistive technology reads.
        QWidget* focus = QApplication::activePopupWidget() ? QApplication::activePopupWidget()->focusWidget()
                                                           : QApplication::focusWidget();
        // Menu items are actions, not widgets, so an open menu itself stands for the focus and its
        // active item supplies the name below.
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
            focus = menu;
        if (!focus)
            return QStringLiteral("error no focus");
        QString name;
        if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(focus))
            name = iface->text(QAccessible::Name);
        if (auto* menu = qobject_cast<QMenu*>(focus); menu && menu->activeAction())
            name = withoutMnemonic(menu->activeAction()->text());
        // Tabs separate the three fields and a newline ends the answer, so line breaks in the name
        // become spaces.
        return QStringLiteral("ok ") + QString::fromLatin1(focus->metaObject()->className()).section(QStringLiteral("::"), -1) +
               QLatin1Char('\t') + focus->objectName() + QLatin1Char('\t') + name.replace(QLatin1Char('\n'), QLatin1Char(' '));
    }
    if (verb == QLatin1String("shot")) {
        QWidget* window = QApplication::activeWindow();
        if (!window && !QApplication::topLevelWidgets().isEmpty())
            window = QApplication::topLevelWidgets().front();
        QPixmap picture;
        // On a real display the screen shows every window where it stands, dialogs included.
        if (QGuiApplication::platformName() == QLatin1String("xcb") && QGuiApplication::primaryScreen())
            picture = QGuiApplication::primaryScreen()->grabWindow(0);
        else if (window)
            picture = window->grab();
        // The picture is null when there was neither a screen nor a window to grab; save picks the
        // image format from the file name's suffix.
        if (picture.isNull() || !picture.save(arg(1)))
            return QStringLiteral("error could not save ") + arg(1);
        return QStringLiteral("ok ") + arg(1);
    }

    if (verb == QLatin1String("resources")) {
        // Without the ":/" prefix QDir would list ordinary folders on disk.
        if (!arg(1).startsWith(QLatin1String(":/")))
            return QStringLiteral("error not a resource folder: ") + arg(1);
        const QDir folder(arg(1));
        if (!folder.exists())
            return QStringLiteral("error no resource folder ") + arg(1);
        return QStringLiteral("ok ") + folder.entryList(QDir::Files, QDir::Name).join(QLatin1Char(' '));
    }

    // Every verb below takes a selector as its first argument. A command without one has to be
    // handled above, or its argument would be looked up as a widget.
    QWidget* widget = findOne(arg(1), error);
    if (!widget)
        return QStringLiteral("error ") + error;

    if (verb == QLatin1String("where")) {
        // A check box takes clicks on its box and text only, which need not reach its centre.
        if (auto* box = qobject_cast<QCheckBox*>(widget)) {
            QStyleOptionButton option;
            // Gives the style the box's size, state and layout direction, from which it works out
            // where the indicator lies, also in right-to-left layouts.
            option.initFrom(box);
            const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
            return point(box->mapToGlobal(indicator.center()));
        }
        return point(widget->mapToGlobal(widget->rect().center()));
    }
    if (verb == QLatin1String("text"))
        return QStringLiteral("ok ") + textOf(widget).replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (verb == QLatin1String("checked")) {
        auto* button = qobject_cast<QAbstractButton*>(widget);
        return button ? QStringLiteral("ok ") + QString::number(button->isChecked() ? 1 : 0)
                      : QStringLiteral("error not a button");
    }
    if (verb == QLatin1String("click")) {
        auto* button = qobject_cast<QAbstractButton*>(widget);
        // click() does nothing on a disabled button, so without this check the answer would be a
        // misleading "ok".
        if (!button || !button->isEnabled())
            return QStringLiteral("error not an enabled button");
        // Connected slots run within this call; if one opens a modal dialog with exec(), the
        // answer comes only after it closes.
        button->click();
        return QStringLiteral("ok");
    }
    if (verb == QLatin1String("set-text")) {
        auto* edit = qobject_cast<QLineEdit*>(widget);
        if (!edit)
            return QStringLiteral("error not a line edit");
        // Replaces the whole content and emits textChanged but not textEdited; a missing text
        // clears the field.
        edit->setText(arg(2));
        return QStringLiteral("ok");
    }
    if (verb == QLatin1String("focus")) {
        // The window is activated first because a widget receives the keyboard focus only in the
        // active window.
        widget->window()->activateWindow();
        widget->setFocus(Qt::OtherFocusReason);
        return QStringLiteral("ok");
    }
    if (verb == QLatin1String("activate")) {
        // What a window manager does when the window above closes; the window keeps its own focus.
        widget->window()->activateWindow();
        return QStringLiteral("ok");
    }

    auto* view = qobject_cast<QAbstractItemView*>(widget);
    if (!view || !view->model())
        return QStringLiteral("error not an item view");
    // Counts top-level rows only; children in a tree are not included.
    if (verb == QLatin1String("rows"))
        return QStringLiteral("ok ") + QString::number(view->model()->rowCount());
    // Rows count from 0, so a model with 5 rows takes 0 to 4. Text that is not a number converts
    // to 0.
    const int row = arg(2).toInt();
    if (row < 0 || row >= view->model()->rowCount())
        return QStringLiteral("error no row ") + arg(2);
    if (verb == QLatin1String("row")) {
        const QModelIndex index = view->model()->index(row, 0);
        // Scrolling comes before measuring, as the row may lie outside the visible part.
        // visualRect is in viewport coordinates, hence the viewport's mapToGlobal.
        view->scrollTo(index);
        return point(view->viewport()->mapToGlobal(view->visualRect(index).center()));
    }
    if (verb == QLatin1String("cell")) {
        const int column = arg(3).toInt();
        if (column < 0 || column >= view->model()->columnCount())
            return QStringLiteral("error no column ") + arg(3);
        return QStringLiteral("ok ") + view->model()->index(row, column).data().toString();
    }
    return QStringLiteral("error unknown command ") + verb;
}

} // namespace quorvane::app::automation
