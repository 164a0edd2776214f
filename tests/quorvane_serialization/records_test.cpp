/*
 * Tests how records described by a fields() table turn into JSON and back, together with enums,
 * maps, exception records and the className/data wrapper. RecordTest gives its tests a
 * TestProtocol whose constructor registers the types; decode() and decodeWithType() go through it,
 * while encode() and fromJson() are called without it. Many tests edit the text of the shared
 * document fullOuter by searching for a fragment, so they depend on its exact spelling. Failures
 * are told apart by type: TypeError for a missing key or wrong kind, ArgumentError for an enum
 * value that names nothing, FormatError for broken text or an unknown class name.
 */
#include "serialization/json_read.h"
#include "serialization/serialization_manager.h"

#include <gtest/gtest.h>

namespace quorvane::serialization::testing_records {

enum class Level { low, high };
// The labels follow the order of the enumerators, and JSON holds the index: 1 reads as high, which
// toString() prints as "Level.high". Reordering the enumerators would change the meaning of stored
// numbers.
constexpr auto describeEnum(Level) {
    return enumInfo("Level", EnumForm::byIndex, "low", "high");
}

enum class Shape { circle, square };
// JSON holds the label itself, matched with case: "square" is read and "Square" is refused.
constexpr auto describeEnum(Shape) {
    return enumInfo("Shape", EnumForm::byName, "circle", "square");
}

// name is required and weight may be absent, so {"name":"b"} is a complete Inner and
// {"weight":1.0} is not.
struct Inner {
    std::string name;
    std::optional<double> weight;

    static constexpr std::string_view className = "Inner";
    static constexpr auto fields() {
        return std::tuple{field("name", &Inner::name), field("weight", &Inner::weight)};
    }
    bool operator==(const Inner&) const = default;
};

// Has one member for each kind of field under test. The empty braces give count, ratio, flag and
// level defined starting values, so a default Outer encodes with zeros and false.
struct Outer {
    std::optional<std::int64_t> id;
    std::int64_t count{};
    double ratio{};
    bool flag{};
    Level level{};
    std::optional<Shape> shape;
    DateTime time;
    std::optional<Duration> elapsed;
    Inner inner;
    std::vector<Inner> items;
    std::optional<OrderedMap<std::string, std::string>> params;
    bool renamed{};

    static constexpr std::string_view className = "Outer";
    // The table decides both the JSON keys and their order in the output. A key need not match its
    // member: renamed is stored under "renamedKey". It also decides which missing key is reported
    // first.
    static constexpr auto fields() {
        return std::tuple{field("id", &Outer::id),         field("count", &Outer::count),
                          field("ratio", &Outer::ratio),   field("flag", &Outer::flag),
                          field("level", &Outer::level),   field("shape", &Outer::shape),
                          field("time", &Outer::time),     field("elapsed", &Outer::elapsed),
                          field("inner", &Outer::inner),   field("items", &Outer::items),
                          field("params", &Outer::params), field("renamedKey", &Outer::renamed)};
    }
    bool operator==(const Outer&) const = default;
};

// Works as a record and as an exception at once. what() gives the record's own JSON, and it
// follows later changes to the fields.
struct Oops : SerializableExceptionRecord<Oops> {
    std::string message;
    std::optional<std::string> detail;

    // Declaring the two-argument constructor suppresses the implicit default one, so it has to be
    // asked for.
    Oops() = default;
    Oops(std::string message, std::optional<std::string> detail)
        : message(std::move(message)), detail(std::move(detail)) {}

    static constexpr std::string_view className = "Oops";
    static constexpr auto fields() {
        return std::tuple{field("message", &Oops::message), field("detail", &Oops::detail)};
    }
    bool operator==(const Oops&) const = default;
};

// A package's Protocol in miniature.
class TestProtocol : public TableProtocol {
public:
    // Registering a record or enum also makes its optional form decodable, as the tests for
    // std::optional<Inner> and std::optional<Level> show. A list needs its own addType, and its
    // optional form is not covered by that. Shape is not registered, yet it can be read as a field
    // of Outer.
    TestProtocol() {
        addClass<Outer>();
        addClass<Inner>();
        addClass<Oops>();
        addClass<Level>();
        addType<std::vector<Inner>>();
    }
};

namespace {

// Written exactly as encode() would write it: compact, in table order, and without the weight that
// the first item lacks. Tests compare it with encoder output byte for byte and search it for
// fragments such as "count":3.
constexpr const char* fullOuter =
    R"({"id":7,"count":3,"ratio":0.5,"flag":true,"level":1,"shape":"square","time":"2024-03-05T07:08:09.010Z",)"
    R"("elapsed":1500,"inner":{"name":"a","weight":2.0},"items":[{"name":"b"},{"name":"c","weight":1.5}],)"
    R"("params":{"x":"1","y":"2"},"renamedKey":false})";

class RecordTest : public ::testing::Test {
protected:
    TestProtocol protocol;
};

TEST_F(RecordTest, ReadsAndWritesEveryFieldKindInTableOrder) {
    const Outer o = protocol.decode<Outer>(fullOuter);
    EXPECT_EQ(o.id, 7);
    EXPECT_EQ(o.level, Level::high);
    EXPECT_EQ(o.shape, Shape::square);
    // The fraction .010 is 10 milliseconds, the last argument.
    EXPECT_EQ(o.time, DateTime::utc(2024, 3, 5, 7, 8, 9, 10));
    // 1500 in JSON becomes 1500000 here, a factor of 1000 between the written number and the
    // Duration's own count.
    EXPECT_EQ(o.elapsed, Duration{1500000});
    EXPECT_EQ(o.items.size(), 2u);
    // find() returns a pointer that is null for a missing key; the fallback to "" turns that into
    // a failed comparison instead of a null dereference.
    EXPECT_EQ(o.params->find("y") ? *o.params->find("y") : "", "2");
    EXPECT_EQ(encode(o), fullOuter);
    EXPECT_EQ(toString(o), fullOuter);
    EXPECT_EQ(toString(Level::high), "Level.high");
}

TEST_F(RecordTest, NullOptionalFieldsAreLeftOutAndAbsentKeysReadAsNull) {
    Outer o;
    o.inner.name = "n";
    // id, shape, elapsed, params and the inner weight are empty and leave no key behind. The empty
    // list is not optional, so it stays as [].
    EXPECT_EQ(encode(o), R"({"count":0,"ratio":0.0,"flag":false,"level":0,"time":"1970-01-01T00:00:00.000Z",)"
                         R"("inner":{"name":"n"},"items":[],"renamedKey":false})");
    EXPECT_EQ(protocol.decode<Outer>(encode(o)), o);
    // The same record in a looser spelling: explicit nulls, the integer 0 for a double, a time
    // without a fraction, and an unknown key whose nested value is skipped.
    const Outer nulls = protocol.decode<Outer>(
        R"({"id":null,"count":0,"ratio":0,"flag":false,"level":0,"shape":null,"time":"1970-01-01T00:00:00Z",)"
        R"("inner":{"name":"n","weight":null},"items":[],"renamedKey":false,"unknown":{"deep":[1]}})");
    EXPECT_EQ(nulls, o);
}

TEST_F(RecordTest, KeysInAnyOrderRepeatedOrUnknownReadTheSame) {
    const Outer inOrder = protocol.decode<Outer>(fullOuter);
    const Outer shuffled = protocol.decode<Outer>(
        R"({"renamedKey":false,"x":1,"items":[{"weight":1.5,"name":"c","name":"b"},{"name":"c","weight":1.5}],)"
        R"("params":{"x":"1","y":"2"},"inner":{"weight":2.0,"name":"a"},"elapsed":1500,"count":1,"count":3,)"
        R"("time":"2024-03-05T07:08:09.010Z","shape":"square","level":1,"flag":true,"ratio":0.5,"id":7})");
    // The first item names itself "c" and then "b"; the later one wins, just as count goes from 1
    // to 3.
    EXPECT_EQ(shuffled.items[0].name, "b");
    Outer expected = inOrder;
    // The shuffled text gives the first item a weight that fullOuter does not, so this is the one
    // difference to allow for.
    expected.items[0].weight = 1.5;
    EXPECT_EQ(shuffled, expected);
}

TEST_F(RecordTest, ARepeatedKeyReplacesANestedRecordWholeInsteadOfMerging) {
    // The second "inner" has no weight: the first copy's weight must not survive.
    std::string json = fullOuter;
    // size() - 1 is the position of the closing brace, so the repeated key lands last within the
    // root object.
    json.insert(json.size() - 1, R"(,"inner":{"name":"z"})");
    const Outer o = protocol.decode<Outer>(json);
    EXPECT_EQ(o.inner, (Inner{"z", std::nullopt}));
    // The same for a key repeated before the fast path reaches it, and for lists.
    const Outer shuffled = protocol.decode<Outer>(
        R"({"inner":{"name":"a","weight":2.0},"items":[{"name":"b"}],"count":3,"ratio":0.5,"flag":true,)"
        R"("level":1,"time":"2024-03-05T07:08:09.010Z","renamedKey":false,"items":[],)"
        R"("inner":{"weight":1.5,"name":"q","name":"r"}})");
    // Both rules apply at once: the second "inner" replaces the first, and within it "r" replaces
    // "q". The weight is 1.5 from the second copy, not 2.0 from the first.
    EXPECT_EQ(shuffled.inner, (Inner{"r", 1.5}));
    EXPECT_TRUE(shuffled.items.empty());
    // A repeated key still has to hold a valid value.
    json = fullOuter;
    json.insert(json.size() - 1, R"(,"inner":{"weight":1.0})");
    // The second copy has no name. That is an error even though the first copy was complete,
    // because nothing is carried over from it.
    EXPECT_THROW(protocol.decode<Outer>(json), TypeError);
}

TEST_F(RecordTest, TextIsParsedInPlaceOrCopiedWithTheSameResult) {
    std::string spare = fullOuter;
    // simdjson needs readable padding behind the text. Spare capacity in the string can provide
    // it; a tightly sized string or a plain view gives no such room.
    spare.reserve(spare.size() + 200);
    std::string exact(fullOuter);
    exact.shrink_to_fit();
    // The view hides the capacity of the string behind it, so the two arguments stand for the two
    // routes.
    EXPECT_EQ(protocol.decode<Outer>(spare), protocol.decode<Outer>(std::string_view(exact)));
    EXPECT_EQ(protocol.decode<Outer>(exact), protocol.decode<Outer>(fullOuter));
    // Dropping the last character leaves the root object unclosed. resize() keeps the capacity, so
    // the room behind the text is still there.
    spare.resize(spare.size() - 1); // broken text stays broken in place
    EXPECT_THROW(protocol.decode<Outer>(spare), FormatError);
}

TEST_F(RecordTest, FieldsAreAssignableAndListsMutableAfterDecoding) {
    Outer o = protocol.decode<Outer>(fullOuter);
    o.items.push_back(Inner{"d", std::nullopt});
    // After the push there are three items; the swap brings "d" to the front and "b" to the end.
    // The round trip must keep that order.
    std::swap(o.items[0], o.items[2]);
    o.inner.weight.reset();
    o.count = 9;
    const Outer back = protocol.decode<Outer>(encode(o));
    EXPECT_EQ(back, o);
    EXPECT_EQ(back.items[0].name, "d");
}

TEST_F(RecordTest, RejectsMissingRequiredFieldsAndWrongKindsWithTheirLocation) {
    // The messages matter here, not just the type, so the exception is caught and inspected.
    // ADD_FAILURE is reached only if decoding did not throw.
    try {
        protocol.decode<Outer>(R"({"inner":{"name":"a"}})");
        ADD_FAILURE();
    } catch (const TypeError& e) {
        // Several required keys are missing. count is reported because it is the first of them in
        // the table; id comes earlier but is optional.
        EXPECT_STREQ(e.what(), "missing required key \"count\" of Outer");
    }
    const struct {
        const char* json;
        const char* what;
    } cases[] = {
        {R"({"name":null})", "expected String, found null (at name)"},
        {R"({"weight":1.0})", "missing required key \"name\" of Inner"},
        {R"({"name":"a","weight":"heavy"})", "expected double, found String (at weight)"},
    };
    for (const auto& c : cases) {
        try {
            protocol.decode<Inner>(c.json);
            ADD_FAILURE() << c.json;
        } catch (const TypeError& e) {
            EXPECT_STREQ(e.what(), c.what);
        }
    }
    std::string nested = fullOuter;
    // The fragment {"name":"c" is 11 characters long. Replacing it leaves the rest of the object,
    // with its weight, intact, so the number 5 is the only thing wrong.
    nested.replace(nested.find(R"({"name":"c")"), 11, R"({"name":5)");
    try {
        protocol.decode<Outer>(nested);
        ADD_FAILURE();
    } catch (const TypeError& e) {
        EXPECT_EQ(e.path(), "items[1].name");
        EXPECT_STREQ(e.what(), "expected String, found int (at items[1].name)");
    }
    std::string badCount = fullOuter;
    // 3.0 equals 3 but is written as a floating-point number, and an integer field does not take
    // that.
    badCount.replace(badCount.find(R"("count":3)"), 9, R"("count":3.0)");
    EXPECT_THROW(protocol.decode<Outer>(badCount), TypeError);
    EXPECT_THROW(protocol.decode<Outer>("[]"), TypeError);
    // null is a value only for an optional type, as the next line shows; for the plain record it
    // is the wrong kind.
    EXPECT_THROW(protocol.decode<Inner>("null"), TypeError);
    EXPECT_EQ(protocol.decode<std::optional<Inner>>("null"), std::nullopt);
}

TEST_F(RecordTest, EnumValuesOutOfRangeAreArgumentErrorsWithTheExactMessage) {
    // The message must repeat the digits as they were written. Passing them through a double would
    // turn -9223372036854775809 into -9223372036854775808. The large cases are one past the signed
    // maximum, the unsigned 64-bit maximum, a number beyond both, and one below the signed
    // minimum.
    const struct {
        std::string from;
        std::string to;
        const char* what;
    } cases[] = {
        {R"("level":1)", R"("level":2)", R"(Value "2" cannot be converted to "Level")"},
        {R"("level":1)", R"("level":-1)", R"(Value "-1" cannot be converted to "Level")"},
        {R"("shape":"square")", R"("shape":"Square")", R"(Value "Square" cannot be converted to "Shape")"},
        // Integers beyond the signed 64-bit range are still integers that name no value.
        {R"("level":1)", R"("level":9223372036854775808)", R"(Value "9223372036854775808" cannot be converted to "Level")"},
        {R"("level":1)", R"("level":18446744073709551615)",
         R"(Value "18446744073709551615" cannot be converted to "Level")"},
        {R"("level":1)", R"("level":100000000000000000000)",
         R"(Value "100000000000000000000" cannot be converted to "Level")"},
        {R"("level":1)", R"("level":-9223372036854775809)", R"(Value "-9223372036854775809" cannot be converted to "Level")"},
    };
    for (const auto& c : cases) {
        std::string json = fullOuter;
        // The fragment must occur in fullOuter: for an unmatched one find() gives npos, and
        // replace() then throws std::out_of_range.
        json.replace(json.find(c.from), c.from.size(), c.to);
        try {
            protocol.decode<Outer>(json);
            ADD_FAILURE() << json;
        } catch (const ArgumentError& e) {
            EXPECT_STREQ(e.what(), c.what);
        }
    }
    std::string textLevel = fullOuter;
    // A string where an index belongs is the wrong kind of value, so this is a TypeError and not
    // an ArgumentError.
    textLevel.replace(textLevel.find(R"("level":1)"), 9, R"("level":"1")");
    EXPECT_THROW(protocol.decode<Outer>(textLevel), TypeError);
    // Spelling decides: 1e20 is a floating-point number and a TypeError, while the same amount
    // written out in digits is an integer that names no value.
    EXPECT_THROW(protocol.decode<Level>("1e20"), TypeError);
    EXPECT_THROW(protocol.decode<Level>("1.0"), TypeError);
    EXPECT_EQ(protocol.decode<Level>("1"), Level::high);
    EXPECT_THROW(protocol.decode<Level>("null"), TypeError);
    EXPECT_EQ(protocol.decode<std::optional<Level>>("null"), std::nullopt);
}

TEST_F(RecordTest, ExceptionRecordsAreThrowableFromClassNameWrappers) {
    // className selects the registered type and data holds its fields. The result remembers
    // whether that type is an exception record.
    const DecodedValue v = protocol.decodeWithType(R"({"className":"Oops","data":{"message":"boom"}})");
    ASSERT_NE(v.exception(), nullptr);
    try {
        v.rethrowIfException();
        ADD_FAILURE();
    } catch (const Oops& e) {
        EXPECT_EQ(e.message, "boom");
        EXPECT_STREQ(e.what(), R"({"message":"boom"})");
    }
    // Throwing once does not use up the stored value. This time it is caught through the common
    // base class, and what() still gives the derived record's JSON.
    try {
        v.rethrowIfException();
    } catch (const SerializableException& e) {
        EXPECT_STREQ(e.what(), R"({"message":"boom"})");
    }
    Oops assigned("a", "b");
    assigned.message = "changed";
    // The text reflects the assignment made after construction, so it cannot be fixed in the
    // constructor.
    EXPECT_STREQ(assigned.what(), R"({"message":"changed","detail":"b"})");
    EXPECT_EQ(protocol.decodeWithType(R"({"className":"Inner","data":{"name":"x"}})").exception(), nullptr);
    EXPECT_EQ(*protocol.decodeWithType(R"({"className":"Inner","data":{"name":"x"}})").get<Inner>(),
              (Inner{"x", {}}));
    // A class name must match as written: "Inner?" is not taken as a nullable Inner, even with
    // null as its data.
    EXPECT_THROW(protocol.decodeWithType(R"({"className":"Inner?","data":null})"), FormatError);
}

TEST_F(RecordTest, OfARepeatedKeyTheLastCountsInWrappersAndMapEntriesToo) {
    // As for a record's keys: the class name, the data, and a map entry's key and value.
    EXPECT_EQ(*protocol.decodeWithType(R"({"className":"Oops","className":"Inner","data":{"name":"x"}})").get<Inner>(),
              (Inner{"x", {}}));
    EXPECT_EQ(*protocol.decodeWithType(R"({"className":"Inner","data":{"name":"x"},"data":{"name":"y"}})").get<Inner>(),
              (Inner{"y", {}}));
    using IntMap = OrderedMap<std::int64_t, std::string>;
    // Key and value are settled only at the end of the entry, so one entry 2 to "b" remains and
    // nothing is stored under 1.
    EXPECT_EQ(encode(fromJson<IntMap>(R"([{"k":1,"v":"a","k":2,"v":"b"}])")), R"([{"k":2,"v":"b"}])");
    // And a map from text keys keeps the last value at the first key's place.
    EXPECT_EQ(encode(fromJson<OrderedMap<std::string, std::string>>(R"({"x":"1","y":"2","x":"3"})")),
              R"({"x":"3","y":"2"})");
}

TEST(RepeatedKeys, AreFoundAtAnyDepthWithWhereTheyAre) {
    struct Case {
        const char* json;
        // No value means that no key repeats. An empty second string means the repeat is in the
        // root object itself.
        std::optional<std::pair<std::string, std::string>> expected; // key, where
    };
    // An object's own keys are checked before its values: in the third case "slow" repeats inside
    // the first filter, but the repeated "filter" around it is reported. The same key in two
    // sibling objects is not a repeat, as the second to last object case shows.
    const std::vector<Case> cases = {
        {R"({"method":"a","n":1})", std::nullopt},
        {R"({"method":"clearAllLogs","method":"getRuntimeSettings"})", {{"method", ""}}},
        {R"({"filter":{"slow":true,"slow":false},"filter":{}})", {{"filter", ""}}},
        {R"({"filter":{"endpoint":"a","slow":true,"endpoint":"b"}})", {{"endpoint", "filter"}}},
        {R"({"list":[{"a":1},{"b":1,"b":2}]})", {{"b", "list[1]"}}},
        {R"([[{"x":{"y":1,"y":1}}]])", {{"y", "[0][0].x"}}},
        {R"({"a":{"b":1},"c":{"b":1}})", std::nullopt},
        {R"("text")", std::nullopt},
    };
    for (const Case& c : cases) {
        const ParsedJson document(c.json);
        const auto found = findRepeatedKey(document.root());
        // This has to stop the test on a mismatch, because the checks below dereference c.expected
        // whenever something was found.
        ASSERT_EQ(found.has_value(), c.expected.has_value()) << c.json;
        if (found) {
            EXPECT_EQ(found->key, c.expected->first) << c.json;
            EXPECT_EQ(found->where, c.expected->second) << c.json;
        }
    }
}

TEST_F(RecordTest, MapsReadBothShapes) {
    using IntMap = OrderedMap<std::int64_t, std::string>;
    const auto m = fromJson<IntMap>(R"([{"k":1,"v":"a"},{"k":2,"v":"b"},{"k":1,"v":"c"}])");
    // The second entry for 1 changes the value to "c" but keeps the place of the first, ahead of
    // 2.
    EXPECT_EQ(encode(m), R"([{"k":1,"v":"c"},{"k":2,"v":"b"}])");
    // Text keys are not converted to integers, so "1" does not stand for 1.
    EXPECT_THROW(fromJson<IntMap>(R"({"1":"a"})"), TypeError);
    EXPECT_THROW(fromJson<IntMap>(R"([{"v":"a"}])"), TypeError);
    const auto s = fromJson<OrderedMap<std::string, std::string>>(R"([{"k":"x","v":"1"}])");
    // A map with text keys accepts the array of entries when read but is written back as an
    // object.
    EXPECT_EQ(encode(s), R"({"x":"1"})");
    EXPECT_THROW((fromJson<OrderedMap<std::string, std::string>>(R"({"x":1})")), TypeError);
    // An empty map of any key type is written as {} and read back from {} or [].
    EXPECT_EQ(encode(IntMap{}), "{}");
    EXPECT_TRUE(fromJson<IntMap>("{}").empty());
    EXPECT_TRUE(fromJson<IntMap>("[]").empty());
    EXPECT_EQ(encode(fromJson<IntMap>(encode(IntMap{}))), "{}");
}

TEST_F(RecordTest, ListsOfRecordsDecodeThroughTheProtocol) {
    const auto items = protocol.decode<std::vector<Inner>>(R"([{"name":"a"},{"name":"b","weight":1}])");
    ASSERT_EQ(items.size(), 2u);
    // The integer 1 is accepted for a double field.
    EXPECT_EQ(items[1].weight, 1.0);
    EXPECT_THROW(protocol.decode<std::vector<Inner>>("null"), TypeError);
    // The two nulls fail differently: the list type is registered and rejects the value, while its
    // optional form is not registered, so the lookup of the type fails first.
    EXPECT_THROW(protocol.decode<std::optional<std::vector<Inner>>>("null"),
                 DeserializationTypeNotFoundException);
}

} // namespace
} // namespace quorvane::serialization::testing_records
