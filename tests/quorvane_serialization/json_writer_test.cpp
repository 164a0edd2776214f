/*
 * Pins the exact text encode() gives for plain values, lists, maps and escaped strings, and the
 * inputs it answers with EncodingError. Expected results are compared as complete strings, so a
 * change in spacing, key order, escape spelling or number format fails here. Doubles are also
 * parsed back with strtod, which shows that the short form loses nothing.
 */
#include "serialization/encode.h"
#include "serialization/errors.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>

namespace quorvane::serialization {
namespace {

TEST(JsonWriter, DoublesReadBackAsFloatingPointInTheirShortestForm) {
    // The cases sit on both sides of the switch to exponents: 1e20 and 1e-6 are spelled out, 1e21
    // and 1e-7 are not. Whole numbers keep ".0" so a reader still sees a double. The last literal
    // falls between two doubles and is already rounded to 9007199254740992 before encode() sees
    // it.
    const struct {
        double value;
        const char* json;
    } cases[] = {
        {2.0, "2.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.5, "1.5"},
        {-3.25, "-3.25"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.3333333333333333"},
        {123456789.0, "123456789.0"},
        {1e20, "100000000000000000000.0"},
        {1e21, "1e+21"},
        {1.5e300, "1.5e+300"},
        {1e-6, "0.000001"},
        {1.25e-6, "0.00000125"},
        {1e-7, "1e-7"},
        {-2.5e-8, "-2.5e-8"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {9007199254740993.0, "9007199254740992.0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encode(c.value), c.json) << c.json;
        // -0.0 == 0.0 holds in C++, so a lost sign would pass this check; the text comparison
        // above is what catches it.
        EXPECT_EQ(std::strtod(encode(c.value).c_str(), nullptr), c.value) << c.json;
    }
}

TEST(JsonWriter, NonFiniteDoublesCannotBeEncoded) {
    for (double d :
         {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()})
        EXPECT_THROW(encode(d), EncodingError);
    // The error has to come out of a nested element too, even after a valid one.
    EXPECT_THROW(encode(std::vector<double>{1.0, std::nan("")}), EncodingError);
}

TEST(JsonWriter, LiteralsListsAndTextAreCompact) {
    EXPECT_EQ(encode(std::nullopt), "null");
    EXPECT_EQ(encode(true), "true");
    EXPECT_EQ(encode(std::int64_t{-42}), "-42");
    EXPECT_EQ(encode(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(encode(std::vector<std::int64_t>{1, 2, 3}), "[1,2,3]");
    EXPECT_EQ(encode(std::vector<std::vector<std::string>>{{"a"}, {}}), R"([["a"],[]])");
    // A std::set iterates in ascending order, so 3, 1 comes out as 1, 3.
    EXPECT_EQ(encode(std::set<std::int64_t>{3, 1}), "[1,3]");
    EXPECT_EQ(encode(std::optional<std::string>("x")), R"("x")");
}

TEST(JsonWriter, TextIsEscaped) {
    EXPECT_EQ(encode(std::string("a\"b\\c\n\t\r\b\f")), R"("a\"b\\c\n\t\r\b\f")");
    EXPECT_EQ(encode(std::string("\x01\x1f", 2)), R"("\u0001\u001f")");
    // The explicit length keeps the embedded NUL; built from the pointer alone, the string would
    // end after "nul".
    EXPECT_EQ(encode(std::string("nul\0x", 5)), R"("nul\u0000x")");
    EXPECT_EQ(encode(std::string("grüße ✓ /")), "\"grüße ✓ /\"");
    EXPECT_THROW(encode(std::string("bad \xff utf8")), EncodingError);
}

TEST(JsonWriter, MapsWithTextKeysAreObjectsInInsertionOrderOthersAreKeyValueArrays) {
    OrderedMap<std::string, std::int64_t> text;
    text.insertOrAssign("z", 1);
    text.insertOrAssign("a", 2);
    text.insertOrAssign("z", 3); // keeps its place
    EXPECT_EQ(encode(text), R"({"z":3,"a":2})");
    EXPECT_EQ(encode(OrderedMap<std::string, std::string>{}), "{}");
    EXPECT_EQ(encode(OrderedMap<std::int64_t, std::string>{{1, "a"}}), R"([{"k":1,"v":"a"}])");
    // An empty map gives {} whatever its key type, although a filled one with integer keys is an
    // array.
    EXPECT_EQ(encode(OrderedMap<std::int64_t, std::string>{}), "{}");
    EXPECT_EQ(encode(std::map<std::int64_t, std::string>{}), "{}");
    EXPECT_EQ(encode(std::map<std::int64_t, std::string>{{2, "b"}}), R"([{"k":2,"v":"b"}])");
}

TEST(JsonWriter, EncodedValuesBuildObjectsFromOrderedPairs) {
    OrderedMap<std::string, EncodedValue> body;
    body.insertOrAssign("numEntries", std::int64_t{100});
    body.insertOrAssign("filter", std::optional<std::string>{});
    body.insertOrAssign("method", std::string("x"));
    // A bare literal must be stored as text; a pointer also converts to bool in C++.
    body.insertOrAssign("method", "getSessionLog");
    EXPECT_EQ(encode(body), R"({"numEntries":100,"filter":null,"method":"getSessionLog"})");
    // The refusal comes at construction, before any encode() call.
    EXPECT_THROW(EncodedValue(std::nan("")), EncodingError);
}

} // namespace
} // namespace quorvane::serialization
