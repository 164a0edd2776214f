/*
 * Takes one project list model through a single scenario: its rows mirror the list that was set,
 * and the highlight belongs to a project object, not to a row number or to equal contents. Each
 * step starts from the state the step before left, so the order of calls matters. A model tester
 * in fatal mode watches throughout and aborts the run when an index or signal breaks the
 * item-model contract.
 */
#include "app/models/project_list_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace quorvane::app {
namespace {

// Allocates a new object on each call, so equal arguments give equal projects behind different
// pointers.
ProjectPtr project(const QString& name, const QString& path) {
    return std::make_shared<const Project>(Project{path, name, {QStringLiteral("development")}});
}

QList<bool> highlights(const ProjectListModel& model) {
    QList<bool> result;
    for (int row = 0; row < model.rowCount(); ++row)
        result << model.index(row).data(ProjectListModel::HighlightedRole).toBool();
    return result;
}

TEST(ProjectListModelTest, RowsFollowTheListAndOneProjectIsHighlightedByIdentity) {
    ProjectListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.highlightedRow(), -1);

    // The same directory listed twice: two rows alike, two distinct projects.
    const ProjectPtr a = project(QStringLiteral("a"), QStringLiteral("/p/a_server"));
    const ProjectPtr a2 = project(QStringLiteral("a"), QStringLiteral("/p/a_server"));
    const ProjectPtr b = project(QStringLiteral("b"), QStringLiteral("/p/b_server"));
    model.setProjects({a, a2, b});
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.index(0).data().toString(), "a");
    EXPECT_EQ(model.index(2).data(ProjectListModel::PathRole).toString(), "/p/b_server");
    EXPECT_EQ(model.index(2).data(Qt::ToolTipRole).toString(), "/p/b_server");
    EXPECT_EQ(highlights(model), (QList<bool>{false, false, false}));

    // Connected after setProjects, so it counts just the changes that the highlight causes.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setHighlighted(a2);
    EXPECT_EQ(highlights(model), (QList<bool>{false, true, false}));
    // Nothing was highlighted before, so there is no old row to refresh and one signal is enough.
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);

    // Moving the highlight tells both rows.
    changed.clear();
    model.setHighlighted(b);
    EXPECT_EQ(highlights(model), (QList<bool>{false, false, true}));
    EXPECT_EQ(changed.size(), 2);

    // The highlighted project leaves the list: no row is highlighted.
    model.setProjects({a, a2});
    EXPECT_EQ(model.highlightedRow(), -1);
    EXPECT_EQ(highlights(model), (QList<bool>{false, false}));

    model.setHighlighted(nullptr);
    model.setProjects({});
    EXPECT_EQ(model.rowCount(), 0);
    // Row 0 is past the end of an empty list, which gives null.
    EXPECT_EQ(model.projectAt(0), nullptr);
}

} // namespace
} // namespace quorvane::app
