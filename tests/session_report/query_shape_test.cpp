/*
 * Checks how SQL text is reduced to a shape, so that queries differing only in their values,
 * layout or letter case count as the same. Two forms are tested: queryShape gives the normalised
 * key for comparing, and writtenShape gives the same reduction in the query's own spelling for
 * display. Grouping uses both, collecting the positions of queries with equal keys under the
 * spelling of the first. The repeated queries are the groups that reach a minimum size.
 */
#include "session_report/query_shape.h"

#include <gtest/gtest.h>

namespace quorvane::session_report {
namespace {

struct ShapeCase {
    const char* what;
    const char* sql;
    const char* shape;
};

// Values and numbered parameters become "?", keywords go to upper case, unquoted names to lower
// case, and operators get spaces around them. A minus belongs to the number after an operator
// ("x=-5" gives "x = ?") but stays between operands ("a-5" gives "a - ?"). An IN list shrinks to
// one "?" only if it holds nothing but values; a name or a subquery keeps it as it is, item by
// item. Unterminated strings and comments run to the end of the text.
const ShapeCase kShapes[] = {
    {"integer", "SELECT * FROM orders WHERE id = 42", "SELECT * FROM orders WHERE id = ?"},
    {"decimal and exponent", "UPDATE t SET x = 1.5e-3, y = .25", "UPDATE t SET x = ?, y = ?"},
    {"signed number after an operator", "SELECT * FROM t WHERE x=-5", "SELECT * FROM t WHERE x = ?"},
    {"minus between operands stays", "SELECT a-5, (b)+1 FROM t", "SELECT a - ?, (b) + ? FROM t"},
    {"hexadecimal", "SELECT 0x1F", "SELECT ?"},
    {"names with digits stay", "SELECT t1.col2 FROM t1 WHERE t1.col2 = 3", "SELECT t1.col2 FROM t1 WHERE t1.col2 = ?"},
    {"string with doubled quote", "SELECT * FROM u WHERE name = 'O''Brien'", "SELECT * FROM u WHERE name = ?"},
    {"escape string", R"(SELECT E'it\'s', B'101', x'1f')", "SELECT ?, ?, ?"},
    {"dollar quoted", "SELECT $$a 'b' c$$, $fn$ x $$ y $fn$", "SELECT ?, ?"},
    {"positional parameters", "SELECT * FROM t WHERE a = $1 AND b = $12", "SELECT * FROM t WHERE a = ? AND b = ?"},
    {"IN list of numbers", "SELECT * FROM t WHERE id IN (1, 2, 3)", "SELECT * FROM t WHERE id IN (?)"},
    {"IN list of strings", "SELECT * FROM t WHERE c NOT IN ('a','b')", "SELECT * FROM t WHERE c NOT IN (?)"},
    {"IN with a subquery stays", "SELECT 1 FROM t WHERE id IN (SELECT id FROM u)",
     "SELECT ? FROM t WHERE id IN (SELECT id FROM u)"},
    {"IN with a name stays", "SELECT 1 FROM t WHERE 3 IN (a, 4)", "SELECT ? FROM t WHERE ? IN (a, ?)"},
    {"white space", "SELECT  *\n  FROM\tt\r\n WHERE ( a = 1 )", "SELECT * FROM t WHERE (a = ?)"},
    {"keyword and name case", "select * From Orders where ID = $1", "SELECT * FROM orders WHERE id = ?"},
    {"quoted names keep their case", R"(SELECT "Name" FROM "Order" WHERE "x""y" = 1)",
     R"(SELECT "Name" FROM "Order" WHERE "x""y" = ?)"},
    {"comments", "SELECT 1 -- request 123\nFROM t /* a /* nested */ b */ WHERE x = 2",
     "SELECT ? FROM t WHERE x = ?"},
    {"trailing semicolon", "SELECT 1;  ", "SELECT ?"},
    {"unterminated string", "SELECT * FROM t WHERE a = 'abc", "SELECT * FROM t WHERE a = ?"},
    {"unterminated comment", "SELECT 1 /* open", "SELECT ?"},
    {"cast and operators", "SELECT a::int, b<>c, d>=2 FROM t", "SELECT a :: int, b <> c, d >= ? FROM t"},
    {"placeholders stay", "SELECT * FROM t WHERE a = ?", "SELECT * FROM t WHERE a = ?"},
    {"booleans and null stay", "SELECT * FROM t WHERE a = true AND b IS NULL", "SELECT * FROM t WHERE a = TRUE AND b IS NULL"},
    {"names outside ASCII", "SELECT Café FROM t", "SELECT café FROM t"},
    {"empty", "", ""},
    {"only white space and comments", "  -- nothing\n", ""},
};

TEST(QueryShape, ReplacesLiteralsAndNormalisesLayout) {
    for (const auto& c : kShapes) {
        EXPECT_EQ(queryShape(c.sql), c.shape) << c.what;
        // A shape is its own shape, so shapes can be compared with shapes.
        EXPECT_EQ(queryShape(queryShape(c.sql)), c.shape) << c.what;
    }
}

TEST(QueryShape, QueriesThatDifferOnlyInValuesShareAShape) {
    // Lists of two and of four values share a shape, so the length of an IN list does not split a
    // group.
    EXPECT_EQ(queryShape("SELECT * FROM t WHERE id IN (1,2)"), queryShape("select *  from t where id in (7, 8, 9, 10)"));
    // The backslash keeps the inner quote from ending the escape string; read otherwise, the rest
    // of the text would leak into the shape.
    EXPECT_EQ(queryShape("SELECT * FROM t WHERE s = 'a'"), queryShape("SELECT * FROM t WHERE s = E'b\\'c'"));
    EXPECT_NE(queryShape("SELECT * FROM t WHERE a = 1"), queryShape("SELECT * FROM t WHERE b = 1"));
    // Quoted names are case-sensitive in SQL, so these are two different tables.
    EXPECT_NE(queryShape(R"(SELECT * FROM "T")"), queryShape(R"(SELECT * FROM "t")"));
}

service_client::QueryLogEntry query(std::string sql) {
    service_client::QueryLogEntry q;
    q.query = std::move(sql);
    return q;
}

TEST(QueryShape, GroupsInOrderOfFirstUseAndFlagsThreeOrMore) {
    // The positions matter below: the orders query stands at 0, 2, 4 and 6, the last time in lower
    // case and without spaces around "=", and the users query at 1 and 3.
    const std::vector<service_client::QueryLogEntry> queries = {
        query("SELECT * FROM orders WHERE user_id = 1"),
        query("SELECT * FROM users WHERE id = 1"),
        query("SELECT * FROM orders WHERE user_id = 2"),
        query("SELECT * FROM users WHERE id = 2"),
        query("SELECT * FROM orders WHERE user_id = 3"),
        query("SELECT count(*) FROM orders"),
        query("select * from orders where user_id=4"),
    };
    const auto groups = groupQueries(queries);
    // The groups come in the order in which their shapes first appear, not by size, and the
    // indices within a group ascend.
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].shape, "SELECT * FROM orders WHERE user_id = ?");
    EXPECT_EQ(groups[2].written, "SELECT count(*) FROM orders");
    EXPECT_EQ(groups[0].indices, (std::vector<std::size_t>{0, 2, 4, 6}));
    EXPECT_EQ(groups[1].indices, (std::vector<std::size_t>{1, 3}));
    EXPECT_EQ(groups[2].indices, (std::vector<std::size_t>{5}));

    // Two of a kind are not flagged; three are.
    const auto repeated = repeatedQueries(queries);
    ASSERT_EQ(repeated.size(), 1u);
    EXPECT_EQ(repeated[0].indices.size(), 4u);
    // With the minimum lowered to 2, the users group with its two queries is included as well; the
    // single count query is still left out.
    EXPECT_EQ(repeatedQueries(queries, 2).size(), 2u);
    EXPECT_TRUE(repeatedQueries({}).empty());
}

TEST(QueryShape, TheShownShapeKeepsTheCaseTheQueryUsed) {
    struct Case {
        const char* sql;
        const char* written;
    };
    // Only the letter case is kept. Values, comments, surplus white space and the final semicolon
    // go just as they do in the comparing form, and IN lists shrink too.
    const Case cases[] = {
        {"SELECT COUNT(*) FROM orders", "SELECT COUNT(*) FROM orders"},
        {"select count(*) from Orders where ID = 7", "select count(*) from Orders where ID = ?"},
        {"Select Max(total) From orders Where id in (1, 2, 3);", "Select Max(total) From orders Where id in (?)"},
        {"SELECT * FROM \"Order\" -- note\n WHERE a = 'x'", "SELECT * FROM \"Order\" WHERE a = ?"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(writtenShape(c.sql), c.written) << c.sql;
        // Shapes still compare without regard to case.
        EXPECT_EQ(queryShape(c.written), queryShape(c.sql)) << c.sql;
    }
    // A group shows how its first query was written, whatever case the later ones used.
    const auto groups = groupQueries({query("SELECT COUNT(*) FROM orders"), query("select count(*) from orders")});
    // Both spellings lead to the same key, so there is one group to look at; the assertion guards
    // the indexing after it.
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].written, "SELECT COUNT(*) FROM orders");
    EXPECT_EQ(groups[0].indices.size(), 2u);
}

} // namespace
} // namespace quorvane::session_report
