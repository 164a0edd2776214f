// Large documents are parsed without their large arrays, which are read a piece at a time. With the
// limits lowered to a few bytes every document here is split; each must read exactly as when it is
// parsed whole: the same value, or an error of the same kind and text.

#include "serialization/json_read.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace quorvane::serialization::testing_large {

// Only size may be absent or null; a record without name or tags is a TypeError, which the missing
// key case below relies on.
struct Item {
    std::string name;
    std::optional<std::int64_t> size;
    std::vector<std::string> tags;

    static constexpr std::string_view className = "Item";
    static constexpr auto fields() {
        return std::tuple{field("name", &Item::name), field("size", &Item::size), field("tags", &Item::tags)};
    }
    bool operator==(const Item&) const = default;
};

// The members cover the different ways an array can be reached: a plain list, lists within a list,
// a map written as an array of k/v entries, and bits read from an array.
struct Group {
    std::string title;
    std::vector<Item> items;
    std::vector<std::vector<Item>> shelves;
    std::optional<OrderedMap<std::int64_t, Item>> byNumber;
    std::optional<Bit> flags;

    static constexpr std::string_view className = "Group";
    static constexpr auto fields() {
        return std::tuple{field("title", &Group::title), field("items", &Group::items),
                          field("shelves", &Group::shelves), field("byNumber", &Group::byNumber),
                          field("flags", &Group::flags)};
    }
    bool operator==(const Group&) const = default;
};

// A group's value, or the kind and text of the error that reading it gave.
using Outcome = std::variant<Group, std::string>;

// Folds success and failure into one comparable value. The prefix keeps the kind of error, so two
// errors with equal text but different types still compare unequal. Handlers are tried in order,
// which is why the specific kinds stand before SerializationError. An exception that matches none
// of them leaves the function and fails the calling test.
Outcome readGroup(std::string_view text) {
    try {
        return fromJson<Group>(text);
    } catch (const FormatError& e) {
        return std::string("FormatError: ") + e.what();
    } catch (const TypeError& e) {
        return std::string("TypeError: ") + e.what();
    } catch (const SerializationError& e) {
        return std::string("SerializationError: ") + e.what();
    }
}

// A syntax error in a piece of a large array also says which array it was in.
Outcome withoutPlace(Outcome outcome) {
    // Only syntax errors lose their place. A TypeError keeps it, because both ways of reading must
    // name the same element. rfind takes the last " (at ", so an earlier one inside the message
    // itself survives.
    if (auto* error = std::get_if<std::string>(&outcome); error && error->starts_with("FormatError: "))
        if (const auto at = error->rfind(" (at "); at != std::string::npos)
            error->erase(at);
    return outcome;
}

Outcome readGroupSplit(std::string_view text) {
    // The object lives until readGroup has returned, so the parse and the reading of the pieces
    // both run under the lowered limits. At 8 bytes even a list holding one short record counts as
    // large.
    const detail::ScopedSplitLimits tiny({.splitAbove = 8, .chunkBytes = 16});
    return readGroup(text);
}

// Builds a JSON list whose strings are awkward for code that looks for element borders. For i = 2
// an element is {"name":"item \"2\\","size":14,"tags":["a","b]["]}: an escaped quote, an escaped
// backslash right before the closing quote, and brackets inside a string. A count of 0 gives "[]".
// The extra text goes in raw before the closing bracket, so it has to bring its own comma, and it
// may be deliberately malformed.
std::string items(int count, const std::string& extra = {}) {
    std::string text = "[";
    for (int i = 0; i < count; ++i) {
        if (i)
            text += ",";
        text += R"({"name":"item \")" + std::to_string(i) + R"(\\","size":)" + std::to_string(i * 7) +
                R"(,"tags":["a","b]["]})";
    }
    return text + extra + "]";
}

TEST(LargeDocument, ReadsTheSameSplitOrWhole) {
    struct Case {
        const char* name;
        std::string text;
    };
    // Valid and broken documents are mixed on purpose, since the errors have to agree as well.
    // Some texts are cut and rejoined: substr(1, size - 2) strips both brackets of items(6) so
    // that spaced ones can replace them, and substr(1) drops only the opening one so that a stray
    // comma can follow a new bracket. The unbalanced case adds one extra "]" after a complete
    // list. The root list case is valid JSON of the wrong kind for a Group.
    const std::vector<Case> cases = {
        {"list of records", R"({"title":"t","items":)" + items(40) + R"(,"shelves":[]})"},
        {"nested lists", R"({"title":"t","items":[],"shelves":[)" + items(9) + "," + items(0) + "," + items(30) +
                             "]}"},
        {"map written as entries",
         R"({"title":"t","items":[],"shelves":[],"byNumber":[{"k":1,"v":{"name":"one","tags":[]}},)"
         R"({"k":2,"v":{"name":"two","size":null,"tags":["x"]}},{"k":3,"v":{"name":"three","tags":[]}}]})"},
        {"bits from objects", R"({"title":"t","items":[],"shelves":[],"flags":[{},{"a":1},{},{}]})"},
        {"bits from objects and numbers",
         R"({"title":"t","items":[],"shelves":[],"flags":[{},1,{"a":1},true,0,{},1,1,{},false,{},1]})"},
        {"unknown key holding a large array", R"({"title":"t","extra":)" + items(25) + R"(,"items":[],"shelves":[]})"},
        {"repeated key", R"({"title":"t","items":)" + items(5) + R"(,"shelves":[],"items":)" + items(12) + "}"},
        {"white space around elements", "{ \"title\" : \"t\" , \"items\" : [ \n" +
                                            items(6).substr(1, items(6).size() - 2) + " \n ] , \"shelves\" : [ ] }"},
        {"the root itself a list", items(20)},
        {"a type error deep in a piece", R"({"title":"t","items":)" + items(30, R"(,{"name":7,"tags":[]})") +
                                             R"(,"shelves":[]})"},
        {"a missing key deep in a piece", R"({"title":"t","items":)" + items(30, R"(,{"name":"x"})") +
                                              R"(,"shelves":[]})"},
        {"a syntax error in a piece", R"({"title":"t","items":)" + items(30, R"(,{"name":"x","tags":[]]})") +
                                          R"(,"shelves":[]})"},
        {"a trailing comma in a list", R"({"title":"t","items":)" + items(30, ",") + R"(,"shelves":[]})"},
        {"a comma before the first element", R"({"title":"t","items":[                 ,)" + items(30).substr(1) +
                                                 R"(,"shelves":[]})"},
        {"a syntax error under an unknown key", R"({"title":"t","extra":)" + items(30, R"(,{"a":tru})") +
                                                    R"(,"items":[],"shelves":[]})"},
        {"a syntax error in an unread nested list",
         R"({"title":"t","extra":[)" + items(10) + "," + items(10, ",{x}") + R"(],"items":[],"shelves":[]})"},
        {"unbalanced brackets", R"({"title":"t","items":)" + items(10) + R"(],"shelves":[]})"},
        {"an unterminated string", R"({"title":"t","items":)" + items(10) + R"(,"shelves":[],"x":"ab)"},
        {"text after the document", R"({"title":"t","items":)" + items(10) + R"(,"shelves":[]} [])"},
        {"a wide integer in a piece", R"({"title":"t","items":)" +
                                          items(10, R"(,{"name":"w","size":123456789012345678901234,"tags":[]})") +
                                          R"(,"shelves":[]})"},
        {"a string that looks like a placeholder",
         R"({"title":"t","items":[{"name":"n","tags":["\u0000quorvane-split-array:1:0"]}],"shelves":[]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome whole = readGroup(c.text);
        // The plain reading is the reference. Only the split result is stripped, because only it
        // adds the name of the array to a syntax error.
        EXPECT_EQ(withoutPlace(readGroupSplit(c.text)), whole);
    }
}

TEST(LargeDocument, ReadsTheOutcomesTheCasesName) {
    // Guards the table above: its documents must reach the paths they are named for.
    const auto group = std::get<Group>(readGroupSplit(R"({"title":"t","items":)" + items(40) + R"(,"shelves":[]})"));
    ASSERT_EQ(group.items.size(), 40u);
    EXPECT_EQ(group.items[39].name, "item \"39\\");
    EXPECT_EQ(group.items[39].tags, (std::vector<std::string>{"a", "b]["}));

    const auto typeError = std::get<std::string>(
        readGroupSplit(R"({"title":"t","items":)" + items(30, R"(,{"name":7,"tags":[]})") + R"(,"shelves":[]})"));
    // items(30) fills indexes 0 to 29, so the added record is number 30. The path must count
    // across the entire array, not from the start of the piece in which the record was parsed.
    EXPECT_EQ(typeError, "TypeError: expected String, found int (at items[30].name)");

    // No field reads "extra", yet its contents are still checked: the misspelled literal in its
    // last element makes the document a FormatError.
    EXPECT_TRUE(std::get<std::string>(readGroupSplit(R"({"title":"t","extra":)" + items(30, R"(,{"a":tru})") +
                                                     R"(,"items":[],"shelves":[]})"))
                    .starts_with("FormatError: "));

    const auto placeholderLike = std::get<Group>(readGroupSplit(
        R"({"title":"t","items":[{"name":"n","tags":["\u0000quorvane-split-array:1:0"]}],"shelves":[]})"));
    // The text begins with a NUL, so the length must be given or the expected string would be
    // empty. It is 25 bytes: the NUL plus 24 visible characters. The value has to come back as
    // ordinary text.
    EXPECT_EQ(placeholderLike.items.at(0).tags.at(0), std::string("\0quorvane-split-array:1:0", 25));
}

TEST(LargeDocument, LeavesLargeArraysOutOfTheParse) {
    const std::string text = R"({"title":"t","items":)" + items(50) + R"(,"small":[1,2,3]})";
    // An element here takes about 50 bytes, so the 50 items come to roughly 2,500 and exceed 200,
    // while [1,2,3] has 7 bytes and stays below.
    const detail::ScopedSplitLimits limits({.splitAbove = 200, .chunkBytes = 100});
    const ParsedJson doc(text);
    simdjson::dom::array list;
    // The key still yields an array, so the lookup alone does not show that the list was split.
    // splitArrayOf() tells the two apart, and elementCount() gives the full number of elements.
    ASSERT_EQ(doc.root()["items"].get_array().get(list), simdjson::SUCCESS);
    const detail::SplitArray* split = detail::splitArrayOf(list);
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(detail::elementCount(list), 50u);

    // Pieces of about the chunk size, numbered on from each other.
    std::size_t pieces = 0;
    std::size_t next = 0;
    detail::visitSplitArray(*split, [&](const simdjson::dom::array& piece, std::size_t first) {
        // first is the index of the piece's first element within the entire array. Comparing it
        // with the running total proves that the pieces arrive in order, without gaps or overlaps;
        // error paths such as items[30] need that number.
        EXPECT_EQ(first, next);
        next += piece.size();
        ++pieces;
    });
    EXPECT_EQ(next, 50u);
    // With pieces near 100 bytes and elements near 50, a piece holds only a few elements. The
    // bound is loose, so the exact cutting points may move without failing the test.
    EXPECT_GT(pieces, 10u);

    // Small arrays and arrays of other values stay in the parse.
    ASSERT_EQ(doc.root()["small"].get_array().get(list), simdjson::SUCCESS);
    EXPECT_EQ(detail::splitArrayOf(list), nullptr);
}

TEST(LargeDocument, DeepNestingIsRefusedSplitOrWhole) {
    std::string deep = R"({"title":"t","items":[],"shelves":[],"extra":)";
    // 1100 levels is past simdjson's default depth limit of 1024. The nesting sits under an
    // unknown key, so the refusal also covers data that no field would read.
    deep += std::string(1100, '[') + std::string(1100, ']') + "}";
    EXPECT_TRUE(std::get<std::string>(readGroup(deep)).starts_with("FormatError: "));
    // withoutPlace() is not used here: the two messages must be identical to the last character.
    EXPECT_EQ(readGroupSplit(deep), readGroup(deep));
}

TEST(LargeDocument, ParsesWhileAnotherDocumentIsInUse) {
    // A document read while a split one is still open takes its own parser.
    const std::string text = R"({"title":"t","items":)" + items(20) + R"(,"shelves":[]})";
    const detail::ScopedSplitLimits tiny({.splitAbove = 8, .chunkBytes = 16});
    const ParsedJson outer(text);
    const Group inner = fromJson<Group>(text);
    // Reading from outer after the inner parse is the point of the test. A simdjson parser that is
    // used again invalidates its earlier document, so sharing one would spoil this second read.
    const Group again = readValue<Group>(outer.root());
    EXPECT_EQ(inner, again);
    EXPECT_EQ(again.items.size(), 20u);
}

} // namespace quorvane::serialization::testing_large
