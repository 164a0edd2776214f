#include "session_report/query_shape.h"
#include "session_report/sql_tokens.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quorvane::session_report {
namespace {

// The SQL fuzzers' corpus files, each as its bytes.
std::vector<std::string> sqlFuzzCorpus() {
    std::vector<std::string> files;
    for (const char* dir : {"query_shape", "sql_format"}) {
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(QUORVANE_FUZZ_CORPUS) / dir)) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream buffer;
            buffer << in.rdbuf();
            files.push_back(buffer.str());
        }
    }
    return files;
}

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
    // The longest keywords, and words that differ from one only past its length or outside ASCII.
    for (const char* word : {"intersect", "PARTITION", "recursive", "returning", "conflict", "nothing", "as", "by"})
        EXPECT_TRUE(isSqlKeyword(word)) << word;
    for (const char* word : {"intersects", "partitio", "a", "b", "s\xc3\xa9lect", "selec\xc5\xa5"})
        EXPECT_FALSE(isSqlKeyword(word)) << word;
}

// The tokens of UTF-16 `text` as the UTF-8 reading finds them, positioned in code units: the text is
// written as UTF-8 (a lone surrogate as U+FFFD) and each byte offset taken back to its character.
std::vector<SqlToken> viaUtf8(std::u16string_view text) {
    std::string utf8;
    std::vector<std::size_t> unitAt;
    for (std::size_t k = 0; k < text.size(); ++k) {
        const std::size_t start = k;
        char32_t code = text[k];
        if (code >= 0xD800 && code < 0xDC00 && k + 1 < text.size() && text[k + 1] >= 0xDC00 && text[k + 1] < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[k + 1] - 0xDC00);
            ++k;
        } else if (code >= 0xD800 && code < 0xE000) {
            code = 0xFFFD;
        }
        auto put = [&](unsigned value) {
            utf8 += static_cast<char>(value);
            unitAt.push_back(start);
        };
        if (code < 0x80) {
            put(code);
        } else if (code < 0x800) {
            put(0xC0 | (code >> 6));
            put(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            put(0xE0 | (code >> 12));
            put(0x80 | ((code >> 6) & 0x3F));
            put(0x80 | (code & 0x3F));
        } else {
            put(0xF0 | (code >> 18));
            put(0x80 | ((code >> 12) & 0x3F));
            put(0x80 | ((code >> 6) & 0x3F));
            put(0x80 | (code & 0x3F));
        }
    }
    unitAt.push_back(text.size());
    std::vector<SqlToken> out;
    for (const SqlToken& t : tokenizeSql(utf8))
        out.push_back({t.kind, unitAt[t.start], unitAt[t.start + t.length] - unitAt[t.start]});
    return out;
}

void expectSameReading(std::u16string_view text) {
    std::vector<SqlToken> tokens{{SqlTokenKind::word, 99, 1}}; // cleared by the call
    tokenizeSql(text, tokens);
    const std::vector<SqlToken> expected = viaUtf8(text);
    ASSERT_EQ(tokens, expected) << "a text of " << text.size() << " units";
    // Leaving out kinds leaves the others as they were.
    const std::uint32_t some = sqlTokenKindBit(SqlTokenKind::keyword) | sqlTokenKindBit(SqlTokenKind::string) |
                               sqlTokenKindBit(SqlTokenKind::comment);
    tokenizeSql(text, tokens, some);
    std::vector<SqlToken> kept;
    for (const SqlToken& t : expected)
        if (some & sqlTokenKindBit(t.kind))
            kept.push_back(t);
    EXPECT_EQ(tokens, kept);
}

TEST(SqlTokens, Utf16ReadsAsUtf8InCodeUnits) {
    // Characters of two, three and four bytes in UTF-8 (one or two units), lone surrogates, and a
    // non-ASCII unit where a one-letter string prefix or a keyword could be misread.
    const std::u16string cases[] = {
        u"SELECT 'café' AS \"naïve\" FROM t WHERE x = -1.5e3 -- ünïcode",
        u"select ☃, '😀😀', \"😀\" from t where a = $1 and b ?| e'\\😀' /* 😀 /* nested */ */",
        u"ŝelect ÉLECT é'x' e'x' Ⓔ'x' sel\u0165ct selecť x'1F' n'a' $tag$ 😀 $tag$ $😀$",
        std::u16string(u"a") + char16_t(0xD800) + u"b '" + char16_t(0xDC00) + u"' \"" + char16_t(0xD83D) + u"\" " +
            char16_t(0xD83D) + char16_t(0xDE00) + char16_t(0xD83D) + u" -" + char16_t(0xD800) + u" 1" +
            char16_t(0xD800) + u" from" + char16_t(0xDBFF),
        u"\uFEFFselect 1 FROM t",
        u"",
    };
    for (const auto& text : cases)
        expectSameReading(text);
    // The fuzz corpus, its bytes read as code units (every one from 0x80 up a character of its own)
    // and, once more, with those bytes as lone high surrogates.
    const auto corpus = sqlFuzzCorpus();
    EXPECT_GT(corpus.size(), 10u);
    for (const std::string& bytes : corpus) {
        std::u16string latin1, surrogates;
        for (const char c : bytes) {
            const auto b = static_cast<unsigned char>(c);
            latin1 += static_cast<char16_t>(b);
            surrogates += static_cast<char16_t>(b < 0x80 ? b : 0xD800 + b);
        }
        expectSameReading(latin1);
        expectSameReading(surrogates);
    }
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
    const auto corpus = sqlFuzzCorpus();
    EXPECT_GT(corpus.size(), 10u);
    for (const std::string& text : corpus) {
        expectSameTokens(text);
        // Each line on its own too, as the query shape fuzzer splits its input.
        std::stringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            expectSameTokens(line);
    }
}

} // namespace
} // namespace quorvane::session_report
