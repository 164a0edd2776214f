/*
 * Puts a sorting and filtering proxy over the session table and checks which sessions it shows,
 * and in what order, by listing their ids. The source holds the sessions in the server's order,
 * the proxy adds the sort and the search result, and the row mappings lead from one to the other.
 * Sort and filter are independent: changing one keeps the other, and both outlast a new list in
 * the source.
 */
#include "app/business/session_search.h"
#include "app/models/session_filter_proxy_model.h"
#include "app/models/session_log_table_model.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

namespace quorvane::app {
namespace {

// A null endpoint leaves the field absent, which differs from an empty text; an absent id or
// duration is passed on as it is.
SessionLogInfo session(std::optional<std::int64_t> id, const char* endpoint, std::optional<double> duration,
                       int minute, bool error = false, bool slow = false) {
    SessionLogInfo info;
    info.sessionLogEntry.id = id;
    if (endpoint)
        info.sessionLogEntry.endpoint = endpoint;
    info.sessionLogEntry.duration = duration;
    // Only the minute varies between sessions, so it alone decides the order by time.
    info.sessionLogEntry.time = serialization::DateTime::utc(2026, 1, 1, 12, minute);
    info.sessionLogEntry.serverId = "default";
    if (error)
        info.sessionLogEntry.error = "boom";
    info.sessionLogEntry.slow = slow;
    return info;
}

// The server's order: newest first.
SessionLogList serverList() {
    auto list = std::make_shared<std::vector<SessionLogInfo>>();
    // The rows hold the awkward values for sorting: sessions 5 and 2 tie at 0.5, session 4 has no
    // duration, session 2 no endpoint, and the oldest no id. Chat starts with a capital, so a
    // case-sensitive sort would put it before archive.
    list->push_back(session(5, "orders", 0.5, 50));
    list->push_back(session(4, "Chat", std::nullopt, 40, true));
    list->push_back(session(3, "billing", 2.0, 30, false, true));
    list->push_back(session(2, nullptr, 0.5, 20));
    list->push_back(session(std::nullopt, "archive", 0.1, 10));
    return list;
}

std::vector<std::optional<std::int64_t>> ids(const SessionFilterProxyModel& proxy) {
    std::vector<std::optional<std::int64_t>> out;
    // Goes from the proxy row to the source row and reads the id there, so a wrong mapping shows
    // up as a wrong id.
    for (int row = 0; row < proxy.rowCount(); ++row)
        out.push_back(proxy.sessionModel()->rowAt(proxy.sourceRow(row)).sessionLogEntry.id);
    return out;
}

TEST(SessionFilterProxyModel, SortsEachColumnStablyWithAbsentValuesFirst) {
    SessionLogTableModel source;
    SessionFilterProxyModel proxy(&source);
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    source.setSessions(serverList());
    using Ids = std::vector<std::optional<std::int64_t>>;
    const auto none = std::optional<std::int64_t>();
    struct Case {
        const char* name;
        int column;
        Qt::SortOrder order;
        Ids expected;
    };
    const std::vector<Case> cases = {
        {"server order", -1, Qt::AscendingOrder, {5, 4, 3, 2, none}},
        {"id, absent first", SessionLogTableModel::sessionId, Qt::AscendingOrder, {none, 2, 3, 4, 5}},
        {"endpoint ignores case, absent first", SessionLogTableModel::endpoint, Qt::AscendingOrder, {2, none, 3, 4, 5}},
        {"duration: equal values keep the server's order", SessionLogTableModel::duration, Qt::AscendingOrder,
         {4, none, 5, 2, 3}},
        {"duration descending: still stable", SessionLogTableModel::duration, Qt::DescendingOrder, {3, 5, 2, none, 4}},
        {"time", SessionLogTableModel::time, Qt::AscendingOrder, {none, 2, 3, 4, 5}},
        {"status: errors weigh most, then slow", SessionLogTableModel::indicator, Qt::DescendingOrder,
         {4, 3, 5, 2, none}},
    };
    for (const auto& c : cases) {
        // The same proxy is sorted again for each case, so ties must fall back to the server's
        // order and not to what the previous case left. Sessions 5 and 2 show this: 5 comes before
        // 2 both ascending and descending, so descending is not simply the reverse.
        proxy.sort(c.column, c.order);
        EXPECT_EQ(ids(proxy), c.expected) << c.name;
    }

    // A header click cycles ascending, descending, server order.
    proxy.sort(-1);
    proxy.cycleSort(SessionLogTableModel::sessionId);
    EXPECT_EQ(proxy.sortOrder(), Qt::AscendingOrder);
    proxy.cycleSort(SessionLogTableModel::sessionId);
    EXPECT_EQ(proxy.sortOrder(), Qt::DescendingOrder);
    proxy.cycleSort(SessionLogTableModel::sessionId);
    EXPECT_EQ(proxy.sortColumn(), -1);
    EXPECT_EQ(ids(proxy), (Ids{5, 4, 3, 2, none}));
}

TEST(SessionFilterProxyModel, KeepsWhatTheSearchMatchesUnderAnySortAndAfterAReload) {
    SessionLogTableModel source;
    SessionFilterProxyModel proxy(&source);
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const SessionLogList list = serverList();
    source.setSessions(list);
    // Built from the very list that the source shows, so the matches can be tied to its rows.
    const SessionSearchIndex index(list);
    using Ids = std::vector<std::optional<std::int64_t>>;

    // A capital R finds the lower-case letter in orders and archive, so the search ignores case.
    proxy.setSearchResult(searchSessions(index, QStringLiteral("R")));
    EXPECT_EQ(ids(proxy), (Ids{5, std::nullopt})); // orders, archive
    proxy.sort(SessionLogTableModel::endpoint);
    EXPECT_EQ(ids(proxy), (Ids{std::nullopt, 5}));
    EXPECT_EQ(proxy.rowOfSource(1), -1); // Chat is filtered out
    // Source row 0 is orders, which the sort by endpoint places after archive.
    EXPECT_EQ(proxy.rowOfSource(0), 1);

    // A newer list before its index is ready: the same sessions by id; the id-less one cannot be told.
    auto reloaded = std::make_shared<std::vector<SessionLogInfo>>(*list);
    // Inserting at the front shifts each old session down by one, so matches kept by row number
    // would now point at the wrong sessions. Session 6 also contains the letter, but the old
    // result does not know it, so it stays hidden.
    reloaded->insert(reloaded->begin(), session(6, "orders", 0.2, 55));
    source.setSessions(reloaded);
    EXPECT_EQ(ids(proxy), (Ids{5}));

    // A null result lifts the filter: the five old sessions and the new one are back.
    proxy.setSearchResult(nullptr);
    EXPECT_EQ(proxy.rowCount(), 6);
}

} // namespace
} // namespace quorvane::app
