/*
 * Sets a stack trace as text on a list model and checks the rows made from it: a title and
 * location per line, and a file, line and column once a package prefix is known. The prefix
 * decides which frames become links and can be changed without setting the trace again. The steps
 * share one model, so the prefix set midway still applies to the later traces.
 */
#include "app/models/stack_frame_list_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace quorvane::app {
namespace {

// Frames 0 and 3 belong to the shop package and the two between them to another one. Frame 3 has a
// line but no column, and the last line is no frame at all.
const QString kTrace = QStringLiteral("#0      CartService.add (package:shop/src/cart.dart:12:3)\n"
                                      "#1      Database.find (package:quorvane/src/database/database.dart:64:12)\n"
                                      "#2      Server.handle (package:quorvane/src/server/server.dart:412:19)\n"
                                      "#3      CartEndpoint.add (package:shop/src/endpoints/cart_endpoint.dart:30)\n"
                                      "not a frame\n");

TEST(StackFrameListModel, ServesFramesLinksAndFilesAcrossResetsAndPrefixChanges) {
    StackFrameListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.rowCount(), 0);

    model.setTrace(kTrace, false);
    ASSERT_EQ(model.rowCount(), 5);
    EXPECT_EQ(model.columnCount(), 1);
    // Builds a new index on each call, so no index from before a reset is used after it.
    const auto at = [&](int row, int role) { return model.index(row, 0).data(role); };
    EXPECT_EQ(at(0, Qt::DisplayRole).toString(), QStringLiteral("CartService.add"));
    EXPECT_EQ(at(0, StackFrameListModel::LocationRole).toString(), QStringLiteral("package:shop/src/cart.dart 12:3"));
    // The location is already parsed, but without a prefix no frame counts as part of the project.
    EXPECT_FALSE(at(0, StackFrameListModel::IsLinkRole).toBool());
    EXPECT_FALSE(at(0, StackFrameListModel::FileRole).isValid());
    EXPECT_TRUE(at(4, StackFrameListModel::UnparsedRole).toBool());
    EXPECT_EQ(at(4, StackFrameListModel::LocationRole).toString(), QStringLiteral("unparsed"));

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setPrefix(QStringLiteral("package:shop/"));
    EXPECT_EQ(changed.count(), 1);
    model.setPrefix(QStringLiteral("package:shop/"));
    // Setting the same prefix again changes nothing and sends no signal, so the count stays at 1.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(at(0, StackFrameListModel::IsLinkRole).toBool());
    // The prefix is replaced by the lib directory, where a Dart package keeps its sources.
    EXPECT_EQ(at(0, StackFrameListModel::FileRole).toString(), QStringLiteral("lib/src/cart.dart"));
    EXPECT_EQ(at(0, StackFrameListModel::LineRole).toInt(), 12);
    EXPECT_EQ(at(0, StackFrameListModel::ColumnRole).toInt(), 3);
    EXPECT_EQ(at(3, StackFrameListModel::LineRole).toInt(), 30);
    // A missing column is an invalid value, not 0, so it can be told from a real position.
    EXPECT_FALSE(at(3, StackFrameListModel::ColumnRole).isValid());
    EXPECT_FALSE(at(1, StackFrameListModel::IsLinkRole).toBool());

    model.setTrace(kTrace, true);
    // The same text gives one row fewer when the flag is set.
    EXPECT_EQ(model.rowCount(), 4);
    model.setTrace(QString(), true);
    EXPECT_EQ(model.rowCount(), 0);
}

} // namespace
} // namespace quorvane::app
