/*
 * Declares plain value types that describe themselves to the serializer. Each struct offers a
 * className and a fields() tuple that pairs an encoded key with a pointer to a member, and each
 * enum has a describeEnum overload giving its name, its form and its value names, so no type here
 * holds parsing code of its own. Records nest by value: a DatabaseMigration owns its actions,
 * which own table migrations and, below those, column, index and foreign key definitions, so the
 * smaller types are declared first. The structs do not check that members agree with one another,
 * so code that reads them must. DateTime and field are used unqualified without a using
 * declaration here, so an included header has to supply them.
 */
#pragma once

// The other records of the insights service: caches, cluster, file storage, future calls, bulk data,
// database definitions and migrations, and the exceptions a failed call may carry. The application
// only meets the four exception records, in failure responses; all decode and encode like the others.

#include "serialization/encode.h"
#include "serialization/ordered_map.h"
#include "serialization/record.h"
#include "serialization/value_kinds.h"
#include "service_client/session_log_records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace quorvane::service_client {

using serialization::ByteData;
using serialization::Duration;
using serialization::EnumForm;
using serialization::enumInfo;

// ---- enums ----

enum class ColumnType {
    // The order of these enumerators is part of the data format, because the enum is described as
    // EnumForm::byIndex. text is 0, bigint is 6 and bit is 13; a new type inserted before bigint
    // would shift it to 7 and change the meaning of data exchanged with a peer that still uses the
    // old order.
    text,
    boolean,
    integer,
    doublePrecision,
    timestampWithoutTimeZone,
    bytea,
    bigint,
    uuid,
    json,
    unknown,
    vector,
    halfvec,
    sparsevec,
    bit
};
// The parameter has no name because only its type matters: it selects this overload for a
// ColumnType value, and argument-dependent lookup finds it in the enum's own namespace.
constexpr auto describeEnum(ColumnType) {
    // enumInfo receives the names without their enumerators, so position is the only link between
    // the two lists. Both must change together and in the same order: the seventh name, "bigint",
    // belongs to the enumerator with value 6.
    return enumInfo("ColumnType", EnumForm::byIndex, "text", "boolean", "integer", "doublePrecision",
                    "timestampWithoutTimeZone", "bytea", "bigint", "uuid", "json", "unknown", "vector",
                    "halfvec", "sparsevec", "bit");
}

// Described by index as well, so equals is 0, between is 10 and isNotNull is 13. The names are
// case-sensitive text next to C++ identifiers, and the compiler does not check that the two lists
// match.
enum class FilterConstraintType {
    equals,
    notEquals,
    like,
    iLike,
    notLike,
    notILike,
    lessThan,
    lessThanOrEquals,
    greaterThan,
    greaterThanOrEquals,
    between,
    inThePast,
    isNull,
    isNotNull
};
constexpr auto describeEnum(FilterConstraintType) {
    return enumInfo("FilterConstraintType", EnumForm::byIndex, "equals", "notEquals", "like", "iLike",
                    "notLike", "notILike", "lessThan", "lessThanOrEquals", "greaterThan",
                    "greaterThanOrEquals", "between", "inThePast", "isNull", "isNotNull");
}

// ForeignKeyDefinition holds this type inside std::optional, which keeps "no action given" apart
// from setNull, the enumerator with value 0.
enum class ForeignKeyAction { setNull, setDefault, restrict, noAction, cascade };
constexpr auto describeEnum(ForeignKeyAction) {
    return enumInfo("ForeignKeyAction", EnumForm::byIndex, "setNull", "setDefault", "restrict", "noAction",
                    "cascade");
}

enum class ForeignKeyMatchType { full, partial, simple };
constexpr auto describeEnum(ForeignKeyMatchType) {
    return enumInfo("ForeignKeyMatchType", EnumForm::byIndex, "full", "partial", "simple");
}

enum class IndexElementDefinitionType { column, expression };
constexpr auto describeEnum(IndexElementDefinitionType) {
    return enumInfo("IndexElementDefinitionType", EnumForm::byIndex, "column", "expression");
}

// Not to be confused with serialization::EnumForm, which has enumerators of the same names. This
// enum is itself a value that can be encoded, while EnumForm picks how an enum is encoded; here
// that form is byIndex, whichever of the two values is held.
enum class EnumSerialization { byName, byIndex };
constexpr auto describeEnum(EnumSerialization) {
    return enumInfo("EnumSerialization", EnumForm::byIndex, "byName", "byIndex");
}

// Described as EnumForm::byName, unlike the enums above, so the spelling in describeEnum is what
// has to stay stable. Moving an enumerator does no harm to the format if its name moves with it,
// but changing a name string does.
enum class DatabaseMigrationActionType { createTable, createTableIfNotExists, deleteTable, alterTable };
constexpr auto describeEnum(DatabaseMigrationActionType) {
    return enumInfo("DatabaseMigrationActionType", EnumForm::byName, "createTable", "createTableIfNotExists",
                    "deleteTable", "alterTable");
}

// The value-initialized default is tableDropped, so a DatabaseMigrationWarning built without a
// type already claims a dropped table; set the type explicitly when creating one.
enum class DatabaseMigrationWarningType { tableDropped, columnDropped, notNullAdded, uniqueIndexCreated };
constexpr auto describeEnum(DatabaseMigrationWarningType) {
    return enumInfo("DatabaseMigrationWarningType", EnumForm::byName, "tableDropped", "columnDropped",
                    "notNullAdded", "uniqueIndexCreated");
}

// IndexDefinition uses this by-name enum next to the by-index ColumnType, so the two enum members
// of that one record are described with different forms.
enum class VectorDistanceFunction { l2, innerProduct, cosine, l1, hamming, jaccard };
constexpr auto describeEnum(VectorDistanceFunction) {
    return enumInfo("VectorDistanceFunction", EnumForm::byName, "l2", "innerProduct", "cosine", "l1",
                    "hamming", "jaccard");
}

// ---- caches and cluster ----

struct CacheInfo {
    // The empty braces matter: without them a default-initialized CacheInfo would hold
    // indeterminate counts. With them both counts start at 0.
    std::int64_t numEntries{};
    std::int64_t maxEntries{};
    // An empty optional and a present but empty list are different states, and they compare
    // unequal. Test for presence before walking the keys.
    std::optional<std::vector<std::string>> keys;

    // The type's name as text, for the class-name wrapper that Protocol::decodeWithType reads. It
    // is a separate literal, so renaming the struct leaves it unchanged, and altering it breaks
    // agreement with a peer that uses the old name.
    static constexpr std::string_view className = "CacheInfo";
    // Static because it describes the type and not an object: the tuple holds keys and member
    // pointers, and the caller applies them to an instance. A new member must be added here too,
    // otherwise operator== compares it but the encoded form does not carry it. The key is
    // independent of the member's C++ name, so a member can be renamed without changing the
    // format.
    static constexpr auto fields() {
        return std::tuple{field("numEntries", &CacheInfo::numEntries),
                          field("maxEntries", &CacheInfo::maxEntries), field("keys", &CacheInfo::keys)};
    }
    // The defaulted comparison goes member by member in declaration order. It follows the members
    // themselves and not fields(), so a member left out of the tuple still counts for equality.
    bool operator==(const CacheInfo&) const = default;
};

// The three caches share one type, so swapping two of them in an initializer compiles without
// complaint; designated initializers keep them apart.
struct CachesInfo {
    CacheInfo local;
    CacheInfo localPrio;
    CacheInfo global;

    static constexpr std::string_view className = "CachesInfo";
    static constexpr auto fields() {
        return std::tuple{field("local", &CachesInfo::local), field("localPrio", &CachesInfo::localPrio),
                          field("global", &CachesInfo::global)};
    }
    bool operator==(const CachesInfo&) const = default;
};

struct DistributedCacheEntry {
    std::string data;

    static constexpr std::string_view className = "DistributedCacheEntry";
    static constexpr auto fields() { return std::tuple{field("data", &DistributedCacheEntry::data)}; }
    bool operator==(const DistributedCacheEntry&) const = default;
};

struct ClusterServerInfo {
    std::string serverId;

    static constexpr std::string_view className = "ClusterServerInfo";
    static constexpr auto fields() { return std::tuple{field("serverId", &ClusterServerInfo::serverId)}; }
    bool operator==(const ClusterServerInfo&) const = default;
};

// An empty list is the default state and cannot be told apart from a cluster reported with no
// servers.
struct ClusterInfo {
    std::vector<ClusterServerInfo> servers;

    static constexpr std::string_view className = "ClusterInfo";
    static constexpr auto fields() { return std::tuple{field("servers", &ClusterInfo::servers)}; }
    bool operator==(const ClusterInfo&) const = default;
};

// ---- storage, future calls, tests, methods ----

struct CloudStorageEntry {
    // The id may be absent, and it takes part in equality: an entry without an id is unequal to
    // the same entry with one, even if all other members match.
    std::optional<std::int64_t> id;
    std::string storageId;
    std::string path;
    DateTime addedTime;
    // Absent when the entry has no expiration, so check it before comparing it with a time. An
    // empty std::optional sorts before every value, so a bare "expiration < now" would be true for
    // an entry without one.
    std::optional<DateTime> expiration;
    ByteData byteData;
    bool verified{};

    static constexpr std::string_view className = "CloudStorageEntry";
    static constexpr auto fields() {
        using T = CloudStorageEntry;
        return std::tuple{field("id", &T::id),
                          field("storageId", &T::storageId),
                          field("path", &T::path),
                          field("addedTime", &T::addedTime),
                          field("expiration", &T::expiration),
                          field("byteData", &T::byteData),
                          field("verified", &T::verified)};
    }
    bool operator==(const CloudStorageEntry&) const = default;
};

struct CloudStorageDirectUploadEntry {
    std::optional<std::int64_t> id;
    std::string storageId;
    std::string path;
    // Required here, whereas CloudStorageEntry has an optional expiration; code that copies from
    // that record to this one has to decide what to do when the value is absent.
    DateTime expiration;
    // Listed in fields() like the other members, so the encoded form of this record contains the
    // key.
    std::string authKey;

    static constexpr std::string_view className = "CloudStorageDirectUploadEntry";
    static constexpr auto fields() {
        using T = CloudStorageDirectUploadEntry;
        return std::tuple{field("id", &T::id), field("storageId", &T::storageId), field("path", &T::path),
                          field("expiration", &T::expiration), field("authKey", &T::authKey)};
    }
    bool operator==(const CloudStorageDirectUploadEntry&) const = default;
};

struct FutureCallEntry {
    std::optional<std::int64_t> id;
    std::string name;
    DateTime time;
    // Held as text and not as a nested record, so decoding a FutureCallEntry leaves this content
    // untouched; turning it into an object takes a separate decode. An absent value differs from
    // an empty string.
    std::optional<std::string> serializedObject;
    std::string serverId;
    std::optional<std::string> identifier;

    static constexpr std::string_view className = "FutureCallEntry";
    static constexpr auto fields() {
        using T = FutureCallEntry;
        return std::tuple{field("id", &T::id),
                          field("name", &T::name),
                          field("time", &T::time),
                          field("serializedObject", &T::serializedObject),
                          field("serverId", &T::serverId),
                          field("identifier", &T::identifier)};
    }
    bool operator==(const FutureCallEntry&) const = default;
};

struct ReadWriteTestEntry {
    // Two entries with the same number are still unequal when their ids differ, so compare number
    // directly when only the stored value matters.
    std::optional<std::int64_t> id;
    std::int64_t number{};

    static constexpr std::string_view className = "ReadWriteTestEntry";
    static constexpr auto fields() {
        return std::tuple{field("id", &ReadWriteTestEntry::id), field("number", &ReadWriteTestEntry::number)};
    }
    bool operator==(const ReadWriteTestEntry&) const = default;
};

struct MethodInfo {
    std::optional<std::int64_t> id;
    std::string endpoint;
    std::string method;

    static constexpr std::string_view className = "MethodInfo";
    static constexpr auto fields() {
        return std::tuple{field("id", &MethodInfo::id), field("endpoint", &MethodInfo::endpoint),
                          field("method", &MethodInfo::method)};
    }
    bool operator==(const MethodInfo&) const = default;
};

// ---- database definitions ----

struct ColumnDefinition {
    std::string name;
    // Empty braces give the enumerator with value 0, so a column starts out as ColumnType::text
    // and not as ColumnType::unknown.
    ColumnType columnType{};
    bool isNullable{};
    // Text, whatever the column type. Absent means no default was given, which is not the same as
    // a default that is an empty string.
    std::optional<std::string> columnDefault;
    std::optional<std::string> codeType; // the column's type in the server's code
    // Independent of columnType as far as this record goes: a vector column may arrive without a
    // dimension, and a text column could carry one. Check both before relying on the value.
    std::optional<std::int64_t> vectorDimension;

    static constexpr std::string_view className = "ColumnDefinition";
    static constexpr auto fields() {
        using T = ColumnDefinition;
        return std::tuple{field("name", &T::name),
                          field("columnType", &T::columnType),
                          field("isNullable", &T::isNullable),
                          field("columnDefault", &T::columnDefault),
                          field("codeType", &T::codeType),
                          field("vectorDimension", &T::vectorDimension)};
    }
    bool operator==(const ColumnDefinition&) const = default;
};

struct ForeignKeyDefinition {
    std::string constraintName;
    // Separate from referenceColumns, although SQL pairs the two by position: columns {a, b} with
    // referenceColumns {x, y} means a refers to x and b to y. Nothing here keeps the lengths
    // equal, so compare them before indexing one list with a position from the other, and reorder
    // both together.
    std::vector<std::string> columns;
    std::string referenceTable;
    std::string referenceTableSchema;
    std::vector<std::string> referenceColumns;
    // The two actions and the match type can each be absent on their own, so having onUpdate says
    // nothing about onDelete.
    std::optional<ForeignKeyAction> onUpdate;
    std::optional<ForeignKeyAction> onDelete;
    std::optional<ForeignKeyMatchType> matchType;

    static constexpr std::string_view className = "ForeignKeyDefinition";
    static constexpr auto fields() {
        using T = ForeignKeyDefinition;
        return std::tuple{field("constraintName", &T::constraintName),
                          field("columns", &T::columns),
                          field("referenceTable", &T::referenceTable),
                          field("referenceTableSchema", &T::referenceTableSchema),
                          field("referenceColumns", &T::referenceColumns),
                          field("onUpdate", &T::onUpdate),
                          field("onDelete", &T::onDelete),
                          field("matchType", &T::matchType)};
    }
    bool operator==(const ForeignKeyDefinition&) const = default;
};

// A default-constructed element has type column and an empty definition. definition is a plain
// string for both kinds, so type has to be read first to know whether it holds a column or an
// expression.
struct IndexElementDefinition {
    IndexElementDefinitionType type{};
    std::string definition;

    static constexpr std::string_view className = "IndexElementDefinition";
    static constexpr auto fields() {
        return std::tuple{field("type", &IndexElementDefinition::type),
                          field("definition", &IndexElementDefinition::definition)};
    }
    bool operator==(const IndexElementDefinition&) const = default;
};

struct IndexDefinition {
    std::string indexName;
    std::optional<std::string> tableSpace;
    // Order counts, both for equality and in SQL, where an index on (a, b) is not the same as one
    // on (b, a). Keep the sequence when copying or filtering.
    std::vector<IndexElementDefinition> elements;
    std::string type;
    bool isUnique{};
    bool isPrimary{};
    std::optional<std::string> predicate;
    // This and the two members below are optional independently of one another and of the index's
    // type string, so a distance function may be present without a vector column type.
    std::optional<VectorDistanceFunction> vectorDistanceFunction;
    std::optional<ColumnType> vectorColumnType;
    // The nullable map from text to text that Protocol supports for this service; another key or
    // value type here would need matching support there. The optional outside keeps "no
    // parameters" apart from an empty map.
    std::optional<serialization::OrderedMap<std::string, std::string>> parameters;

    static constexpr std::string_view className = "IndexDefinition";
    static constexpr auto fields() {
        using T = IndexDefinition;
        return std::tuple{field("indexName", &T::indexName),
                          field("tableSpace", &T::tableSpace),
                          field("elements", &T::elements),
                          field("type", &T::type),
                          field("isUnique", &T::isUnique),
                          field("isPrimary", &T::isPrimary),
                          field("predicate", &T::predicate),
                          field("vectorDistanceFunction", &T::vectorDistanceFunction),
                          field("vectorColumnType", &T::vectorColumnType),
                          field("parameters", &T::parameters)};
    }
    bool operator==(const IndexDefinition&) const = default;
};

struct TableDefinition {
    std::string name;
    std::optional<std::string> codeClassName; // the table's class name in the server's code
    std::optional<std::string> module;
    std::string schema;
    std::optional<std::string> tableSpace;
    // The three lists have no optional around them, so a table without foreign keys, for instance,
    // holds an empty vector and can be looped over without a presence check.
    std::vector<ColumnDefinition> columns;
    std::vector<ForeignKeyDefinition> foreignKeys;
    std::vector<IndexDefinition> indexes;
    // Has three states: absent, false and true. Beware that "if (managed)" asks whether a value is
    // present, so it succeeds for a present false; use managed.value_or(...) or compare with true.
    std::optional<bool> managed;

    static constexpr std::string_view className = "TableDefinition";
    static constexpr auto fields() {
        using T = TableDefinition;
        return std::tuple{field("name", &T::name),
                          field("codeClassName", &T::codeClassName),
                          field("module", &T::module),
                          field("schema", &T::schema),
                          field("tableSpace", &T::tableSpace),
                          field("columns", &T::columns),
                          field("foreignKeys", &T::foreignKeys),
                          field("indexes", &T::indexes),
                          field("managed", &T::managed)};
    }
    bool operator==(const TableDefinition&) const = default;
};

struct DatabaseMigrationVersion {
    std::optional<std::int64_t> id;
    std::string module;
    // Text, so comparing two versions with < is a character comparison: "10" sorts before "9".
    // Equality is exact, and "1.0" differs from "1.0.0".
    std::string version;
    std::optional<DateTime> timestamp;

    static constexpr std::string_view className = "DatabaseMigrationVersion";
    static constexpr auto fields() {
        using T = DatabaseMigrationVersion;
        return std::tuple{field("id", &T::id), field("module", &T::module), field("version", &T::version),
                          field("timestamp", &T::timestamp)};
    }
    bool operator==(const DatabaseMigrationVersion&) const = default;
};

struct DatabaseDefinition {
    // Optional, while moduleName is required; in TableDefinition it is the other way round, with a
    // required name and an optional module.
    std::optional<std::string> name;
    std::string moduleName;
    std::vector<TableDefinition> tables;
    // Uses the record type for migration versions, so each entry carries a version and perhaps a
    // timestamp besides the module's name.
    std::vector<DatabaseMigrationVersion> installedModules;
    std::int64_t migrationApiVersion{};

    static constexpr std::string_view className = "DatabaseDefinition";
    static constexpr auto fields() {
        using T = DatabaseDefinition;
        return std::tuple{field("name", &T::name), field("moduleName", &T::moduleName),
                          field("tables", &T::tables), field("installedModules", &T::installedModules),
                          field("migrationApiVersion", &T::migrationApiVersion)};
    }
    bool operator==(const DatabaseDefinition&) const = default;
};

struct DatabaseDefinitions {
    // target and live have the same type, so the compiler cannot catch a swap, and a comparison of
    // the two would then report each difference in the wrong direction. The same holds for the two
    // migration lists below.
    std::vector<TableDefinition> target;
    std::vector<TableDefinition> live;
    std::vector<DatabaseMigrationVersion> installedMigrations;
    std::vector<DatabaseMigrationVersion> latestAvailableMigrations;

    static constexpr std::string_view className = "DatabaseDefinitions";
    static constexpr auto fields() {
        using T = DatabaseDefinitions;
        return std::tuple{field("target", &T::target), field("live", &T::live),
                          field("installedMigrations", &T::installedMigrations),
                          field("latestAvailableMigrations", &T::latestAvailableMigrations)};
    }
    bool operator==(const DatabaseDefinitions&) const = default;
};

// ---- migrations ----

struct ColumnMigration {
    std::string columnName;
    // Separate flags, not one three-way value: both false is the default and leaves nullability
    // alone, and the type does not rule out both being true.
    bool addNullable{};
    bool removeNullable{};
    // Needed besides newDefault, because an empty newDefault alone cannot tell an untouched
    // default from one that is taken away. Read this flag first: false with an empty newDefault
    // means no change, true with an empty newDefault means the new default is none.
    bool changeDefault{};
    std::optional<std::string> newDefault;

    static constexpr std::string_view className = "ColumnMigration";
    static constexpr auto fields() {
        using T = ColumnMigration;
        return std::tuple{field("columnName", &T::columnName), field("addNullable", &T::addNullable),
                          field("removeNullable", &T::removeNullable),
                          field("changeDefault", &T::changeDefault), field("newDefault", &T::newDefault)};
    }
    bool operator==(const ColumnMigration&) const = default;
};

struct DatabaseMigrationWarning {
    DatabaseMigrationWarningType type{};
    std::string message;
    std::string table;
    std::vector<std::string> columns;
    bool destructive{}; // written under the key "destrucive", as the server does

    static constexpr std::string_view className = "DatabaseMigrationWarning";
    static constexpr auto fields() {
        using T = DatabaseMigrationWarning;
        return std::tuple{field("type", &T::type), field("message", &T::message), field("table", &T::table),
                          field("columns", &T::columns), field("destrucive", &T::destructive)};
    }
    bool operator==(const DatabaseMigrationWarning&) const = default;
};

// Additions carry whole definitions, while deletions carry only names, since a name is enough to
// drop something. A changed column is described by a ColumnMigration, but there is no matching
// list for changed indexes or foreign keys, so such a change can only be expressed as a deletion
// plus an addition.
struct TableMigration {
    std::string name;
    std::optional<std::string> codeClassName; // the table's class name in the server's code
    std::optional<std::string> module;
    std::string schema;
    std::vector<ColumnDefinition> addColumns;
    std::vector<std::string> deleteColumns;
    std::vector<ColumnMigration> modifyColumns;
    std::vector<IndexDefinition> addIndexes;
    std::vector<std::string> deleteIndexes;
    std::vector<ForeignKeyDefinition> addForeignKeys;
    std::vector<std::string> deleteForeignKeys;
    // DatabaseMigration has a warnings list of its own, and nothing here keeps the two in step.
    // Code that shows both may have to deal with duplicates.
    std::vector<DatabaseMigrationWarning> warnings;

    static constexpr std::string_view className = "TableMigration";
    static constexpr auto fields() {
        using T = TableMigration;
        return std::tuple{field("name", &T::name),
                          field("codeClassName", &T::codeClassName),
                          field("module", &T::module),
                          field("schema", &T::schema),
                          field("addColumns", &T::addColumns),
                          field("deleteColumns", &T::deleteColumns),
                          field("modifyColumns", &T::modifyColumns),
                          field("addIndexes", &T::addIndexes),
                          field("deleteIndexes", &T::deleteIndexes),
                          field("addForeignKeys", &T::addForeignKeys),
                          field("deleteForeignKeys", &T::deleteForeignKeys),
                          field("warnings", &T::warnings)};
    }
    bool operator==(const TableMigration&) const = default;
};

// A tagged choice without enforcement: type names the action and the optionals carry its details,
// but no rule links them. A default-constructed action says createTable while createTable is
// empty, so test the optional before dereferencing it, even after checking type.
struct DatabaseMigrationAction {
    DatabaseMigrationActionType type{};
    std::optional<std::string> deleteTable;
    std::optional<TableMigration> alterTable;
    std::optional<TableDefinition> createTable;

    static constexpr std::string_view className = "DatabaseMigrationAction";
    static constexpr auto fields() {
        using T = DatabaseMigrationAction;
        return std::tuple{field("type", &T::type), field("deleteTable", &T::deleteTable),
                          field("alterTable", &T::alterTable), field("createTable", &T::createTable)};
    }
    bool operator==(const DatabaseMigrationAction&) const = default;
};

struct DatabaseMigration {
    // A vector, so the order of the actions survives copying. Keep it, as one action may depend on
    // an earlier one, such as a foreign key on a table created before it.
    std::vector<DatabaseMigrationAction> actions;
    std::vector<DatabaseMigrationWarning> warnings;
    std::int64_t migrationApiVersion{};

    static constexpr std::string_view className = "DatabaseMigration";
    static constexpr auto fields() {
        using T = DatabaseMigration;
        return std::tuple{field("actions", &T::actions), field("warnings", &T::warnings),
                          field("migrationApiVersion", &T::migrationApiVersion)};
    }
    bool operator==(const DatabaseMigration&) const = default;
};

// ---- bulk data ----

struct BulkData {
    // Embedded by value with its columns, keys and indexes, so copying a BulkData copies the whole
    // definition as well as the data; move it or pass it by reference where possible.
    TableDefinition tableDefinition;
    std::string data;

    static constexpr std::string_view className = "BulkData";
    static constexpr auto fields() {
        return std::tuple{field("tableDefinition", &BulkData::tableDefinition),
                          field("data", &BulkData::data)};
    }
    bool operator==(const BulkData&) const = default;
};

struct BulkQueryColumnDescription {
    std::string name;

    static constexpr std::string_view className = "BulkQueryColumnDescription";
    static constexpr auto fields() { return std::tuple{field("name", &BulkQueryColumnDescription::name)}; }
    bool operator==(const BulkQueryColumnDescription&) const = default;
};

struct BulkQueryResult {
    std::vector<BulkQueryColumnDescription> headers;
    // One string for the whole result, not a list of rows; the record does not tie its content to
    // the number of headers.
    std::string data;
    std::int64_t numAffectedRows{};
    Duration duration;

    static constexpr std::string_view className = "BulkQueryResult";
    static constexpr auto fields() {
        using T = BulkQueryResult;
        return std::tuple{field("headers", &T::headers), field("data", &T::data),
                          field("numAffectedRows", &T::numAffectedRows), field("duration", &T::duration)};
    }
    bool operator==(const BulkQueryResult&) const = default;
};

struct FilterConstraint {
    // Defaults to equals, the enumerator with value 0, so a constraint whose type was forgotten
    // looks like a valid equality test.
    FilterConstraintType type{};
    std::string column;
    // Required even for a type such as isNull that needs no operand; it is then simply an empty
    // string. Only value2 can be absent, and no rule here demands it for between, so check it
    // before use.
    std::string value;
    std::optional<std::string> value2;

    static constexpr std::string_view className = "FilterConstraint";
    static constexpr auto fields() {
        using T = FilterConstraint;
        return std::tuple{field("type", &T::type), field("column", &T::column), field("value", &T::value),
                          field("value2", &T::value2)};
    }
    bool operator==(const FilterConstraint&) const = default;
};

struct Filter {
    std::string name;
    std::string table;
    // Order matters for equality: two filters with the same constraints in a different sequence
    // compare unequal.
    std::vector<FilterConstraint> constraints;

    static constexpr std::string_view className = "Filter";
    static constexpr auto fields() {
        return std::tuple{field("name", &Filter::name), field("table", &Filter::table),
                          field("constraints", &Filter::constraints)};
    }
    bool operator==(const Filter&) const = default;
};

// ---- exceptions: records that a failed call throws (what() is the record's compact JSON) ----

struct QuorvaneSqlException : serialization::SerializableExceptionRecord<QuorvaneSqlException> {
    std::string message;
    std::string sql;

    // Declaring the constructor below suppresses the implicit default constructor, so it is
    // requested explicitly; it allows an empty exception to be made first and filled in
    // afterwards.
    QuorvaneSqlException() = default;
    // Each parameter has the same name as its member: in "message(std::move(message))" the outer
    // name is the member and the inner one the parameter. Code added to the body would see the
    // moved-from parameters, so it would have to use this->message.
    QuorvaneSqlException(std::string message, std::string sql)
        : message(std::move(message)), sql(std::move(sql)) {}

    static constexpr std::string_view className = "QuorvaneSqlException";
    static constexpr auto fields() {
        return std::tuple{field("message", &QuorvaneSqlException::message),
                          field("sql", &QuorvaneSqlException::sql)};
    }
    // Also compares the base subobject, so this relies on SerializableExceptionRecord being
    // comparable; otherwise the defaulted operator is deleted.
    bool operator==(const QuorvaneSqlException&) const = default;
};

struct AccessDeniedException : serialization::SerializableExceptionRecord<AccessDeniedException> {
    std::string message;

    AccessDeniedException() = default;
    // explicit stops a plain string from turning silently into an exception where one is expected,
    // for example in a function argument.
    explicit AccessDeniedException(std::string message) : message(std::move(message)) {}

    static constexpr std::string_view className = "AccessDeniedException";
    static constexpr auto fields() { return std::tuple{field("message", &AccessDeniedException::message)}; }
    bool operator==(const AccessDeniedException&) const = default;
};

// Has the same shape as AccessDeniedException but is an unrelated type, so a catch clause for one
// does not catch the other. In a class-name wrapper only className tells them apart.
struct FileNotFoundException : serialization::SerializableExceptionRecord<FileNotFoundException> {
    std::string message;

    FileNotFoundException() = default;
    explicit FileNotFoundException(std::string message) : message(std::move(message)) {}

    static constexpr std::string_view className = "FileNotFoundException";
    static constexpr auto fields() { return std::tuple{field("message", &FileNotFoundException::message)}; }
    bool operator==(const FileNotFoundException&) const = default;
};

struct BulkDataException : serialization::SerializableExceptionRecord<BulkDataException> {
    std::string message;
    // Optional, unlike sql in QuorvaneSqlException, so a handler that shows the statement for both
    // has to cover its absence here.
    std::optional<std::string> query;

    BulkDataException() = default;
    BulkDataException(std::string message, std::optional<std::string> query)
        : message(std::move(message)), query(std::move(query)) {}

    static constexpr std::string_view className = "BulkDataException";
    static constexpr auto fields() {
        return std::tuple{field("message", &BulkDataException::message),
                          field("query", &BulkDataException::query)};
    }
    bool operator==(const BulkDataException&) const = default;
};

} // namespace quorvane::service_client
