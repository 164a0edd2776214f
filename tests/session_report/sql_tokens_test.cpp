#include "session_report/query_shape.h"
#include "session_report/sql_tokens.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace quorvane::session_report {
namespace {

const char* name(SqlTokenKind kind) {
    switch (kind) {
    case SqlTokenKind::keyword:
        return "kw";
    case SqlTokenKind::word:
        return "word";
    case SqlTokenKind::quotedName:
        return "name";
    case SqlTokenKind::string:
        return "str";
    case SqlTokenKind::number:
        return "num";
    case SqlTokenKind::parameter:
        return "param";
    case SqlTokenKind::comment:
        return "comment";
    case SqlTokenKind::op:
        return "op";
    case SqlTokenKind::punct:
        return "punct";
    case SqlTokenKind::space:
        return "space";
    }
    return "?";
}

// The tokens other than white space as "kind:text" joined by " | ".
std::string spans(std::string_view sql) {
    std::string out;
    for (const SqlToken& t : tokenizeSql(sql)) {
        if (t.kind == SqlTokenKind::space)
            continue;
        if (!out.empty())
            out += " | ";
        out += std::string(name(t.kind)) + ":" + std::string(sql.substr(t.start, t.length));
    }
    return out;
}

// The tokens without white space, as (kind, text) pairs.
std::vector<std::pair<SqlTokenKind, std::string>> significant(std::string_view sql) {
    std::vector<std::pair<SqlTokenKind, std::string>> out;
    for (const SqlToken& t : tokenizeSql(sql))
        if (t.kind != SqlTokenKind::space)
            out.push_back({t.kind, std::string(sql.substr(t.start, t.length))});
    return out;
}

TEST(SqlTokens, SpansOfEachKind) {
    struct Case {
        const char* sql;
        const char* spans;
    };
    const Case cases[] = {
        {"SELECT id FROM users", "kw:SELECT | word:id | kw:FROM | word:users"},
        {"select * from \"Order\" where x=-5;",
         "kw:select | op:* | kw:from | name:\"Order\" | kw:where | word:x | op:= | num:-5 | punct:;"},
        // A sign after an operand is an operator.
        {"a-5 + b", "word:a | op:- | num:5 | op:+ | word:b"},
        {"x = 'it''s' || E'a\\'b' || $tag$ no 'end $tag$",
         "word:x | op:= | str:'it''s' | op:|| | str:E'a\\'b' | op:|| | str:$tag$ no 'end $tag$"},
        {"WHERE id = $1 AND n > ? AND f = 1.5e3 AND h = 0x1F",
         "kw:WHERE | word:id | op:= | param:$1 | kw:AND | word:n | op:> | param:? | kw:AND | word:f | op:= | "
         "num:1.5e3 | kw:AND | word:h | op:= | num:0x1F"},
        {"a -- note\n/* x /* nested */ y */b", "word:a | comment:-- note | comment:/* x /* nested */ y */ | word:b"},
        {"\"a\"\"b\".c", "name:\"a\"\"b\" | punct:. | word:c"},
        {"count(*)::int", "word:count | punct:( | op:* | punct:) | op::: | word:int"},
        {"tätig_$1", "word:tätig_$1"},
        // Unterminated: to the end of the text.
        {"'open", "str:'open"},
        {"\"open", "name:\"open"},
        {"/* open", "comment:/* open"},
        {"$ $x", "punct:$ | punct:$ | word:x"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(spans(c.sql), c.spans) << c.sql;
}

TEST(SqlTokens, CoverTheTextExactly) {
    for (const std::string_view sql : {"SELECT  1 ,\t2\n", "e'\\", "--", "a/**/b", "\xff\xfe 'x"}) {
        std::size_t at = 0;
        for (const SqlToken& t : tokenizeSql(sql)) {
            EXPECT_EQ(t.start, at) << sql;
            EXPECT_GT(t.length, 0u);
            at = t.start + t.length;
        }
        EXPECT_EQ(at, sql.size()) << sql;
    }
}

TEST(SqlTokens, KeywordTableIgnoresCase) {
    EXPECT_TRUE(isSqlKeyword("select"));
    EXPECT_TRUE(isSqlKeyword("SeLeCt"));
    EXPECT_TRUE(isSqlKeyword("RETURNING"));
    EXPECT_FALSE(isSqlKeyword("selects"));
    EXPECT_FALSE(isSqlKeyword("users"));
    EXPECT_FALSE(isSqlKeyword(""));
    EXPECT_FALSE(isSqlKeyword("intersection"));
}

TEST(FormatSql, OneClausePerLineWithIndentedLists) {
    struct Case {
        const char* sql;
        const char* formatted;
    };
    const Case cases[] = {
        {"SELECT * FROM users WHERE id = 1", "SELECT *\nFROM users\nWHERE id = 1"},
        {"select id, name from users where a = 1 and (b = 2 or c = 3) order by name, id limit 5",
         "select\n  id,\n  name\nfrom users\nwhere a = 1\n  and (b = 2 or c = 3)\norder by\n  name,\n  id\nlimit 5"},
        {"SELECT a FROM t LEFT OUTER JOIN u ON t.id = u.id INNER JOIN v ON v.x = t.x GROUP BY a",
         "SELECT a\nFROM t\nLEFT OUTER JOIN u ON t.id = u.id\nINNER JOIN v ON v.x = t.x\nGROUP BY a"},
        {"SELECT * FROM t WHERE x BETWEEN 1 AND 2 AND y IN (SELECT id FROM u WHERE z = 'a, b')",
         "SELECT *\nFROM t\nWHERE x BETWEEN 1 AND 2\n  AND y IN (\n    SELECT id\n    FROM u\n    WHERE z = 'a, b'\n  )"},
        {"INSERT INTO t (a, b) VALUES (1, 'x'), (2, 'y') RETURNING id",
         "INSERT INTO t (a, b)\nVALUES\n  (1, 'x'),\n  (2, 'y')\nRETURNING id"},
        {"INSERT INTO t (a) VALUES (1) ON CONFLICT (a) DO UPDATE SET a = 2",
         "INSERT INTO t (a)\nVALUES (1)\nON CONFLICT (a) DO UPDATE\nSET a = 2"},
        {"UPDATE t SET a = 1, b = 2 WHERE id = $1", "UPDATE t\nSET\n  a = 1,\n  b = 2\nWHERE id = $1"},
        {"DELETE FROM t WHERE a IS DISTINCT FROM b", "DELETE FROM t\nWHERE a IS DISTINCT FROM b"},
        // Function calls and windows stay on their line; a column named like a keyword is not a clause.
        {"SELECT count(DISTINCT a) OVER (PARTITION BY b ORDER BY c) FROM t",
         "SELECT count(DISTINCT a) OVER (PARTITION BY b ORDER BY c)\nFROM t"},
        {"SELECT left(name, 3) FROM t", "SELECT left(name, 3)\nFROM t"},
        // A line comment ends its line; text inside strings and comments is untouched.
        {"SELECT 'a  b\n c' -- why\n  FROM   t /* x   y */", "SELECT 'a  b\n c' -- why\nFROM t /* x   y */"},
        {"  select 1;select 2  ", "select 1;\nselect 2"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatSql(c.sql), c.formatted) << c.sql;
}

// Formatting changes only the white space between tokens, so the tokens and the query's shape stay.
void expectSameTokens(std::string_view sql) {
    const std::string formatted = formatSql(sql);
    EXPECT_EQ(significant(formatted), significant(sql)) << sql << "\n---\n" << formatted;
    EXPECT_EQ(queryShape(formatted), queryShape(sql)) << sql;
}

TEST(FormatSql, KeepsEveryTokenInOrderOnTheFuzzCorpus) {
    std::size_t files = 0;
    for (const char* dir : {"query_shape", "sql_format"}) {
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(QUORVANE_FUZZ_CORPUS) / dir)) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream buffer;
            buffer << in.rdbuf();
            const std::string text = buffer.str();
            expectSameTokens(text);
            // Each line on its own too, as the query shape fuzzer splits its input.
            std::stringstream lines(text);
            for (std::string line; std::getline(lines, line);)
                expectSameTokens(line);
            ++files;
        }
    }
    EXPECT_GT(files, 10u);
}

} // namespace
} // namespace quorvane::session_report
