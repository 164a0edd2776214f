#pragma once

// The page a view shows when loading its data failed: "Failed to connect" for failures of the server
// connection (a failure status from the server, or a socket error), "Some exception happened" for
// everything else. Both offer "Details", which opens the error details dialog.

#include "cells/cells.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace quorvane::app {

class ErrorPage : public QWidget {
    Q_OBJECT
public:
    ErrorPage(const cells::CaughtError& error, cells::Store& store, QWidget* parent = nullptr);

    // True when the error counts as a connection failure.
    static bool isConnectionFailure(const cells::CaughtError& error);
    // The page's title and message in one line, for a status line to announce.
    const QString& announcement() const { return m_announcement; }

private:
    QString m_announcement;
};

// An icon, a title, a message and "Details", in a 240-unit column centred horizontally and set
// slightly above the middle.
class DetailedErrorPage : public QWidget {
    Q_OBJECT
public:
    DetailedErrorPage(char16_t icon, const QString& title, const QString& message, const cells::CaughtError& error,
                      cells::Store& store, QWidget* parent = nullptr);

    QString title() const;
    QPushButton* detailsButton() const { return m_details; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColors();
    char16_t m_glyph;
    QLabel* m_icon;
    QLabel* m_title;
    QPushButton* m_details;
};

} // namespace quorvane::app
