/*
 * Checks single service records and the Protocol that decodes them, mostly by decoding a short
 * JSON text, looking at a few members and encoding the value again. The cases mark the limits of
 * each record: which keys may be missing, which number forms are accepted, and whether an enum
 * travels by index or by name. The kind of error matters as much as the failure: a wrong or
 * missing value gives TypeError, an unknown enum value ArgumentError, an unregistered type
 * DeserializationTypeNotFoundException and an unknown class name FormatError. The tests share no
 * changing state, so their order is free.
 */
#include "serialization/json_read.h"
#include "service_client/protocol.h"

#include <gtest/gtest.h>

namespace quorvane::service_client {
namespace {

using serialization::ArgumentError;
using serialization::DeserializationTypeNotFoundException;
using serialization::encode;
using serialization::FormatError;
using serialization::TypeError;

const Protocol& protocol() {
    return Protocol::instance();
}

// Lets a test name just the type it wants. Errors from the protocol pass through unchanged, which
// the EXPECT_THROW checks rely on.
template <class T> T decode(std::string_view json) {
    return protocol().decode<T>(json);
}

// Returns the message so that a test can compare its exact words. Other exception types are not
// caught and fail the test by leaving it, and a call that does not throw gives a marker that
// matches no expected message.
std::string argumentErrorOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const ArgumentError& e) {
        return e.what();
    }
    return "(no ArgumentError)";
}

// Already in canonical form, so it can be both input and expected output. Tests derive bad
// variants by replacing exact pieces of it, so a change to logLevel or order here has to be
// carried over to those searches.
constexpr const char* logEntryJson =
    R"({"id":1,"sessionLogId":2,"serverId":"s","time":"2024-03-05T07:08:09.010Z","logLevel":2,"message":"m","order":3})";

TEST(SessionLogRecords, FilterWithOnlyBooleansWritesExactlyThoseKeys) {
    SessionLogFilter f;
    f.slow = true;
    EXPECT_EQ(encode(f), R"({"slow":true,"error":false,"open":false})");
    // The optional fields are set after the boolean, yet endpoint is written first and
    // lastSessionLogId last. The order belongs to the record and not to the assignments.
    f.endpoint = "e";
    f.lastSessionLogId = 9;
    EXPECT_EQ(encode(f), R"({"endpoint":"e","slow":true,"error":false,"open":false,"lastSessionLogId":9})");
    EXPECT_EQ(decode<SessionLogFilter>(encode(f)), f);
}

TEST(SessionLogRecords, SessionLogEntryDurationAndTimes) {
    // The input is deliberately not canonical: duration is the integer 2 and touched has no
    // fraction. The encoded form normalises them to 2.0 and 10.000Z.
    const auto e = decode<SessionLogEntry>(
        R"({"serverId":"s","time":"2024-03-05T07:08:09.010Z","duration":2,"touched":"2024-03-05T07:08:10Z"})");
    EXPECT_EQ(e.duration, 2.0);
    EXPECT_TRUE(e.time.isUtc());
    EXPECT_TRUE(e.touched.isUtc());
    EXPECT_EQ(encode(e), R"({"serverId":"s","time":"2024-03-05T07:08:09.010Z","duration":2.0,)"
                         R"("touched":"2024-03-05T07:08:10.000Z"})");
    const auto noDuration = decode<SessionLogEntry>(
        R"({"serverId":"s","time":"2024-03-05T07:08:09Z","touched":"2024-03-05T07:08:09Z"})");
    EXPECT_EQ(noDuration.duration, std::nullopt);
    // Leaving out touched is an error, whereas leaving out duration just above gives an empty
    // optional.
    EXPECT_THROW(decode<SessionLogEntry>(R"({"serverId":"s","time":"2024-03-05T07:08:09Z"})"), TypeError);
}

TEST(SessionLogRecords, LogEntryLevelAndOrder) {
    const auto e = decode<LogEntry>(logEntryJson);
    EXPECT_EQ(e.logLevel, LogLevel::warning);
    EXPECT_EQ(serialization::toString(e.logLevel), "LogLevel.warning");
    EXPECT_EQ(encode(e), logEntryJson);
    std::string level5 = logEntryJson;
    // The length 12 covers "logLevel":2 exactly, quotes and digit included. The new value 5 lies
    // one past fatal, which is 4.
    level5.replace(level5.find(R"("logLevel":2)"), 12, R"("logLevel":5)");
    EXPECT_EQ(argumentErrorOf([&] { decode<LogEntry>(level5); }),
              R"(Value "5" cannot be converted to "LogLevel")");
    std::string noOrder = logEntryJson;
    // Removes ten characters, the comma before the key included, so what remains is valid JSON and
    // the error can come just from the missing field.
    noOrder.replace(noOrder.find(R"(,"order":3)"), 10, "");
    EXPECT_THROW(decode<LogEntry>(noOrder), TypeError);
}

TEST(SessionLogRecords, SessionLogInfoListsAreRequiredButMayBeEmpty) {
    const std::string entry =
        R"({"serverId":"s","time":"2024-03-05T07:08:09Z","touched":"2024-03-05T07:08:09Z"})";
    // The queries key is absent, which is refused; the same key with an empty list is accepted in
    // the next step.
    EXPECT_THROW(decode<SessionLogInfo>(R"({"sessionLogEntry":)" + entry + R"(,"logs":[],"messages":[]})"),
                 TypeError);
    auto info = decode<SessionLogInfo>(R"({"sessionLogEntry":)" + entry + R"(,"queries":[],"logs":[)" +
                                       logEntryJson + R"(],"messages":[]})");
    EXPECT_TRUE(info.queries.empty());
    ASSERT_EQ(info.logs.size(), 1u);
    // Appending an element of the vector to itself is allowed: push_back has to cope even when the
    // storage moves.
    info.logs.push_back(info.logs[0]);
    info.logs[1].order = 0;
    // The appended copy has order 0 and the original 3, so sorting must bring the copy to the
    // front. This shows that a decoded list can be edited and reordered like any vector.
    std::sort(info.logs.begin(), info.logs.end(), [](auto& a, auto& b) { return a.order < b.order; });
    EXPECT_EQ(info.logs[0].order, 0);
}

TEST(SettingsRecords, LogSettingsCarryAllTenKeys) {
    LogSettings s;
    s.slowSessionDuration = 1.0;
    s.slowQueryDuration = 0.25;
    // Just the two durations were set, but the flags and the level are written with their
    // defaults, because none of the ten keys is optional.
    const std::string json = encode(s);
    EXPECT_EQ(json,
              R"({"logLevel":0,"logAllSessions":false,"logAllQueries":false,"logSlowSessions":false,)"
              R"("logStreamingSessionsContinuously":false,"logSlowQueries":false,"logFailedSessions":false,)"
              R"("logFailedQueries":false,"slowSessionDuration":1.0,"slowQueryDuration":0.25})");
    std::string missing = json;
    // Cuts 25 characters, from the comma to the last digit of 0.25, and leaves the closing brace
    // in place.
    missing.replace(missing.find(R"(,"slowQueryDuration":0.25)"), 25, "");
    EXPECT_THROW(decode<LogSettings>(missing), TypeError);
}

TEST(SettingsRecords, OverridesAndRuntimeSettingsRoundTripAfterEditing) {
    LogSettingsOverride o;
    o.endpoint = "greeting";
    const std::string json = encode(o);
    // The first 40 characters reach just into the nested object, which proves that logSettings
    // directly follows endpoint with nothing in between.
    EXPECT_EQ(json.substr(0, 40), R"({"endpoint":"greeting","logSettings":{"l)");
    // Searching the whole text works because no key inside logSettings contains the word module or
    // method.
    EXPECT_EQ(json.find("module"), std::string::npos);
    EXPECT_EQ(json.find("method"), std::string::npos);

    RuntimeSettings r;
    // An empty list is still written as a key, unlike an unset optional field, which is dropped.
    EXPECT_NE(encode(r).find(R"("logSettingsOverrides":[])"), std::string::npos);
    // Goes on with a decoded value in place of the default one, so the edits below are made to
    // what a caller would have received.
    r = decode<RuntimeSettings>(encode(r));
    r.logSettingsOverrides.push_back(o);
    r.logSettings.logLevel = LogLevel::error;
    // Adding, erasing and adding again leaves one override, which the final round trip has to
    // preserve together with the changed level.
    r.logSettingsOverrides.erase(r.logSettingsOverrides.begin());
    r.logSettingsOverrides.push_back(o);
    EXPECT_EQ(decode<RuntimeSettings>(encode(r)), r);
}

TEST(HealthRecords, ValuesAcceptAnyNumberButGranularityNeedsAnInteger) {
    // Stops after the comma that follows value, so each use supplies its own granularity and
    // closing brace.
    const std::string base =
        R"({"name":"cpu","serverId":"0","timestamp":"2024-01-01T00:00:00Z","isHealthy":true,"value":42,)";
    const auto m = decode<ServerHealthMetric>(base + R"("granularity":1})");
    EXPECT_EQ(m.value, 42.0);
    // Even 1.0 is refused for an integer field, although it has no fractional part, while value
    // takes the integer 42 and holds 42.0.
    EXPECT_THROW(decode<ServerHealthMetric>(base + R"("granularity":1.0})"), TypeError);
    ServerHealthMetric built{std::nullopt, "cpu", "0", serialization::DateTime::utc(2024), true, 0.5, 60};
    // The id was left empty, so the text opens with the name key; nine characters are enough to
    // show it.
    EXPECT_EQ(encode(built).substr(0, 9), R"({"name":")");
    const auto result =
        decode<ServerHealthResult>(R"({"metrics":[)" + base +
                                   R"("granularity":60}],"connectionInfos":[)"
                                   R"({"serverId":"0","timestamp":"2024-01-01T00:00:00Z","active":1,)"
                                   R"("closing":0,"idle":2,"granularity":1}]})");
    EXPECT_EQ(result.metrics[0].granularity, 60);
    EXPECT_EQ(result.connectionInfos[0].idle, 2);
}

TEST(OtherRecords, EnumsByIndexAndByName) {
    // Index 13 is isNotNull and is accepted below; 14 is one further and is refused with a message
    // that quotes the number.
    EXPECT_EQ(argumentErrorOf([] { decode<FilterConstraint>(R"({"type":14,"column":"c","value":"v"})"); }),
              R"(Value "14" cannot be converted to "FilterConstraintType")");
    EXPECT_EQ(decode<FilterConstraint>(R"({"type":13,"column":"c","value":"v"})").type,
              FilterConstraintType::isNotNull);
    // One record with both enum forms: the element type and vectorColumnType are indexes, while
    // the distance function is a name. The parameters list m before ef, so the byte comparison
    // below also shows that the map keeps the order it was given and does not sort its keys.
    const std::string index = R"({"indexName":"i","elements":[{"type":1,"definition":"d"}],"type":"hnsw",)"
                              R"("isUnique":false,"isPrimary":false,"vectorDistanceFunction":"cosine",)"
                              R"("vectorColumnType":11,"parameters":{"m":"16","ef":"64"}})";
    const auto def = decode<IndexDefinition>(index);
    EXPECT_EQ(def.vectorDistanceFunction, VectorDistanceFunction::cosine);
    EXPECT_EQ(def.vectorColumnType, ColumnType::halfvec);
    EXPECT_EQ(def.elements[0].type, IndexElementDefinitionType::expression);
    EXPECT_EQ(encode(def), index);
    std::string capital = index;
    // Names are matched with regard to case, so one capital letter is enough for an ArgumentError.
    capital.replace(capital.find("cosine"), 6, "Cosine");
    EXPECT_EQ(argumentErrorOf([&] { decode<IndexDefinition>(capital); }),
              R"(Value "Cosine" cannot be converted to "VectorDistanceFunction")");
    EXPECT_EQ(encode(DatabaseMigrationActionType::createTableIfNotExists), R"("createTableIfNotExists")");
    EXPECT_EQ(decode<DatabaseMigrationWarningType>(R"("notNullAdded")"),
              DatabaseMigrationWarningType::notNullAdded);
    // An enum that travels by name does not accept an index. A number has the wrong JSON type
    // here, hence TypeError and not the ArgumentError of an unknown name.
    EXPECT_THROW(decode<DatabaseMigrationWarningType>("2"), TypeError);
}

TEST(OtherRecords, OptionalEnumsDurationsAndOddKeys) {
    // The onUpdate and matchType keys are left out while onDelete is present, so the optional
    // enums are seen both empty and filled: 4 is cascade.
    const auto fk = decode<ForeignKeyDefinition>(
        R"({"constraintName":"c","columns":["a"],"referenceTable":"t","referenceTableSchema":"public",)"
        R"("referenceColumns":["id"],"onDelete":4})");
    EXPECT_EQ(fk.onUpdate, std::nullopt);
    EXPECT_EQ(fk.onDelete, ForeignKeyAction::cascade);
    EXPECT_EQ(encode(fk).find("onUpdate"), std::string::npos);

    const auto bulk = decode<BulkQueryResult>(
        R"({"headers":[{"name":"a"}],"data":"[]","numAffectedRows":0,"duration":1500})");
    // The number 1500 on the wire becomes a Duration made from 1'500'000, a factor of one
    // thousand, and encoding turns it back into 1500.
    EXPECT_EQ(bulk.duration, serialization::Duration{1'500'000});
    EXPECT_EQ(encode(bulk), R"({"headers":[{"name":"a"}],"data":"[]","numAffectedRows":0,"duration":1500})");

    // The member is called destructive but its key is destrucive. The text with the usual spelling
    // fails below because the required key is then missing, so the two names must not be brought
    // into line on one side alone.
    const std::string warning =
        R"({"type":"tableDropped","message":"m","table":"t","columns":[],"destrucive":true})";
    EXPECT_TRUE(decode<DatabaseMigrationWarning>(warning).destructive);
    EXPECT_EQ(encode(decode<DatabaseMigrationWarning>(warning)), warning);
    EXPECT_THROW(decode<DatabaseMigrationWarning>(
                     R"({"type":"tableDropped","message":"m","table":"t","columns":[],"destructive":true})"),
                 TypeError);

    // The delimiter x is needed because the byteData text ends in a bracket followed by a quote.
    // The part between the first pair of single quotes is base64: aGk= stands for the two bytes of
    // hi.
    const auto storage = decode<CloudStorageEntry>(
        R"x({"storageId":"public","path":"a.txt","addedTime":"2024-01-01T00:00:00Z","byteData":"decode('aGk=', 'base64')","verified":true})x");
    EXPECT_EQ(storage.byteData.bytes, (std::vector<std::uint8_t>{'h', 'i'}));
    EXPECT_NE(encode(storage).find(R"x("byteData":"decode('aGk=', 'base64')")x"), std::string::npos);
}

TEST(OtherRecords, NestedDefinitionsRoundTrip) {
    DatabaseMigration migration;
    DatabaseMigrationAction create;
    create.type = DatabaseMigrationActionType::createTable;
    TableDefinition table;
    table.name = "t";
    table.schema = "public";
    // The members are given by position in the order of the JSON keys, from name to
    // vectorDimension, which is left empty.
    table.columns.push_back(
        {"id", ColumnType::bigint, false, "nextval('t_id_seq'::regclass)", "int?", std::nullopt});
    // Also by position: name, no table space, one element, type, unique, primary, then four empty
    // optionals from predicate to parameters. Swapping the two booleans would still compile, so
    // keep to the record's order.
    table.indexes.push_back({"t_pkey",
                             std::nullopt,
                             {{IndexElementDefinitionType::column, "id"}},
                             "btree",
                             true,
                             true,
                             std::nullopt,
                             std::nullopt,
                             std::nullopt,
                             std::nullopt});
    create.createTable = table;
    migration.actions.push_back(create);
    migration.warnings.push_back({DatabaseMigrationWarningType::columnDropped, "m", "t", {"x"}, true});
    migration.migrationApiVersion = 1;
    // Compares the objects and not the text, so it covers the nested table, columns and index
    // through their equality operators.
    EXPECT_EQ(decode<DatabaseMigration>(encode(migration)), migration);
    // The same table appears as target and as live, one installed migration is listed, and the
    // last list stays empty, so filled and empty lists are both carried through.
    DatabaseDefinitions defs{{table}, {table}, {{1, "m", "v", serialization::DateTime::utc(2024)}}, {}};
    EXPECT_EQ(decode<DatabaseDefinitions>(encode(defs)), defs);
}

TEST(ServiceProtocol, KnowsItsFiftySixClassNamesAndListTypes) {
    EXPECT_EQ(protocol().classNames().size(), 56u);
    // With a question mark each registered name must accept null, including names of enums and
    // exceptions.
    for (const std::string& name : protocol().classNames())
        EXPECT_TRUE(protocol().decodeAs("null", name + "?").isNull()) << name;
    EXPECT_EQ(protocol().decode<std::vector<std::string>>(R"(["a","b"])"),
              (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(protocol().decode<std::optional<std::vector<std::string>>>("null"), std::nullopt);
    EXPECT_THROW(protocol().decode<std::vector<std::string>>("null"), TypeError);
    using TextMap = serialization::OrderedMap<std::string, std::string>;
    EXPECT_EQ(protocol().decode<std::optional<TextMap>>("null"), std::nullopt);
    // The keys b and a come back in the order received, which a sorted map would have reversed.
    EXPECT_EQ(encode(protocol().decode<std::optional<TextMap>>(R"({"b":"1","a":"2"})")),
              R"({"b":"1","a":"2"})");
    // Being optional covers a null in place of the whole map, not a wrong value inside it: the
    // number 1 is not turned into text.
    EXPECT_THROW(protocol().decode<std::optional<TextMap>>(R"({"b":1})"), TypeError);
    EXPECT_EQ(protocol().decode<std::vector<LogEntry>>(std::string("[") + logEntryJson + "]").size(), 1u);
    EXPECT_EQ(protocol().decode<std::optional<LogEntry>>("null"), std::nullopt);
    EXPECT_THROW(protocol().decode<LogEntry>("null"), TypeError);
    EXPECT_EQ(protocol().decode<std::int64_t>("3"), 3); // base rules
    // The extra brackets keep the comma in the template arguments from splitting the macro call.
    // The type itself is not registered, so the lookup fails whatever the JSON holds.
    EXPECT_THROW((protocol().decode<serialization::OrderedMap<std::int64_t, std::string>>("[]")),
                 DeserializationTypeNotFoundException);
    // An empty list would suit any element type, but the list type has to be registered before its
    // contents are looked at.
    EXPECT_THROW(protocol().decode<std::vector<std::int64_t>>("[]"), DeserializationTypeNotFoundException);
}

TEST(ServiceProtocol, ClassNameWrappersAndExceptions) {
    const auto sql =
        protocol().decodeWithType(R"({"className":"QuorvaneSqlException","data":{"message":"m","sql":"s"}})");
    // Fatal, because the steps after it make sense just for a value that holds an exception.
    ASSERT_NE(sql.exception(), nullptr);
    try {
        // Throws the concrete type, so the catch clause can read sql. The exception's what text is
        // its JSON form, the same that a failed client call reports.
        sql.rethrowIfException();
    } catch (const QuorvaneSqlException& e) {
        EXPECT_EQ(e.sql, "s");
        EXPECT_STREQ(e.what(), R"({"message":"m","sql":"s"})");
    }
    // Three further exception records, checked through the common base that lets a caller handle
    // them together.
    for (const char* json : {R"({"className":"AccessDeniedException","data":{"message":"no"}})",
                             R"({"className":"FileNotFoundException","data":{"message":"no"}})",
                             R"({"className":"BulkDataException","data":{"message":"no"}})"}) {
        const auto v = protocol().decodeWithType(json);
        EXPECT_NE(v.exception(), nullptr) << json;
        EXPECT_THROW(v.rethrowIfException(), serialization::SerializableException);
    }
    // A value that is not an exception gives a null pointer from exception(), which is how calling
    // code can tell a thrown record from ordinary data.
    const auto level = protocol().decodeWithType(R"({"className":"LogLevel","data":4})");
    EXPECT_EQ(*level.get<LogLevel>(), LogLevel::fatal);
    EXPECT_EQ(level.exception(), nullptr);
    EXPECT_EQ(protocol().decodeWithType(R"({"className":"int","data":5})").encode(), "5");
    // The name null wins over the data: the 5 is ignored and the result is null.
    EXPECT_TRUE(protocol().decodeWithType(R"({"className":"null","data":5})").isNull());
    try {
        // The prefix is not stripped or passed on to another protocol. The whole name is looked
        // up, not found, and repeated in the message.
        protocol().decodeWithType(R"({"className":"quorvane_auth.UserInfo","data":{}})");
        ADD_FAILURE();
    } catch (const FormatError& e) {
        EXPECT_STREQ(e.what(), "No deserialization found for type named quorvane_auth.UserInfo");
    }
    // Without the question mark the wrapper does not allow null data, in line with decoding
    // LogEntry directly.
    EXPECT_THROW(protocol().decodeWithType(R"({"className":"LogEntry","data":null})"), TypeError);
}

} // namespace
} // namespace quorvane::service_client
