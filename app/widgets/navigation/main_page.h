#pragma once

// The body of the home view: without a connected project only the notice "No project configured"
// (with a way to open the project manager); otherwise the navigation rail, the current page and the
// project bar. A project that failed to connect and was removed is named in a notice at the top.

#include "app/business/app_state.h"

#include "cells/cells.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace quorvane::app {

class NavigationRail;
class ProjectSelector;

class MainPage : public QWidget {
    Q_OBJECT
public:
    explicit MainPage(cells::Store& store, QWidget* parent = nullptr);

    bool showsNoProjectNotice() const;
    NavigationRail* rail() const { return m_rail; }
    ProjectSelector* projectSelector() const { return m_selector; }
    // The page widget now shown (null while no project is connected).
    QWidget* currentPage() const { return m_page; }
    // The notice about a removed project; hidden when there is none.
    QWidget* failureNotice() const { return m_notice; }
    QString failureNoticeText() const;
    QPushButton* noticeManageProjectsButton() const { return m_noticeManage; }

    // The widgets Tab visits, in reading order: the notice, the rail (its selected tab), the page,
    // then the project bar; within each, in the order they were made.
    QList<QWidget*> tabStops() const;

protected:
    bool focusNextPrevChild(bool next) override;

private:
    void updateConnection();
    void updatePage();
    // Takes the current page away; it is deleted later.
    void dropPage();
    void updateFailureNotice();

    cells::Store& m_store;
    QWidget* m_notice;
    QLabel* m_noticeText;
    QStackedWidget* m_stack;
    QWidget* m_noProject;
    QPushButton* m_noticeManage;
    QWidget* m_connected;
    NavigationRail* m_rail;
    QWidget* m_pageArea;
    QPointer<QWidget> m_page;
    MainNavigation m_pageKind = MainNavigation::sessions;
    ProjectSelector* m_selector;
};

} // namespace quorvane::app
