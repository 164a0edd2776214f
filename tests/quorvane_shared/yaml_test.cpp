/*
 * Tests the YAML reader from the typing of single plain scalars up to whole documents, their
 * errors and the value type that holds them. Most cases parse a short text and compare the
 * resulting tree with one built by hand, or with its one-line text form. The failure cases require
 * a YamlError whose message holds a given phrase, including for input built to nest or expand
 * without reasonable bound. Mapping order and the difference between text and typed scalars matter
 * throughout, since callers rely on both.
 */
#include "quorvane_shared/errors.h"
#include "quorvane_shared/yaml.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace quorvane::shared {
namespace {

using Kind = YamlValue::Kind;

// Builds a mapping with text keys in the order given. Entries are appended without a check for
// duplicates, so each key should be listed once.
YamlValue map(std::initializer_list<std::pair<std::string, YamlValue>> entries) {
    YamlValue::Map m;
    for (const auto& [key, value] : entries)
        m.push_back({YamlValue::string(key), value});
    return YamlValue::map(std::move(m));
}

struct PlainCase {
    std::string text;
    YamlValue expected;
};

TEST(YamlTyping, PlainScalarsFollowTheCoreSchema) {
    // Only the listed spellings are typed: Null is null but nULL stays text. A leading zero does
    // not mean octal, so 007 is 7, while 0o17 is 1*8+7 = 15. Integers beyond 64 signed bits differ
    // by base: the decimal 99999999999999999999 becomes the double 1e20, but 0x8000000000000000,
    // one past the largest value, stays text.
    const PlainCase cases[] = {
        {"", YamlValue::null()},
        {"~", YamlValue::null()},
        {"null", YamlValue::null()},
        {"Null", YamlValue::null()},
        {"NULL", YamlValue::null()},
        {"nULL", YamlValue::string("nULL")},
        {"true", YamlValue::boolean(true)},
        {"True", YamlValue::boolean(true)},
        {"FALSE", YamlValue::boolean(false)},
        {"yes", YamlValue::string("yes")},
        {"tRUE", YamlValue::string("tRUE")},
        {"8080", YamlValue::integer(8080)},
        {"-12", YamlValue::integer(-12)},
        {"+12", YamlValue::integer(12)},
        {"007", YamlValue::integer(7)},
        {"0o17", YamlValue::integer(15)},
        {"0x1F", YamlValue::integer(31)},
        {"0x", YamlValue::string("0x")},
        {"0o8", YamlValue::string("0o8")},
        {"0x8000000000000000", YamlValue::string("0x8000000000000000")},
        {"9223372036854775807", YamlValue::integer(9223372036854775807)},
        {"99999999999999999999", YamlValue::real(1e20)},
        {"1_000", YamlValue::string("1_000")},
        {"1.5", YamlValue::real(1.5)},
        {".5", YamlValue::real(0.5)},
        {"-1.", YamlValue::real(-1.0)},
        {"+1e3", YamlValue::real(1000.0)},
        {"2E-2", YamlValue::real(0.02)},
        {"1e999", YamlValue::real(INFINITY)},
        {"1e-999", YamlValue::real(0.0)},
        {"1e", YamlValue::string("1e")},
        {".", YamlValue::string(".")},
        {"-.inf", YamlValue::real(-INFINITY)},
        {".Inf", YamlValue::real(INFINITY)},
        {"localhost", YamlValue::string("localhost")},
        {"1.2.3", YamlValue::string("1.2.3")},
        {" 1", YamlValue::string(" 1")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(typePlainScalar(c.text), c.expected) << "'" << c.text << "'";
    // NaN is unequal to itself, so it cannot sit in the table above and needs its own check.
    const YamlValue nan = typePlainScalar(".NaN");
    ASSERT_TRUE(nan.isDouble());
    EXPECT_TRUE(std::isnan(nan.asDouble()));
}

TEST(YamlParse, QuotedAndBlockScalarsAreText) {
    // Quotes and block style stop typing, so '8080' is text and e is an integer. A lone ! tag does
    // the same for 12. The empty quoted string in c differs from the missing value in f, which is
    // null, and the block scalar keeps its final line break.
    const YamlValue doc = parseYaml("a: '8080'\n"
                                    "b: \"true\"\n"
                                    "c: \"\"\n"
                                    "d: |\n  1\n"
                                    "e: 8080\n"
                                    "f:\n"
                                    "g: ! 12\n");
    EXPECT_EQ(doc, map({{"a", YamlValue::string("8080")},
                        {"b", YamlValue::string("true")},
                        {"c", YamlValue::string("")},
                        {"d", YamlValue::string("1\n")},
                        {"e", YamlValue::integer(8080)},
                        {"f", YamlValue::null()},
                        {"g", YamlValue::string("12")}}));
}

TEST(YamlParse, MappingsKeepTheirOrderAndNonTextKeys) {
    const YamlValue doc = parseYaml("zeta: 1\nalpha: [x, 2]\n5: five\nmid: {b: 1, a: 2}\n");
    ASSERT_TRUE(doc.isMap());
    const auto& entries = doc.asMap();
    // This must be a fatal check, because the indexing below would run past the end of a shorter
    // list.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].key, YamlValue::string("zeta"));
    EXPECT_EQ(entries[1].key, YamlValue::string("alpha"));
    EXPECT_EQ(entries[2].key, YamlValue::integer(5));
    EXPECT_EQ(entries[3].value.asMap()[0].key, YamlValue::string("b"));
    // Lookup compares against a text key, so an entry with an integer key can be reached only by
    // walking the entries.
    EXPECT_EQ(doc.find("5"), nullptr) << "an integer key is not the text key \"5\"";
    EXPECT_EQ(doc.toText(), "{zeta: 1, alpha: [x, 2], 5: five, mid: {b: 1, a: 2}}");
}

TEST(YamlParse, ExplicitStandardTagsTypeTheScalar) {
    // A standard tag overrides both quoting and plain typing: "7" becomes an integer and 1 a
    // double. An unknown tag such as !local leaves the scalar as text.
    const YamlValue doc = parseYaml("a: !!str 5\nb: !!int \"7\"\nc: !!float 1\nd: !!bool 'true'\n"
                                    "e: !!null ''\nf: !local 3\n");
    EXPECT_EQ(doc, map({{"a", YamlValue::string("5")},
                        {"b", YamlValue::integer(7)},
                        {"c", YamlValue::real(1.0)},
                        {"d", YamlValue::boolean(true)},
                        {"e", YamlValue::null()},
                        {"f", YamlValue::string("3")}}));
    // A tag whose type the text cannot satisfy is an error and does not fall back to a string; 1
    // is not accepted as a boolean.
    EXPECT_THROW(parseYaml("a: !!int abc"), YamlError);
    EXPECT_THROW(parseYaml("a: !!bool 1"), YamlError);
}

// Text without content is no error but a null root, the same result as an explicit ~. A lone
// scalar is also a valid document.
TEST(YamlParse, EmptyOrCommentOnlyTextIsANullDocument) {
    EXPECT_TRUE(parseYaml("").isNull());
    EXPECT_TRUE(parseYaml("# nothing here\n\n").isNull());
    EXPECT_TRUE(parseYaml("~").isNull());
    EXPECT_EQ(parseYaml("just text"), YamlValue::string("just text"));
}

TEST(YamlParse, AliasesAreExpandedIntoCopies) {
    // Neither anchors nor aliases remain in the tree: each alias is replaced by the full value, so
    // the text form of list shows x twice.
    const YamlValue doc = parseYaml("base: &b {port: 1}\ncopy: *b\nlist: [&s x, *s]\n");
    EXPECT_EQ(*doc.find("copy"), map({{"port", YamlValue::integer(1)}}));
    EXPECT_EQ(doc.find("list")->toText(), "[x, x]");
}

struct BadYamlCase {
    std::string name;
    std::string text;
    std::string messagePart;
};

TEST(YamlParse, MalformedOrHostileDocumentsFailWithYamlError) {
    // Every letter after a holds ten aliases to the letter before it. Expanded, a has 10 leaves, b
    // has 100, and z would have 10^26, though the text is only a few lines long.
    std::string laughs = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
    for (char c = 'b'; c <= 'z'; ++c) {
        laughs += std::string(1, c) + ": &" + c + " [";
        // The first item has no comma before it, so the line for b reads: b: &b [*a, *a, and so
        // on.
        for (int i = 0; i < 10; ++i)
            laughs += std::string(i ? ", *" : "*") + static_cast<char>(c - 1);
        laughs += "]\n";
    }
    // No run of brackets in the text is deeper than 200, but b puts 100 levels around the 200 of
    // a. The depth limit must therefore count the expanded tree, here 300 levels, and not just the
    // nesting as written.
    std::string deepAlias = "a: &a " + std::string(200, '[') + std::string(200, ']') +
                            "\nb: " + std::string(100, '[') + "*a" + std::string(100, ']') + "\n";
    // Duplicates are judged after typing, so 1 and 0x1 are the same integer key. The case with
    // 100000 brackets must end in a YamlError and not in an exhausted stack.
    const BadYamlCase cases[] = {
        {"unclosed flow", "a: [1, 2", "line"},
        {"bad indentation", "a:\n  b: 1\n c: 2\n", "line"},
        {"two documents", "a: 1\n---\nb: 2\n", "more than one"},
        {"duplicate key", "port: 1\nport: 2\n", "duplicate mapping key"},
        {"duplicate integer key", "1: a\n0x1: b\n", "duplicate mapping key"},
        {"self-referencing alias", "a: &a [1, *a]\n", "contains it"},
        {"undefined alias", "a: *nowhere\n", "line"},
        {"deep flow nesting", std::string(100000, '['), "deep"},
        {"deep block nesting",
         [] {
             // Line i is indented by i spaces, which makes each k the child of the one above, 1000
             // levels in all.
             std::string s;
             for (int i = 0; i < 1000; ++i)
                 s += std::string(static_cast<std::size_t>(i), ' ') + "k:\n";
             return s;
         }(),
         "deep"},
        {"deep nesting through an alias", deepAlias, "deeper than"},
        {"exponential aliases", laughs, "too large"},
    };
    for (const auto& c : cases) {
        try {
            parseYaml(c.text);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const YamlError& e) {
            // Only a phrase is matched, so the position and wording around it may vary.
            EXPECT_NE(std::string(e.what()).find(c.messagePart), std::string::npos)
                << c.name << ": " << e.what();
        }
    }
}

TEST(YamlParse, ErrorMessagesNeverQuoteTheDocument) {
    try {
        // The unclosed list puts the parse error right at the password, where a message quoting
        // its surroundings would reveal it. The message must still give a line so that the user
        // can find the spot.
        parseYaml("shared:\n  database: [hunter2-secret\n");
        FAIL() << "no error";
    } catch (const YamlError& e) {
        EXPECT_EQ(std::string(e.what()).find("hunter2"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("line "), std::string::npos) << e.what();
    }
}

TEST(YamlValueTest, TypeNamesAndTextForms) {
    struct Case {
        YamlValue value;
        std::string typeName;
        std::string text;
    };
    // A whole-number double keeps its .0, so 8080.0 cannot be mistaken for the integer 8080. The
    // type names are fixed text that ends up in messages such as "expected Map, got String".
    const Case cases[] = {
        {YamlValue::null(), "Null", "null"},
        {YamlValue::boolean(false), "bool", "false"},
        {YamlValue::integer(-3), "int", "-3"},
        {YamlValue::real(8080), "double", "8080.0"},
        {YamlValue::real(0.1), "double", "0.1"},
        {YamlValue::real(1e300), "double", "1e+300"},
        {YamlValue::real(-INFINITY), "double", "-Infinity"},
        {YamlValue::string("x y"), "String", "x y"},
        {YamlValue::list({YamlValue::integer(1), YamlValue::string("a")}), "List", "[1, a]"},
        {map({{"a", YamlValue::null()}}), "Map", "{a: null}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.typeName(), c.typeName);
        EXPECT_EQ(c.value.toText(), c.text);
    }
}

// Replacing a keeps it in first place, and the new key c goes to the end, so edits do not reorder
// a document.
TEST(YamlValueTest, SetReplacesInPlaceOrAppends) {
    YamlValue m = parseYaml("a: 1\nb: 2\n");
    m.set("a", YamlValue::string("x"));
    m.set("c", YamlValue::boolean(true));
    EXPECT_EQ(m.toText(), "{a: x, b: 2, c: true}");
}

} // namespace
} // namespace quorvane::shared
