/*
 * Feeds small sessions to a query list model and checks what the model stacked on it reports about
 * queries of the same shape, that is, queries that differ only in their values, letter case or
 * spacing. The query list holds the session; the repeated-query model reads it as its source and
 * shows either one row per query or, when grouped, one row per shape. The grouping switch survives
 * a change of session, so the later steps depend on the mode set earlier. Counts, durations and
 * success are read through roles, as a view would read them.
 */
#include "app/models/log_entry_list_model.h"
#include "app/models/repeated_query_model.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

namespace quorvane::app {
namespace {

SessionLogInfoPtr sessionWith(const std::vector<std::pair<const char*, double>>& queries) {
    auto info = std::make_shared<SessionLogInfo>();
    for (const auto& [sql, duration] : queries) {
        QueryLogEntry q;
        q.query = sql;
        q.duration = duration;
        // Read before the push, so the first query gets order 0 and the order equals the row in
        // the ungrouped list.
        q.order = static_cast<std::int64_t>(info->queries.size());
        info->queries.push_back(q);
    }
    return info;
}

// The values of one role down the list.
template <class T>
std::vector<T> column(const QAbstractItemModel& model, int role) {
    std::vector<T> out;
    for (int row = 0; row < model.rowCount(); ++row)
        out.push_back(model.index(row, 0).data(role).value<T>());
    return out;
}

TEST(RepeatedQueryModel, FlagsRepeatedShapesAndGroupsThem) {
    QueryLogListModel queries;
    RepeatedQueryModel model;
    model.setSourceModel(&queries);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

    // Three shapes: the select on item at rows 0, 2 and 3, the select on cart at rows 1 and 4, and
    // a single delete. Row 2 differs from row 0 in case and spacing as well as in its value, and
    // still belongs to the same shape.
    auto session = sessionWith({{"SELECT * FROM item WHERE id = 1", 0.001},
                                {"SELECT * FROM cart WHERE id = 'a'", 0.002},
                                {"select * from item where id=2", 0.003},
                                {"SELECT * FROM item WHERE id = 3", 0.004},
                                {"SELECT * FROM cart WHERE id = 'b'", 0.005},
                                {"DELETE FROM cart", 0.006}});
    // Casting away const is defined here because sessionWith created the object as non-const. The
    // error has to be set before setSession, so that the models see it when they read the session.
    auto failed = std::const_pointer_cast<SessionLogInfo>(session);
    failed->queries[3].error = "timeout";
    queries.setSession(session);

    // Only the shape that occurs three times is flagged; the list keeps every query.
    EXPECT_EQ(model.rowCount(), 6);
    // The cart select occurs twice, which is below the threshold, so its rows report 0 here and
    // not 2.
    EXPECT_EQ(column<int>(model, RepeatedQueryModel::CountRole), (std::vector<int>{3, 0, 3, 3, 0, 0}));
    EXPECT_EQ(column<bool>(model, RepeatedQueryModel::RepeatedRole),
              (std::vector<bool>{true, false, true, true, false, false}));
    // A repeated shape needs three queries, a shared one needs two: item counts as both, cart as
    // shared.
    EXPECT_EQ(model.repeatedShapes(), 1);
    EXPECT_EQ(model.sharedShapes(), 2);
    EXPECT_DOUBLE_EQ(model.index(2, 0).data(QueryLogListModel::DurationRole).toDouble(), 0.003);
    EXPECT_EQ(model.index(0, 0).data(Qt::ToolTipRole).toString(),
              "3 queries of this session differ from this one only in their values");
    EXPECT_FALSE(model.index(1, 0).data(Qt::ToolTipRole).isValid());

    // Grouped: one row per shape, in order of first use, with the first query's text, the summed
    // duration and success only when every query of the group succeeded.
    model.setGrouped(true);
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.index(0, 0).data().toString(), "SELECT * FROM item WHERE id = 1");
    EXPECT_EQ(model.index(1, 0).data().toString(), "SELECT * FROM cart WHERE id = 'a'");
    EXPECT_EQ(model.index(2, 0).data().toString(), "DELETE FROM cart");
    // A group of two now shows its real count of 2, yet is still not flagged as repeated; a query
    // on its own stays at 0.
    EXPECT_EQ(column<int>(model, RepeatedQueryModel::CountRole), (std::vector<int>{3, 2, 0}));
    EXPECT_EQ(column<bool>(model, RepeatedQueryModel::RepeatedRole), (std::vector<bool>{true, false, false}));
    // Item adds up 0.001 + 0.003 + 0.004 and cart 0.002 + 0.005. The tolerance absorbs the
    // rounding of the sums.
    EXPECT_NEAR(model.index(0, 0).data(QueryLogListModel::DurationRole).toDouble(), 0.008, 1e-12);
    EXPECT_NEAR(model.index(1, 0).data(QueryLogListModel::DurationRole).toDouble(), 0.007, 1e-12);
    // The error on row 3 makes the whole item group unsuccessful, although its other two queries
    // succeeded.
    EXPECT_EQ(column<bool>(model, QueryLogListModel::SuccessRole), (std::vector<bool>{false, true, true}));
    // A group maps back to the row of its first query; the delete is the last of the six, at row
    // 5.
    EXPECT_EQ(model.sourceRow(model.index(2, 0)), 5);

    // Another session while grouped is grouped afresh.
    queries.setSession(sessionWith({{"SELECT 1", 0}, {"SELECT 2", 0}, {"SELECT 3", 0}, {"SELECT 4", 0}}));
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.index(0, 0).data(RepeatedQueryModel::CountRole).toInt(), 4);

    model.setGrouped(false);
    // Ungrouping brings back one row per query, each with the count of its whole shape.
    EXPECT_EQ(column<int>(model, RepeatedQueryModel::CountRole), (std::vector<int>{4, 4, 4, 4}));

    // The very same text again counts with its shape, however often and wherever it recurs.
    queries.setSession(sessionWith({{"SELECT * FROM t WHERE a = 1", 0},
                                    {"SELECT 1", 0},
                                    {"SELECT * FROM t WHERE a = 1", 0},
                                    {"SELECT * FROM t WHERE a = 2", 0},
                                    {"SELECT * FROM t WHERE a = 1", 0}}));
    // Rows 0, 2 and 4 are the same text and row 3 differs in its value, which makes 4 in all; the
    // lone select at row 1 stays at 0.
    EXPECT_EQ(column<int>(model, RepeatedQueryModel::CountRole), (std::vector<int>{4, 0, 4, 4, 4}));
    EXPECT_EQ(model.sharedShapes(), 1);
    queries.setSession(nullptr);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.repeatedShapes(), 0);
}

} // namespace
} // namespace quorvane::app
