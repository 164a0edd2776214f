#pragma once

// The project manager: the only place where projects are added, removed and chosen. It closes through
// Select, which makes the highlighted project the application's project and remembers it. While the
// application has no project, closing its window instead offers to quit the application.

#include "app/business/project.h"

#include "cells/cells.h"

#include <QDialog>
#include <QListView>

class QMessageBox;
class QPushButton;

namespace quorvane::app {

class ProjectListModel;

// Opens the project manager over `parent`, modal, and returns at once.
void showProjectManagerDialog(QWidget* parent, cells::Store& store);

// The project directory for a directory the user chose: a path not ending in "_server" is taken as a
// package root, and its server directory (named after it with "_server") is meant.
QString serverDirectoryFor(const QString& chosenPath);

// The project list inside the dialog: Delete and Backspace ask to remove the highlighted project, the
// arrow keys move the highlight, a click highlights a row.
class ProjectListView : public QListView {
    Q_OBJECT
public:
    explicit ProjectListView(QWidget* parent = nullptr);

signals:
    void removeRequested();
    void highlightRequested(int row);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

class ProjectManagerDialog : public QDialog {
    Q_OBJECT
public:
    explicit ProjectManagerDialog(cells::Store& store, QWidget* parent = nullptr);
    ~ProjectManagerDialog() override;

    ProjectListView* list() const { return m_list; }
    ProjectListModel* model() const { return m_model; }
    QPushButton* addButton() const { return m_add; }
    QPushButton* selectButton() const { return m_select; }

    // The dialog's two list operations.
    void addProject(const QString& path);
    void removeSelectedProject();

    // The open question whether to quit, or null.
    QMessageBox* quitQuestion() const { return m_quitQuestion; }

public slots:
    // Escape does nothing: only Select closes the dialog.
    void reject() override;

signals:
    // The user chose to quit the application from the dialog (it quits right after).
    void quitRequested();

protected:
    // With a project, closing the window does nothing; without one, it asks whether to quit.
    void closeEvent(QCloseEvent* event) override;

private:
    void askToQuit();
    void pickAndAddProject();
    void select();
    void updateEnabled();

    cells::Store& m_store;
    ProjectListModel* m_model;
    ProjectListView* m_list;
    QPushButton* m_add;
    QPushButton* m_select;
    QMessageBox* m_quitQuestion = nullptr;
    bool m_closing = false;
};

// The cells of an open dialog; both are dropped when it closes, so each opening starts afresh.
extern const cells::StateProvider<ProjectPtr> selectedProjectProvider;
extern const cells::StateProvider<bool> uiEnabledProvider;

} // namespace quorvane::app
