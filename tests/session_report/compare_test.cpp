/*
 * Checks two things: how two lists of texts are aligned, and what compareSessions reports for two
 * session logs. The session tests start from one fixed baseline session, change a copy in a single
 * respect, and then read the resulting flags, rows, notes and summary, so a difference can be
 * traced to that change. The alignment tests run their results through a shared checker that tests
 * the structure and counts the pairs, which lets the expected numbers stay independent of which
 * equal items were paired. The last test pins the whole text report and parts of the JSON.
 */
#include "session_report/compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace quorvane::session_report {
namespace {

using namespace service_client;
using serialization::DateTime;

// Every item of both sides exactly once, both sides ascending, pairs only of equal texts; returns
// the number of pairs.
std::size_t checkAlignment(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b,
                           const std::vector<AlignedPair>& aligned) {
    // nextA and nextB hold the index that must come next on each side, so a skipped, repeated or
    // misplaced item fails at once. For "abc" and "axc", an alignment of (0,0), (1,-), (-,1),
    // (2,2) ends with both at 3 and two pairs.
    std::size_t nextA = 0, nextB = 0, pairs = 0;
    for (const auto& [i, j] : aligned) {
        EXPECT_TRUE(i || j);
        if (i) {
            EXPECT_EQ(*i, nextA);
            // Continues from the index found instead of counting up by one, so that a single gap
            // is reported once and not again for every later item.
            nextA = *i + 1;
        }
        if (j) {
            EXPECT_EQ(*j, nextB);
            nextB = *j + 1;
        }
        if (i && j) {
            EXPECT_EQ(a[*i], b[*j]);
            ++pairs;
        }
    }
    // Catches an alignment that stops early: the checks in the loop see only the items present, so
    // a missing tail shows up only here.
    EXPECT_EQ(nextA, a.size());
    EXPECT_EQ(nextB, b.size());
    return pairs;
}

// Cuts the text into views of one character each. They point into the caller's characters, so the
// text must outlive the result; the cases below pass string literals.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    for (std::size_t k = 0; k < text.size(); ++k)
        out.push_back(text.substr(k, 1));
    return out;
}

TEST(AlignTexts, KeepsTheLongestCommonRunInOrder) {
    struct Case {
        const char* first;
        const char* second;
        std::size_t pairs; // the longest common subsequence
    };
    // The counts can be checked by hand: "abab" and "baba" share "aba", "abcabba" and "cbabac"
    // share "baba", and in "fedcba" any two letters of "abcdef" stand in the opposite order, which
    // leaves one pair.
    const Case cases[] = {
        {"", "", 0},          {"abc", "", 0},       {"", "abc", 0},        {"abc", "abc", 3},
        {"abc", "abxc", 3},   {"abxc", "abc", 3},   {"abc", "axc", 2},     {"abcdef", "fedcba", 1},
        {"aaaa", "aa", 2},    {"abab", "baba", 3},  {"xabcx", "abc", 3},   {"abcabba", "cbabac", 4},
    };
    for (const auto& c : cases) {
        const auto a = words(c.first), b = words(c.second);
        // Compares the number of pairs and not the pairs themselves, because several alignments
        // can be equally long: in "aaaa" against "aa" any two of the four may be matched.
        EXPECT_EQ(checkAlignment(a, b, alignTexts(a, b)), c.pairs) << c.first << " / " << c.second;
    }
}

TEST(AlignTexts, LargeSequencesThatDifferALotStillAlignOnTheirUniqueTexts) {
    // 5,000 texts each, every other one different: too many edits for the exact search.
    std::vector<std::string> textsA, textsB;
    // Even k gives the same text on both sides and odd k gives texts such as "a1" and "b1" that
    // have no partner. That leaves 2500 shared texts, each occurring once per side.
    for (int k = 0; k < 5000; ++k) {
        textsA.push_back(k % 2 ? "a" + std::to_string(k) : "same " + std::to_string(k));
        textsB.push_back(k % 2 ? "b" + std::to_string(k) : "same " + std::to_string(k));
    }
    // The views refer to the strings in textsA and textsB, so those vectors must stay unchanged
    // from here on. The rotation below reorders only the views.
    std::vector<std::string_view> a(textsA.begin(), textsA.end()), b(textsB.begin(), textsB.end());
    EXPECT_EQ(checkAlignment(a, b, alignTexts(a, b)), 2500u);

    // A block moved from the front to the back: the rest still pairs.
    std::rotate(b.begin(), b.begin() + 100, b.end());
    // The 100 texts moved to the back include 50 shared ones, so 2450 shared texts keep their
    // order. The bound of 2400 is lower because this size need not give the longest possible
    // alignment.
    EXPECT_GE(checkAlignment(a, b, alignTexts(a, b)), 2400u);
}

// --- Sessions ---

QueryLogEntry query(std::string sql, double duration, std::optional<std::string> error = {}) {
    QueryLogEntry q;
    q.serverId = "default";
    q.query = std::move(sql);
    q.duration = duration;
    q.error = std::move(error);
    return q;
}

LogEntry log(std::string message, LogLevel level = LogLevel::info) {
    LogEntry e;
    e.serverId = "default";
    e.logLevel = level;
    e.message = std::move(message);
    return e;
}

// Builds the baseline: two queries of different shapes and two log entries, without errors. Two
// calls with the default arguments differ in the id alone, so whatever else a comparison reports
// comes from the test's own changes. Several tests rely on the positions, such as queries[0] being
// the "order" query.
SessionLogInfo session(std::int64_t id, const char* endpoint = "orders", const char* method = "getOrder") {
    SessionLogInfo info;
    auto& e = info.sessionLogEntry;
    e.id = id;
    e.serverId = "default";
    e.time = DateTime::parse("2026-03-05T07:00:00Z");
    e.touched = e.time;
    e.endpoint = endpoint;
    e.method = method;
    e.duration = 0.1;
    info.queries = {query("SELECT * FROM \"order\" WHERE id = 7", 0.010),
                    query("SELECT * FROM customer WHERE id = 3", 0.004)};
    info.logs = {log("Loading order"), log("Order loaded")};
    return info;
}

// Finds a row by its shape as displayed, with exact case, and returns null if there is none. The
// pointer leads into c.queries, so callers keep the comparison in a named variable while they use
// it.
const ShapeComparison* shape(const SessionComparison& c, std::string_view text) {
    for (const auto& q : c.queries)
        if (q.shape == text)
            return &q;
    return nullptr;
}

TEST(CompareSessions, IdenticalSessionsShowNoDifference) {
    const SessionLogInfo a = session(1);
    SessionLogInfo b = session(2);
    b.sessionLogEntry.time = DateTime::parse("2026-03-05T08:00:00Z"); // identity and time do not count
    const SessionComparison c = compareSessions(a, b);
    EXPECT_FALSE(c.differs());
    EXPECT_EQ(c.summary(), "No differences.");
    EXPECT_TRUE(c.sameCall);
    EXPECT_TRUE(c.notes.empty());
    ASSERT_EQ(c.queries.size(), 2u);
    EXPECT_EQ(c.queries[0].shape, "SELECT * FROM \"order\" WHERE id = ?");
    EXPECT_EQ(c.queries[0].firstCount, 1);
    EXPECT_EQ(c.queries[0].secondCount, 1);
    ASSERT_EQ(c.logs.size(), 2u);
    // These are zero-based positions in each session's own log list: "Order loaded" is entry 1 on
    // both sides.
    EXPECT_EQ(c.logs[1].first, 1);
    EXPECT_EQ(c.logs[1].second, 1);
    EXPECT_TRUE(c.errors.empty());

    // Two empty sessions too.
    SessionLogInfo emptyA = session(1), emptyB = session(2);
    emptyA.queries.clear();
    emptyA.logs.clear();
    emptyB.queries.clear();
    emptyB.logs.clear();
    EXPECT_FALSE(compareSessions(emptyA, emptyB).differs());
}

TEST(CompareSessions, AnNPlusOnePatternShowsTheRepeatedShape) {
    const SessionLogInfo without = session(1);
    SessionLogInfo with = session(2);
    // The five statements differ only in the number, so they fall into one shape with a count of 5
    // and a summed duration of 5 x 2 ms = 10 ms.
    for (int k = 0; k < 5; ++k)
        with.queries.push_back(query("SELECT * FROM item WHERE order_id = " + std::to_string(k), 0.002));

    const SessionComparison c = compareSessions(without, with);
    EXPECT_TRUE(c.differs());
    const ShapeComparison* items = shape(c, "SELECT * FROM item WHERE order_id = ?");
    ASSERT_NE(items, nullptr);
    EXPECT_TRUE(items->added);
    EXPECT_TRUE(items->repeated);
    EXPECT_EQ(items->firstCount, 0);
    EXPECT_EQ(items->secondCount, 5);
    EXPECT_NEAR(items->secondDuration, 0.010, 1e-12);
    // The leading number counts rows and the parentheses count flags. One row that is both new and
    // repeated is still one differing shape, so the flag counts may add up to more than the total.
    EXPECT_EQ(c.summary(), "1 query shape differs (1 new, 1 repeated).");
    // The other shapes are unchanged.
    EXPECT_FALSE(shape(c, "SELECT * FROM customer WHERE id = ?")->differs());

    // The other way round, the shape is gone, and still repeated in one session only.
    const SessionComparison back = compareSessions(with, without);
    const ShapeComparison* gone = shape(back, "SELECT * FROM item WHERE order_id = ?");
    ASSERT_NE(gone, nullptr);
    EXPECT_TRUE(gone->removed);
    EXPECT_TRUE(gone->repeated);

    // Repeated on both sides, a different number of times: the count changed, not "repeated".
    SessionLogInfo more = with;
    more.queries.push_back(query("SELECT * FROM item WHERE order_id = 99", 0.002));
    const SessionComparison grown = compareSessions(with, more);
    const ShapeComparison* both = shape(grown, "SELECT * FROM item WHERE order_id = ?");
    EXPECT_FALSE(both->repeated);
    EXPECT_TRUE(both->countChanged);
}

TEST(CompareSessions, ShapesAreShownAsTheQueriesWereWrittenAndMatchedWithoutCase) {
    SessionLogInfo a = session(1), b = session(2);
    a.queries = {query("SELECT COUNT(*) FROM orders WHERE user_id = 4", 0.002)};
    b.queries = {query("select count(*) from orders where user_id = 5", 0.002),
                 query("SELECT Max(total) FROM orders", 0.001)};
    const SessionComparison c = compareSessions(a, b);
    ASSERT_EQ(c.queries.size(), 2u);
    // The two spellings of the count query share a row, shown as the first session wrote it. A
    // shape that occurs in the second session alone keeps that session's spelling, as "Max(total)"
    // does below.
    EXPECT_EQ(c.queries[0].shape, "SELECT COUNT(*) FROM orders WHERE user_id = ?");
    EXPECT_EQ(c.queries[0].firstCount, 1);
    EXPECT_EQ(c.queries[0].secondCount, 1);
    EXPECT_EQ(c.queries[1].shape, "SELECT Max(total) FROM orders");
    EXPECT_TRUE(c.queries[1].added);
    EXPECT_NE(comparisonText(c).find("SELECT COUNT(*) FROM orders WHERE user_id = ?"), std::string::npos);
}

TEST(CompareSessions, FlagsShapesWhoseQueriesGotSlowerOrFasterByTheRatio) {
    struct Case {
        double before;
        double after;
        bool slower;
        bool faster;
    };
    // The cases cover both conditions: 10 ms to 14 ms is a real change but just 1.4 times, while
    // 0.1 ms to 0.3 ms is three times but only 0.2 ms. Neither may set a flag.
    const Case cases[] = {
        {0.010, 0.030, true, false},   // 3x slower
        {0.010, 0.014, false, false},  // within the ratio
        {0.030, 0.010, false, true},   // 3x faster
        {0.0001, 0.0003, false, false}, // 3x, but by less than a millisecond
    };
    for (const auto& c : cases) {
        SessionLogInfo a = session(1), b = session(2);
        a.queries[0].duration = c.before;
        b.queries[0].duration = c.after;
        const SessionComparison cmp = compareSessions(a, b);
        const ShapeComparison& row = cmp.queries[0];
        EXPECT_EQ(row.slower, c.slower) << c.before << " -> " << c.after;
        EXPECT_EQ(row.faster, c.faster) << c.before << " -> " << c.after;
        // The other query, the logs and the session duration are equal, so the overall result has
        // to follow this one row.
        EXPECT_EQ(cmp.differs(), c.slower || c.faster);
    }

    // The mean per query counts, not the total: twice as many queries of the same speed are not slower.
    SessionLogInfo a = session(1), b = session(2);
    b.queries.push_back(query("SELECT * FROM \"order\" WHERE id = 8", 0.010));
    const SessionComparison doubled = compareSessions(a, b);
    // Two queries of 10 ms give a total of 20 ms but still a mean of 10 ms, so the count is
    // flagged and the speed is not.
    const ShapeComparison& row = doubled.queries[0];
    EXPECT_FALSE(row.slower);
    EXPECT_TRUE(row.countChanged);
    EXPECT_NEAR(row.secondDuration, 0.020, 1e-12);

    // The whole session by its duration; a ratio of one's own choosing.
    b = session(2);
    b.sessionLogEntry.duration = 0.25;
    // 0.25 s against 0.10 s is 2.5 times: over the default ratio, but under the ratio of 3 passed
    // on the next line.
    EXPECT_TRUE(compareSessions(a, b).slower);
    EXPECT_FALSE(compareSessions(a, b, CompareOptions{.slowerRatio = 3}).slower);
}

TEST(CompareSessions, SessionsOfDifferentEndpointsStillCompareWithANote) {
    const SessionLogInfo a = session(1);
    SessionLogInfo b = session(2, "inventory", "addItem");
    const SessionComparison c = compareSessions(a, b);
    // Different calls add a note but leave the rows alone: the queries are the same on both sides,
    // so their shapes must still match without a difference.
    EXPECT_FALSE(c.sameCall);
    ASSERT_EQ(c.notes.size(), 1u);
    EXPECT_EQ(c.notes[0],
              "The sessions are of different calls (orders.getOrder and inventory.addItem): differences are to be "
              "expected.");
    EXPECT_EQ(c.queries.size(), 2u);
    EXPECT_FALSE(c.queries[0].differs());

    b.sessionLogEntry.endpoint.reset();
    b.sessionLogEntry.method.reset();
    // With neither endpoint nor method set, the note says "no call". at() throws on an empty list,
    // so a missing note fails the test instead of reading past the end.
    EXPECT_EQ(compareSessions(a, b).notes.at(0),
              "The sessions are of different calls (orders.getOrder and no call): differences are to be expected.");
}

TEST(CompareSessions, AlignsLogEntriesByMessageAndErrorsSideBySide) {
    SessionLogInfo a = session(1), b = session(2);
    // "Cache miss" has no partner and "Order loaded" keeps its message but changes its level. The
    // expected rows are therefore (0,0), (-,1) and (1,2): the level plays no part in the matching,
    // only in whether a row differs.
    b.logs = {log("Loading order"), log("Cache miss", LogLevel::warning), log("Order loaded", LogLevel::error)};
    a.sessionLogEntry.error = "StateError: gone";
    b.sessionLogEntry.error = "StateError: gone";
    b.queries[1].error = "relation \"customer\" does not exist";
    const SessionComparison c = compareSessions(a, b);

    ASSERT_EQ(c.logs.size(), 3u);
    EXPECT_EQ(c.logs[0].first, 0);
    EXPECT_EQ(c.logs[0].second, 0);
    EXPECT_FALSE(c.logs[0].differs());
    EXPECT_EQ(c.logs[1].first, std::nullopt);
    EXPECT_EQ(c.logs[1].second, 1);
    EXPECT_EQ(c.logs[1].message, "Cache miss");
    EXPECT_EQ(c.logs[2].first, 1);
    EXPECT_EQ(c.logs[2].second, 2);
    EXPECT_TRUE(c.logs[2].differs()); // its level changed
    EXPECT_EQ(c.logs[2].firstLevel, LogLevel::info);
    EXPECT_EQ(c.logs[2].secondLevel, LogLevel::error);

    // The equal session errors share one row that does not differ. The failed query stands alone
    // on the second side, and its source is numbered from one: queries[1] is "Query 2".
    ASSERT_EQ(c.errors.size(), 2u);
    EXPECT_EQ(c.errors[0].first->source, "Session");
    EXPECT_EQ(c.errors[0].second->error, "StateError: gone");
    EXPECT_FALSE(c.errors[0].differs());
    EXPECT_FALSE(c.errors[1].first);
    EXPECT_EQ(c.errors[1].second->source, "Query 2");
    EXPECT_TRUE(c.statusChanged == false); // both failed
    // Counts the added entry and the changed level, but not the aligned equal entry or the equal
    // session errors.
    EXPECT_EQ(c.summary(), "2 log entries differ, 1 error differs.");
}

TEST(CompareSessions, TheOlderSessionGoesFirstWhicheverWasPickedFirst) {
    struct Case {
        const char* what;
        const char* timeA;
        std::int64_t idA;
        const char* timeB;
        std::int64_t idB;
        bool aFirst;
    };
    // In the first two cases the ids run against the times, so ordering by id alone would fail.
    // The id matters only when the times are equal.
    const Case cases[] = {
        {"older by time", "2026-03-05T07:00:00Z", 208, "2026-03-05T07:00:01Z", 205, true},
        {"newer by time", "2026-03-05T07:00:01Z", 205, "2026-03-05T07:00:00Z", 208, false},
        {"same time, lower id", "2026-03-05T07:00:00Z", 205, "2026-03-05T07:00:00Z", 208, true},
        {"same time, higher id", "2026-03-05T07:00:00Z", 208, "2026-03-05T07:00:00Z", 205, false},
        {"the same session", "2026-03-05T07:00:00Z", 205, "2026-03-05T07:00:00Z", 205, false},
    };
    for (const auto& c : cases) {
        SessionLogInfo a = session(c.idA), b = session(c.idB);
        a.sessionLogEntry.time = DateTime::parse(c.timeA);
        b.sessionLogEntry.time = DateTime::parse(c.timeB);
        EXPECT_EQ(comparedFirst(a.sessionLogEntry, b.sessionLogEntry), c.aFirst) << c.what;
        // Swapping the arguments must flip the answer, or the order shown would depend on which
        // session was picked first. A session compared with itself is left out, since it gives
        // false both ways.
        if (c.idA != c.idB) {
            EXPECT_NE(comparedFirst(a.sessionLogEntry, b.sessionLogEntry),
                      comparedFirst(b.sessionLogEntry, a.sessionLogEntry))
                << c.what;
        }
    }
}

TEST(CompareSessions, WritesAReportAndJson) {
    SessionLogInfo a = session(1), b = session(2);
    // Each change feeds one part of the report: 10 ms to 30 ms gives the [slower] mark, the
    // two-line message tests the indentation of continued lines, and the session error changes the
    // status and fills the error section.
    b.queries[0].duration = 0.030;
    b.logs.push_back(log("Order sent\nto the printer"));
    b.sessionLogEntry.error = "StateError: printer offline";
    const SessionComparison c = compareSessions(a, b);
    // Compares the complete text, so column widths, blank lines and section order are fixed too.
    // Any change of the layout has to be repeated here.
    EXPECT_EQ(comparisonText(c),
              "Session 1 (started 2026-03-05T07:00:00.000Z) compared with session 2 (started "
              "2026-03-05T07:00:00.000Z)\n"
              "The status changed, 1 query shape differs (1 slower), 1 log entry differs, 1 error differs.\n"
              "\n"
              "            Session 1                 Session 2\n"
              "  Session:  1                         2\n"
              "  Call:     orders.getOrder           orders.getOrder\n"
              "  Server:   default                   default\n"
              "  Started:  2026-03-05T07:00:00.000Z  2026-03-05T07:00:00.000Z\n"
              "  Duration: 0.10 s                    0.10 s\n"
              "  Queries:  -                         -\n"
              "  Status:   ok                        failed                    changed\n"
              "\n"
              "Queries by shape\n"
              "  Session 1  Session 2\n"
              "  1x 10 ms   1x 30 ms   SELECT * FROM \"order\" WHERE id = ?  [slower]\n"
              "  1x 4 ms    1x 4 ms    SELECT * FROM customer WHERE id = ?\n"
              "\n"
              "Log entries (\"-\" only in session 1, \"+\" only in session 2)\n"
              "    [INFO] Loading order\n"
              "    [INFO] Order loaded\n"
              "  + [INFO] Order sent\n"
              "           to the printer\n"
              "\n"
              "Errors\n"
              "  Session  [only in session 2]\n"
              "    Session 1: -\n"
              "    Session 2: StateError: printer offline\n");

    const std::string json = comparisonJson(c);
    // rfind with position 0 can match only at the very start, which makes this a test of the
    // prefix.
    EXPECT_EQ(json.rfind("{\"first\":{\"id\":1,", 0), 0u) << json;
    EXPECT_NE(json.find("\"slower\":true,\"faster\":false"), std::string::npos) << json;
    // An entry without a partner omits the keys of the other side instead of writing null. The
    // position is zero-based, the line break is escaped, and the level info is written as 1.
    EXPECT_NE(json.find("{\"second\":2,\"message\":\"Order sent\\nto the printer\",\"secondLevel\":1}"),
              std::string::npos)
        << json;
}

} // namespace
} // namespace quorvane::session_report
