// Every class name that a package's Protocol registers, with the canonical JSON of a value that sets
// every field: decoding the class-name wrapper and encoding the result must give the same bytes. A
// misspelt JSON key drops or refuses a field, and a misspelt class name is not found.

#include "auth_client/protocol.h"
#include "serialization/json_read.h"
#include "service_client/protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quorvane {
namespace {

using serialization::TableProtocol;

// Two tables pair a class name with one JSON text each, and a shared checker pushes the rows
// through a protocol. For a row the text is decoded through the class-name wrapper, then by plain
// name, then by nullable name, and the encoded result is compared with the text itself. The
// comparison is on bytes, so key order, number form and date form in the tables have to be the
// encoder's own. After the rows the checker compares the sorted names with the protocol's list,
// which ties the tables to the registry in both directions.
struct ClassJson {
    std::string className;
    std::string json;
};

// Both texts carry their own quotes, so they can be spliced into a JSON literal as finished
// values. They use the form the encoder writes, with three fraction digits and a Z; a shorter
// 00:00:00Z would decode but come back as 00:00:00.000Z and fail the comparison.
const std::string t1 = R"("2024-03-05T07:08:09.010Z")";
const std::string t2 = R"("2024-03-06T00:00:00.000Z")";

// Fragments are built from the inside out, because larger records splice in the smaller ones
// declared above them. A slip in a shared fragment therefore shows up under several class names:
// an error in columnDefinition also fails TableDefinition, TableMigration, BulkData and the
// migration records.
std::vector<ClassJson> serviceClasses() {
    const std::string sessionLogEntry =
        R"({"id":1,"serverId":"s1","time":)" + t1 +
        R"(,"module":"mod","endpoint":"e","method":"m","duration":0.25,"numQueries":3,"slow":false,)"
        R"("error":"boom","stackTrace":"#0 main","authenticatedUserId":7,"isOpen":true,"touched":)" + t2 + "}";
    const std::string queryLogEntry =
        R"({"id":2,"serverId":"s1","sessionLogId":1,"messageId":5,"query":"SELECT 1","duration":0.5,)"
        R"("numRows":1,"error":"e","stackTrace":"t","slow":true,"order":3})";
    // The time is spliced in without quotes around it because t1 already holds them. The logLevel
    // is a bare number, since this enum travels by index.
    const std::string logEntry = R"({"id":3,"sessionLogId":1,"messageId":5,"reference":"r","serverId":"s1","time":)" +
                                 t1 + R"(,"logLevel":2,"message":"hello","error":"e","stackTrace":"t","order":1})";
    const std::string messageLogEntry =
        R"({"id":4,"sessionLogId":1,"serverId":"s1","messageId":5,"endpoint":"chat","messageName":"Ping",)"
        R"("duration":1.5,"error":"e","stackTrace":"t","slow":false,"order":2})";
    const std::string sessionLogInfo = R"({"sessionLogEntry":)" + sessionLogEntry + R"(,"queries":[)" +
                                       queryLogEntry + R"(],"logs":[)" + logEntry + R"(],"messages":[)" +
                                       messageLogEntry + "]}";
    // The whole duration is written 1.0 and not 1. The decoder takes either for a floating-point
    // field, but the encoder writes the fraction, so 1 would come back as 1.0 and differ.
    const std::string logSettings =
        R"({"logLevel":1,"logAllSessions":true,"logAllQueries":false,"logSlowSessions":true,)"
        R"("logStreamingSessionsContinuously":false,"logSlowQueries":true,"logFailedSessions":true,)"
        R"("logFailedQueries":false,"slowSessionDuration":1.0,"slowQueryDuration":0.25})";
    const std::string logSettingsOverride =
        R"({"module":"mod","endpoint":"e","method":"m","logSettings":)" + logSettings + "}";
    const std::string healthMetric = R"({"id":1,"name":"quorvane_cpu","serverId":"0","timestamp":)" + t1 +
                                     R"(,"isHealthy":true,"value":0.75,"granularity":60})";
    const std::string connectionInfo = R"({"id":2,"serverId":"0","timestamp":)" + t1 +
                                       R"(,"active":3,"closing":1,"idle":2,"granularity":1440})";
    const std::string cacheInfo = R"({"numEntries":2,"maxEntries":100,"keys":["a","b"]})";
    // The delimiter j is needed because the default value ends in a bracket followed by a quote,
    // the very pair that would close a plain raw string. The second literal has no such pair and
    // does without it.
    const std::string columnDefinition =
        R"j({"name":"id","columnType":6,"isNullable":false,"columnDefault":"nextval('t_id_seq')",)j"
        R"("codeType":"int?","vectorDimension":3})";
    const std::string foreignKey =
        R"({"constraintName":"fk","columns":["a"],"referenceTable":"r","referenceTableSchema":"public",)"
        R"("referenceColumns":["id"],"onUpdate":3,"onDelete":4,"matchType":2})";
    // The text lower(name) followed by its closing quote would end a plain raw string early, hence
    // the delimiter j here as well.
    const std::string indexElement = R"j({"type":1,"definition":"lower(name)"})j";
    // The index type and the distance function are quoted names, while vectorColumnType and the
    // element's type are numbers. The parameters are a map of texts, so 16 stays in quotes.
    const std::string indexDefinition =
        R"({"indexName":"i","tableSpace":"ts","elements":[)" + indexElement +
        R"(],"type":"hnsw","isUnique":true,"isPrimary":false,"predicate":"x > 0",)"
        R"("vectorDistanceFunction":"cosine","vectorColumnType":10,"parameters":{"m":"16"}})";
    const std::string tableDefinition =
        R"({"name":"t","codeClassName":"T","module":"m","schema":"public","tableSpace":"ts","columns":[)" +
        columnDefinition + R"(],"foreignKeys":[)" + foreignKey + R"(],"indexes":[)" + indexDefinition +
        R"(],"managed":true})";
    const std::string migrationVersion =
        R"({"id":1,"module":"quorvane","version":"20240305120000000","timestamp":)" + t1 + "}";
    // The key destrucive is spelt as the record reads and writes it. Changing the spelling here
    // makes decoding fail, because the record then lacks a required field.
    const std::string migrationWarning =
        R"({"type":"columnDropped","message":"m","table":"t","columns":["c"],"destrucive":true})";
    const std::string columnMigration =
        R"({"columnName":"c","addNullable":true,"removeNullable":false,"changeDefault":true,"newDefault":"0"})";
    const std::string tableMigration =
        R"({"name":"t","codeClassName":"T","module":"m","schema":"public","addColumns":[)" + columnDefinition +
        R"(],"deleteColumns":["old"],"modifyColumns":[)" + columnMigration + R"(],"addIndexes":[)" +
        indexDefinition + R"(],"deleteIndexes":["i2"],"addForeignKeys":[)" + foreignKey +
        R"(],"deleteForeignKeys":["fk2"],"warnings":[)" + migrationWarning + "]}";
    // The type says alterTable, yet deleteTable and createTable are filled too. The record does
    // not tie its fields to the type, and setting them together lets one row exercise all the
    // keys.
    const std::string migrationAction = R"({"type":"alterTable","deleteTable":"old","alterTable":)" +
                                        tableMigration + R"(,"createTable":)" + tableDefinition + "}";
    const std::string filterConstraint = R"({"type":10,"column":"c","value":"1","value2":"2"})";

    // Rows may stand in any order, since the checker sorts the names before comparing them. Enums
    // appear in two forms: a bare index, such as 4 for LogLevel, or a quoted name, such as jaccard
    // for VectorDistanceFunction. A new registered class needs a row here and a higher count in
    // the test below.
    return {
        // Session logs
        {"SessionLogFilter",
         R"({"endpoint":"e","method":"m","futureCall":"f","slow":true,"error":false,"open":true,"lastSessionLogId":42})"},
        {"SessionLogEntry", sessionLogEntry},
        {"SessionLogInfo", sessionLogInfo},
        {"SessionLogResult", R"({"sessionLog":[)" + sessionLogInfo + "]}"},
        {"LogEntry", logEntry},
        {"QueryLogEntry", queryLogEntry},
        {"MessageLogEntry", messageLogEntry},
        {"LogResult", R"({"entries":[)" + logEntry + "]}"},
        {"LogLevel", "4"},
        // Settings and health
        {"RuntimeSettings", R"({"id":1,"logSettings":)" + logSettings + R"(,"logSettingsOverrides":[)" +
                                logSettingsOverride + R"(],"logServiceCalls":true,"logMalformedCalls":false})"},
        {"LogSettings", logSettings},
        {"LogSettingsOverride", logSettingsOverride},
        {"ServerHealthResult", R"({"metrics":[)" + healthMetric + R"(],"connectionInfos":[)" + connectionInfo + "]}"},
        {"ServerHealthMetric", healthMetric},
        {"ServerHealthConnectionInfo", connectionInfo},
        // Caches and cluster
        {"CacheInfo", cacheInfo},
        {"CachesInfo", R"({"local":)" + cacheInfo + R"(,"localPrio":)" + cacheInfo + R"(,"global":)" + cacheInfo + "}"},
        {"DistributedCacheEntry", R"({"data":"payload"})"},
        {"ClusterInfo", R"({"servers":[{"serverId":"0"},{"serverId":"1"}]})"},
        {"ClusterServerInfo", R"({"serverId":"0"})"},
        // Storage and future calls
        {"CloudStorageEntry", R"({"id":1,"storageId":"public","path":"a/b.txt","addedTime":)" + t1 +
                                  R"(,"expiration":)" + t2 +
                                  R"j(,"byteData":"decode('AQI=', 'base64')","verified":true})j"},
        {"CloudStorageDirectUploadEntry",
         R"({"id":1,"storageId":"public","path":"a/b.txt","expiration":)" + t2 + R"(,"authKey":"k"})"},
        {"FutureCallEntry", R"({"id":1,"name":"reminder","time":)" + t1 +
                                R"(,"serializedObject":"{}","serverId":"0","identifier":"x"})"},
        {"ReadWriteTestEntry", R"({"id":1,"number":42})"},
        {"MethodInfo", R"({"id":1,"endpoint":"e","method":"m"})"},
        // Bulk data
        {"BulkData", R"({"tableDefinition":)" + tableDefinition + R"(,"data":"[]"})"},
        {"BulkDataException", R"({"message":"m","query":"q"})"},
        {"BulkQueryColumnDescription", R"({"name":"id"})"},
        {"BulkQueryResult", R"({"headers":[{"name":"id"}],"data":"[[1]]","numAffectedRows":1,"duration":1500})"},
        {"Filter", R"({"name":"f","table":"t","constraints":[)" + filterConstraint + "]}"},
        {"FilterConstraint", filterConstraint},
        {"FilterConstraintType", "13"},
        // Database definitions and migrations
        {"ColumnDefinition", columnDefinition},
        {"ColumnMigration", columnMigration},
        {"DatabaseDefinition", R"({"name":"db","moduleName":"quorvane","tables":[)" + tableDefinition +
                                   R"(],"installedModules":[)" + migrationVersion + R"(],"migrationApiVersion":1})"},
        {"DatabaseDefinitions", R"({"target":[)" + tableDefinition + R"(],"live":[],"installedMigrations":[)" +
                                    migrationVersion + R"(],"latestAvailableMigrations":[]})"},
        {"DatabaseMigration", R"({"actions":[)" + migrationAction + R"(],"warnings":[)" + migrationWarning +
                                  R"(],"migrationApiVersion":1})"},
        {"DatabaseMigrationAction", migrationAction},
        {"DatabaseMigrationVersion", migrationVersion},
        {"DatabaseMigrationWarning", migrationWarning},
        {"ForeignKeyDefinition", foreignKey},
        {"IndexDefinition", indexDefinition},
        {"IndexElementDefinition", indexElement},
        {"TableDefinition", tableDefinition},
        {"TableMigration", tableMigration},
        {"ColumnType", "13"},
        {"EnumSerialization", "1"},
        {"ForeignKeyAction", "4"},
        {"ForeignKeyMatchType", "2"},
        {"IndexElementDefinitionType", "1"},
        {"DatabaseMigrationActionType", R"("createTableIfNotExists")"},
        {"DatabaseMigrationWarningType", R"("uniqueIndexCreated")"},
        {"VectorDistanceFunction", R"("jaccard")"},
        // Exceptions
        {"QuorvaneSqlException", R"({"message":"m","sql":"SELECT 1"})"},
        {"AccessDeniedException", R"({"message":"no"})"},
        {"FileNotFoundException", R"({"message":"gone"})"},
    };
}

// Works like the service table, but for the names of the authentication protocol. The two tables
// stay apart because each is compared with the complete name list of its own protocol.
std::vector<ClassJson> authClasses() {
    // One user text serves both the UserInfo row and the nested userInfo of
    // AuthenticationResponse, so the nested and the standalone encoding are held to the same
    // bytes.
    const std::string userInfo =
        R"({"id":1,"userIdentifier":"u@example.com","userName":"u","fullName":"U X","email":"u@example.com",)"
        R"("created":)" + t1 + R"(,"imageUrl":"https://example.com/u.png","scopeNames":["a"],"blocked":false})";
    // The fail reason is checked twice, as the field value 3 inside the response and as the bare
    // value 4 under its own class name. Both are indexes, so neither is quoted.
    return {
        {"AppleAuthInfo", R"({"userIdentifier":"u","email":"e","fullName":"f","nickname":"n",)"
                          R"("identityToken":"t","authorizationCode":"c"})"},
        {"AuthKey", R"({"id":1,"userId":2,"hash":"h","key":"k","scopeNames":["a"],"method":"email"})"},
        {"AuthenticationResponse",
         R"({"success":true,"key":"k","keyId":5,"userInfo":)" + userInfo + R"(,"failReason":3})"},
        {"EmailAuth", R"({"id":1,"userId":2,"email":"e","hash":"h"})"},
        {"EmailCreateAccountRequest", R"({"id":1,"userName":"u","email":"e","hash":"h","verificationCode":"c"})"},
        {"EmailFailedSignIn", R"({"id":1,"email":"e","time":)" + t1 + R"(,"ipAddress":"127.0.0.1"})"},
        {"EmailPasswordReset", R"({"userName":"u","email":"e"})"},
        {"EmailReset", R"({"id":1,"userId":2,"verificationCode":"c","expiration":)" + t2 + "}"},
        {"GoogleRefreshToken", R"({"id":1,"userId":2,"refreshToken":"r"})"},
        {"UserImage", R"({"id":1,"userId":2,"version":3,"url":"https://example.com/u.png"})"},
        {"UserInfo", userInfo},
        {"UserInfoPublic", R"({"id":1,"userName":"u","fullName":"U X","created":)" + t1 +
                               R"(,"imageUrl":"https://example.com/u.png"})"},
        {"UserSettingsConfig", R"({"canSeeUserName":true,"canSeeFullName":false,"canEditUserName":true,)"
                               R"("canEditFullName":false,"canEditUserImage":true})"},
        {"AuthenticationFailReason", "4"},
    };
}

// Takes the expected text from the table and never from the protocol, so a key that decoder and
// encoder both misspell is still caught. The checks are non-fatal: one run reports the failing
// classes together.
void expectCanonicalRoundTrips(const TableProtocol& protocol, const std::vector<ClassJson>& table) {
    for (const auto& c : table) {
        // The JSON is inserted unquoted as the data value. For the LogLevel row the wrapper reads
        // {"className":"LogLevel","data":4}.
        const std::string wrapper = R"({"className":")" + c.className + R"(","data":)" + c.json + "}";
        // The try block sits inside the loop so that a decoder that throws costs just the
        // remaining checks of its own row; the rows after it still run.
        try {
            // The result is a type-erased value, so encode has to find the right encoder from what
            // was decoded. The class name is added to the message because the loop would otherwise
            // hide which row failed.
            EXPECT_EQ(protocol.decodeWithType(wrapper).encode(), c.json) << c.className;
            // The same type by name, and its nullable form.
            EXPECT_EQ(protocol.decodeAs(c.json, c.className).encode(), c.json) << c.className;
            // With the question mark the same non-null text must give the same bytes, which shows
            // that being nullable adds nothing to the encoding. Null itself is not tried here.
            EXPECT_EQ(protocol.decodeAs(c.json, c.className + "?").encode(), c.json) << c.className;
        } catch (const std::exception& e) {
            // Without this, an exception would leave the function and end the whole test at the
            // first bad class, with no word of which one it was.
            ADD_FAILURE() << c.className << ": " << e.what();
        }
    }
    // The table covers exactly the registered names.
    std::vector<std::string> names;
    // Names are copied out because the table is const and keeps its own grouping.
    for (const auto& c : table)
        names.push_back(c.className);
    // The protocol's list is expected in ascending byte order, which is what std::sort gives for
    // strings: BulkData comes before BulkDataException. Without the sort the grouped rows would
    // not match it.
    std::sort(names.begin(), names.end());
    // Comparing whole vectors catches a registered name without a row, a row without a registered
    // name, and a row entered twice, since duplicates survive the sort.
    EXPECT_EQ(names, protocol.classNames());
}

TEST(ClassNames, EveryServiceClassDecodesByNameAndReencodesByteForByte) {
    const auto table = serviceClasses();
    // The fixed count guards against a class vanishing from the registry and the table in one
    // edit, which the name comparison alone would accept.
    EXPECT_EQ(table.size(), 56u);
    expectCanonicalRoundTrips(service_client::Protocol::instance(), table);
}

TEST(ClassNames, EveryAuthClassDecodesByNameAndReencodesByteForByte) {
    const auto table = authClasses();
    // Pinned apart from the name comparison for the same reason as the service count, so adding a
    // class means raising this number on purpose.
    EXPECT_EQ(table.size(), 14u);
    expectCanonicalRoundTrips(auth_client::Protocol::instance(), table);
}

} // namespace
} // namespace quorvane
