#pragma once

// The project bar along the bottom of the main window: the run mode, "Manage Projects", the
// project's name and "Sign out".

#include "cells/cells.h"

#include <QComboBox>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;

namespace quorvane::app {

// A drop-down whose shown value is cut with an ellipsis and whose arrow is a small "expand" icon.
class RunModeComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit RunModeComboBox(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class ProjectSelector : public QWidget {
    Q_OBJECT
public:
    explicit ProjectSelector(cells::Store& store, QWidget* parent = nullptr);

    QComboBox* runModes() const { return m_runModes; }
    QPushButton* manageProjectsButton() const { return m_manage; }
    QToolButton* signOutButton() const { return m_signOut; }
    QLabel* projectName() const { return m_name; }
    // The notice of the last sign-out that failed, while it is open; null otherwise.
    QMessageBox* signOutFailureNotice() const { return m_signOutFailure; }
    // Tells, without blocking the window, that signing out failed and why; the session is kept.
    void showSignOutFailure(const QString& error);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuild();

    cells::Store& m_store;
    RunModeComboBox* m_runModes;
    QPushButton* m_manage;
    QLabel* m_name;
    QToolButton* m_signOut;
    QPointer<QMessageBox> m_signOutFailure;
};

} // namespace quorvane::app
