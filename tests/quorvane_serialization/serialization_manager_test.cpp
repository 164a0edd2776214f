/*
 * Decodes small JSON texts through the base rules of SerializationManager and compares the value,
 * or the kind and text of the exception, with fixed expectations. The type to read is given as a
 * template argument to decode, as a name to decodeAs, or inside the JSON itself to decodeWithType.
 * Failures fall into separate exception kinds: a wrong JSON kind, text that cannot be parsed, a
 * value out of range, and a type that has no rule. The last test leaves the manager out and holds
 * several ParsedJson documents open at once.
 */
#include "serialization/json_read.h"
#include "serialization/serialization_manager.h"

#include <gtest/gtest.h>

namespace quorvane::serialization {
namespace {

// The base rules alone.
struct BaseRules : SerializationManager {};

class BaseRulesTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so no test sees a manager that another one
    // has used.
    BaseRules manager;
};

TEST_F(BaseRulesTest, DecodesEachKindAndItsNullableForm) {
    EXPECT_EQ(manager.decode<std::int64_t>("5"), 5);
    EXPECT_EQ(manager.decode<double>("1"), 1.0);
    // This is 2^64 - 1, too large for a signed 64-bit integer. The nearest double is 2^64, and the
    // C++ literal rounds the same way, so exact equality holds.
    EXPECT_EQ(manager.decode<double>("18446744073709551615"), 18446744073709551615.0);
    EXPECT_EQ(manager.decode<std::string>(R"("a\u00e9\n")"), "a\xc3\xa9\n");
    EXPECT_EQ(manager.decode<bool>("false"), false);
    EXPECT_EQ(manager.decode<DateTime>(R"("2024-03-05T07:08:09.010Z")"),
              DateTime::utc(2024, 3, 5, 7, 8, 9, 10));
    // JSON carries milliseconds while Duration counts microseconds, so 1 becomes 1000.
    EXPECT_EQ(manager.decode<Duration>("1"), Duration{1000});
    // The raw string needs the delimiter x because the text itself contains a closing parenthesis
    // followed by a quote, which would end a plain raw literal early.
    EXPECT_EQ(manager.decode<ByteData>(R"x("decode('AQI=', 'base64')")x").bytes,
              (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(manager.decode<UuidValue>(R"("6F9619FF-8B86-4D01-B42D-00CF4FC964FF")").uuid(),
              "6f9619ff-8b86-4d01-b42d-00cf4fc964ff");
    EXPECT_EQ(manager.decode<Uri>(R"("http://x/y")").host(), "x");
    EXPECT_EQ(manager.decode<BigInt>(R"("-99999999999999999999")").toString(), "-99999999999999999999");
    EXPECT_EQ(manager.decode<Vector>("[1.0]"), Vector({1.0}));
    EXPECT_EQ(manager.decode<Bit>(R"("1")").length(), 1);
    EXPECT_EQ(manager.decode<std::optional<std::int64_t>>("null"), std::nullopt);
    EXPECT_EQ(manager.decode<std::optional<std::int64_t>>("7"), 7);
    EXPECT_EQ(manager.decode<std::optional<DateTime>>("null"), std::nullopt);
    EXPECT_EQ(manager.decode<std::optional<Bit>>("null"), std::nullopt);
}

TEST_F(BaseRulesTest, WrongJsonKindsAndNullForNonNullableAreTypeErrors) {
    // The types are given by name so that one table can mix them; a template argument would need a
    // separate statement for each type. A trailing question mark marks the nullable form, which
    // admits null but is just as strict about other kinds.
    const struct {
        const char* type;
        const char* json;
    } cases[] = {
        {"int", "null"},     {"int", "1.0"},       {"int", R"("1")"},         {"int", "9223372036854775808"},
        {"double", "null"},  {"double", "true"},   {"String", "1"},           {"String", "null"},
        {"bool", "0"},       {"bool", "null"},     {"DateTime", "null"},      {"DateTime", "0"},
        {"Duration", "1.5"}, {"Duration", "null"}, {"ByteData", "[1,2]"},     {"UuidValue", "null"},
        {"Uri", "1"},        {"BigInt", "1"},      {"int?", "false"},         {"String?", "[]"},
        {"Vector", "null"},  {"bool?", "1"},       {"Duration", R"("1000")"}, {"DateTime?", "{}"},
    };
    for (const auto& c : cases)
        EXPECT_THROW(manager.decodeAs(c.json, c.type), TypeError) << c.type << " " << c.json;
    // The number fits 64 bits, so its kind is right, but 9223372036854776 * 1000 exceeds the
    // largest signed 64-bit value by 193. That makes it a range error instead of a type error.
    EXPECT_THROW(manager.decode<Duration>("9223372036854776"), ArgumentError);
}

TEST_F(BaseRulesTest, FormatErrorsForTextThatIsNotJsonOrNotTheExpectedForm) {
    // These texts fail as JSON before the requested type matters. The one with \xff is a quoted
    // string whose byte is not valid UTF-8, and "1 2" shows that content after a complete value is
    // refused even though the first value would be a good int.
    for (const char* json : {"", "{", "[1,]", "nul", "\"\xff\"", "1 2", "{\"a\":1,}"})
        EXPECT_THROW(manager.decode<std::int64_t>(json), FormatError) << json;
    // From here on the JSON is a valid string and the content is what the target type rejects.
    // "short" has 5 characters, fewer than the 20 that the fixed text around the base64 part takes
    // up.
    EXPECT_THROW(manager.decode<UuidValue>(R"("nope")"), FormatError);
    EXPECT_THROW(manager.decode<DateTime>(R"("yesterday")"), FormatError);
    EXPECT_THROW(manager.decode<ByteData>(R"("short")"), FormatError);
    EXPECT_THROW(manager.decode<Uri>(R"("http://x:port/")"), FormatError);
    EXPECT_THROW(manager.decode<BigInt>(R"("1.5")"), FormatError);
}

// Valid JSON that does not fit 64 bits: a double where a double is expected, the type's own error
// elsewhere, never "Invalid JSON".
TEST_F(BaseRulesTest, IntegerLiteralsBeyond64BitsReadAsDoublesOrFailWithTheTypesOwnError) {
    EXPECT_EQ(manager.decode<double>("100000000000000000000"), 1e20);
    EXPECT_EQ(manager.decode<double>("-100000000000000000000"), -1e20);
    EXPECT_EQ(manager.decode<std::optional<double>>("123456789012345678901234567890"), 1.2345678901234568e29);
    EXPECT_EQ(manager.decode<double>("18446744073709551616"), 18446744073709551616.0);
    EXPECT_EQ(manager.decode<std::string>(R"("100000000000000000000")"), "100000000000000000000");

    // The messages are compared in full. An integer literal is reported as int however long it is,
    // since the kind follows from how the number is written; the out-of-range wording appears
    // where an int was wanted. Inside an array the message adds the zero-based position, here [1].
    const struct {
        const char* type;
        const char* json;
        const char* what;
    } typeErrors[] = {
        {"int", "100000000000000000000", "integer 100000000000000000000 is out of the 64-bit signed range"},
        {"int", "-9223372036854775809", "integer -9223372036854775809 is out of the 64-bit signed range"},
        {"int?", "18446744073709551616", "integer 18446744073709551616 is out of the 64-bit signed range"},
        {"String", "100000000000000000000", "expected String, found int"},
        {"bool", "-100000000000000000000", "expected bool, found int"},
        {"Vector", "[1.0,100000000000000000000]", "expected double, found int (at [1])"},
        // A double literal of the same size is still a double.
        {"int", "1e20", "expected int, found double"},
    };
    for (const auto& c : typeErrors) {
        try {
            manager.decodeAs(c.json, c.type);
            // Reached when decodeAs returns without throwing. ADD_FAILURE records the failure and
            // lets the loop go on, so one bad row does not hide the others.
            ADD_FAILURE() << c.type << " " << c.json;
        } catch (const TypeError& e) {
            EXPECT_STREQ(e.what(), c.what) << c.type << " " << c.json;
        }
    }
    try {
        // Duration reads an integer too, but reports an oversized one as an argument error that
        // repeats the original digits, where int gives a TypeError.
        manager.decode<Duration>("100000000000000000000");
        ADD_FAILURE();
    } catch (const ArgumentError& e) {
        EXPECT_STREQ(e.what(), "Duration of 100000000000000000000 milliseconds is out of range");
    }
    // Malformed numbers stay format errors, also next to a long literal.
    for (const char* json : {"00012", "1e400", "[100000000000000000000,01]", "-", "1.", "100000000000000000000x"})
        EXPECT_THROW(manager.decode<double>(json), FormatError) << json;
}

TEST_F(BaseRulesTest, TypesWithoutRulesAreNotFound) {
    try {
        // The JSON is a valid empty array, so the error comes from the missing rule for the type
        // and not from the data. The message spells the C++ type in the same naming scheme that
        // decodeAs takes.
        manager.decode<OrderedMap<std::int64_t, std::string>>("[]");
        ADD_FAILURE();
    } catch (const DeserializationTypeNotFoundException& e) {
        EXPECT_STREQ(e.what(), "No deserialization found for type Map<int, String>");
        EXPECT_EQ(e.message(), "No deserialization found for type Map<int, String>");
    }
    EXPECT_THROW(manager.decode<std::vector<std::string>>("[]"), DeserializationTypeNotFoundException);
    EXPECT_THROW(manager.decodeAs("1", "Frobnicator"), DeserializationTypeNotFoundException);
}

TEST_F(BaseRulesTest, ClassNameWrappers) {
    // The class name "null" gives a null value whatever the data holds; the nested object here is
    // ignored.
    EXPECT_TRUE(manager.decodeWithType(R"({"className":"null","data":{"x":[1,2]}})").isNull());
    EXPECT_EQ(manager.decodeWithType(R"({"className":"int","data":5})").encode(), "5");
    EXPECT_EQ(*manager.decodeWithType(R"({"data":2.5,"className":"double"})").get<double>(), 2.5);
    // The text form counts from 1, so {1:2.0}/2 puts 2.0 in the first of two places, and encoding
    // writes the zeros out as well.
    EXPECT_EQ(manager.decodeWithType(R"({"className":"SparseVector","data":"{1:2.0}/2"})").encode(),
              "[2.0,0.0]");
    EXPECT_EQ(manager.decodeWithType(R"({"className":"DateTime","data":"2024-01-01T00:00:00Z"})").typeName(),
              "DateTime");
    // Leaving out the data key ends in a TypeError, just as a null would for a non-nullable int.
    EXPECT_THROW(manager.decodeWithType(R"({"className":"int"})"), TypeError);
    EXPECT_THROW(manager.decodeWithType(R"({"className":"int","data":"5"})"), TypeError);
    // The lookup takes plain names: "int?" is unknown here although decodeAs accepts it. A class
    // name that is no string, or is absent, shows up in the message as its JSON value, 5 or null.
    const struct {
        const char* json;
        const char* message;
    } unknown[] = {
        {R"({"className":"Frob","data":1})", "No deserialization found for type named Frob"},
        {R"({"className":"int?","data":1})", "No deserialization found for type named int?"},
        {R"({"className":5,"data":1})", "No deserialization found for type named 5"},
        {R"({"data":1})", "No deserialization found for type named null"},
    };
    for (const auto& c : unknown) {
        try {
            manager.decodeWithType(c.json);
            ADD_FAILURE() << c.json;
        } catch (const FormatError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    EXPECT_THROW(manager.decodeWithType("[]"), TypeError);
    EXPECT_THROW(manager.decodeWithType("{"), FormatError);
    EXPECT_EQ(manager.decodeWithType(R"({"className":"int","data":5})").exception(), nullptr);
}

TEST_F(BaseRulesTest, DecodedValuesConvertAndReportMismatches) {
    DecodedValue v = manager.decodeAs("5", "int");
    EXPECT_TRUE(v.is<std::int64_t>());
    // get returns a pointer that is null on a mismatch, and it does not convert: a held int is not
    // readable as a double.
    EXPECT_EQ(v.get<double>(), nullptr);
    // take is called on an rvalue and may empty it, so the copy is used up first and v stays
    // intact for the mismatch check.
    DecodedValue copy = v;
    EXPECT_EQ(std::move(copy).take<std::optional<std::int64_t>>(), 5);
    EXPECT_THROW(std::move(v).take<std::string>(), TypeError);
    EXPECT_EQ(DecodedValue().typeName(), "Null");
    EXPECT_EQ(DecodedValue().encode(), "null");
    EXPECT_THROW(DecodedValue().take<std::int64_t>(), TypeError);
}

TEST(ParsedJson, NestedParsesOnOneThreadDoNotDisturbEachOther) {
    ParsedJson outer(R"({"v":"[1.0,2.0]","w":[3]})");
    // Reading a vector from text parses again while the outer document is in use.
    const Vector v = readValue<Vector>(outer.root()["v"].value());
    EXPECT_EQ(v, Vector({1.0, 2.0}));
    // Read after the nested parse on purpose: if both parses shared one buffer, the outer document
    // would be damaged by now and this array would come out wrong.
    EXPECT_EQ(readValue<std::vector<std::int64_t>>(outer.root()["w"].value()), std::vector<std::int64_t>{3});
    ParsedJson second("[1]"); // also while `outer` lives
    EXPECT_EQ(readValue<std::vector<std::int64_t>>(second.root()), std::vector<std::int64_t>{1});
    EXPECT_EQ(readValue<std::vector<std::int64_t>>(outer.root()["w"].value()), std::vector<std::int64_t>{3});
}

} // namespace
} // namespace quorvane::serialization
