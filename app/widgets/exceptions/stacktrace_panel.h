#pragma once

// The stack-trace panel: the frames of a trace as a list, simplified by default (the runtime's,
// the framework's and the database driver's runs collapsed), with "Simplify stack trace" to show
// every frame. Frames in the server project's own package are links that open the file at the
// frame's line and column in Visual Studio Code.

#include "cells/cells.h"

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

class QCheckBox;
class QListView;
class QVariantAnimation;

namespace quorvane::app {

class StackFrameListModel;

// A frame's location text fitted to `width`: cut in the middle, so that the file name and the line and
// column after it stay in sight while the directories before it give way.
QString elideLocation(const QString& location, const QFontMetrics& metrics, int width);

// Paints one frame in two lines: the member in the code style, and under it the location in the
// small code style; a project frame's location is an underlined link in the palette's blue whose
// background flashes when it is clicked. Entries are divided by a line.
class StackTraceEntry : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kPadX = 8;
    static constexpr int kPadY = 6;
    static constexpr int kFadeMs = 500;

    explicit StackTraceEntry(QListView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    int rowHeight() const;
    // Where the location text of a row is drawn, in viewport coordinates.
    QRect locationRect(const QModelIndex& index) const;
    // The location text as drawn at the row's width.
    QString shownLocation(const QModelIndex& index) const;
    // The width the texts of a row are fitted to.
    int textWidth() const;
    // Sets the row's highlight to full and fades it out; a second click restarts the fade.
    void highlightLink(int row);
    qreal highlightLevel(int row) const { return m_levels.value(row, 0.0); }
    void clearHighlights();

private:
    QListView* m_view;
    QHash<int, qreal> m_levels;
    QHash<int, QPointer<QVariantAnimation>> m_animations;
};

class StackTracePanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxListHeight = 200;

    StackTracePanel(const QString& stackTrace, cells::Store& store, QWidget* parent = nullptr);

    const QString& stackTrace() const { return m_trace; }
    bool simplified() const { return m_simplified; }
    void setSimplified(bool simplified);

    QListView* list() const { return m_list; }
    QCheckBox* simplifyCheckBox() const { return m_simplify; }
    StackFrameListModel* model() const { return m_model; }
    StackTraceEntry* entries() const { return m_entry; }

    // What a click on a project frame does: flash the link, open the file in the editor and say so
    // when the editor could not be started. Other rows do nothing.
    void openFrame(int row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void updatePrefix(bool announce);
    void fitHeight();
    void showContextMenu(const QPoint& position);

    cells::Store& m_store;
    QString m_trace;
    bool m_simplified = true;
    StackFrameListModel* m_model;
    QListView* m_list;
    StackTraceEntry* m_entry;
    QCheckBox* m_simplify;
};

// "Failed to Open Visual Studio Code": shown when the editor command could not be started. Unlike
// the other dialogs, a click outside it closes it.
class OpenFailedLinkDialog : public QDialog {
    Q_OBJECT
public:
    static const QString& title();
    static const QString& message();

    explicit OpenFailedLinkDialog(QWidget* parent = nullptr);
    ~OpenFailedLinkDialog() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Shows the failure dialog over `parent` and returns at once; it deletes itself when closed.
OpenFailedLinkDialog* showOpenFailedLinkDialog(QWidget* parent);

} // namespace quorvane::app
