/*
 * Builds the one Protocol object that tells the client which types it can exchange. The
 * constructor registers records, exceptions and enums through addClass, then lists and nullable
 * containers through addType. Client passes the result of instance() to its base class, so the
 * registrations are complete before a client is set up.
 */
#include "service_client/protocol.h"

#include "serialization/json_read.h"

namespace quorvane::service_client {

// The local static is constructed on the first call, and the language makes that safe when several
// threads arrive at once. Later calls return the same object, as const so that callers cannot
// register more types through it.
const Protocol& Protocol::instance() {
    static const Protocol protocol;
    return protocol;
}

// A new record needs its own addClass line here. If it also travels in a list, that list type
// needs a line in the last block.
Protocol::Protocol() {
    // Session logs
    addClass<SessionLogFilter>();
    addClass<SessionLogEntry>();
    addClass<SessionLogInfo>();
    addClass<SessionLogResult>();
    addClass<LogEntry>();
    addClass<QueryLogEntry>();
    addClass<MessageLogEntry>();
    addClass<LogResult>();
    // Enums go through the same addClass call as the structs.
    addClass<LogLevel>();
    // Settings and health
    addClass<RuntimeSettings>();
    addClass<LogSettings>();
    addClass<LogSettingsOverride>();
    addClass<ServerHealthResult>();
    addClass<ServerHealthMetric>();
    addClass<ServerHealthConnectionInfo>();
    // Caches and cluster
    addClass<CacheInfo>();
    addClass<CachesInfo>();
    addClass<DistributedCacheEntry>();
    addClass<ClusterInfo>();
    addClass<ClusterServerInfo>();
    // Storage and future calls
    addClass<CloudStorageEntry>();
    addClass<CloudStorageDirectUploadEntry>();
    addClass<FutureCallEntry>();
    addClass<ReadWriteTestEntry>();
    addClass<MethodInfo>();
    // Bulk data
    addClass<BulkData>();
    addClass<BulkDataException>();
    addClass<BulkQueryColumnDescription>();
    addClass<BulkQueryResult>();
    addClass<Filter>();
    addClass<FilterConstraint>();
    addClass<FilterConstraintType>();
    // Database definitions and migrations
    addClass<ColumnDefinition>();
    addClass<ColumnMigration>();
    addClass<DatabaseDefinition>();
    addClass<DatabaseDefinitions>();
    addClass<DatabaseMigration>();
    addClass<DatabaseMigrationAction>();
    addClass<DatabaseMigrationVersion>();
    addClass<DatabaseMigrationWarning>();
    addClass<ForeignKeyDefinition>();
    addClass<IndexDefinition>();
    addClass<IndexElementDefinition>();
    addClass<TableDefinition>();
    addClass<TableMigration>();
    addClass<ColumnType>();
    addClass<EnumSerialization>();
    addClass<ForeignKeyAction>();
    addClass<ForeignKeyMatchType>();
    addClass<IndexElementDefinitionType>();
    addClass<DatabaseMigrationActionType>();
    addClass<DatabaseMigrationWarningType>();
    addClass<VectorDistanceFunction>();
    // Exceptions
    addClass<QuorvaneSqlException>();
    addClass<AccessDeniedException>();
    addClass<FileNotFoundException>();

    // List types and the nullable map from text to text
    addType<std::vector<ClusterServerInfo>>();
    // A vector is a C++ type of its own, separate from its element type, so LogEntry appears above
    // and its list again here.
    addType<std::vector<BulkQueryColumnDescription>>();
    addType<std::vector<TableDefinition>>();
    addType<std::vector<DatabaseMigrationVersion>>();
    addType<std::vector<DatabaseMigrationAction>>();
    addType<std::vector<DatabaseMigrationWarning>>();
    addType<std::vector<FilterConstraint>>();
    addType<std::vector<IndexElementDefinition>>();
    addType<std::vector<ColumnDefinition>>();
    addType<std::vector<ForeignKeyDefinition>>();
    addType<std::vector<IndexDefinition>>();
    addType<std::vector<ColumnMigration>>();
    // From here to the MessageLogEntry list come the list members of SessionLogResult, LogResult,
    // RuntimeSettings, ServerHealthResult and SessionLogInfo.
    addType<std::vector<SessionLogInfo>>();
    addType<std::vector<LogEntry>>();
    addType<std::vector<LogSettingsOverride>>();
    addType<std::vector<ServerHealthMetric>>();
    addType<std::vector<ServerHealthConnectionInfo>>();
    addType<std::vector<QueryLogEntry>>();
    addType<std::vector<MessageLogEntry>>();
    addType<std::vector<std::string>>();
    // The nullable list is a different type from the plain one above, so both are registered.
    addType<std::optional<std::vector<std::string>>>();
    addType<std::optional<serialization::OrderedMap<std::string, std::string>>>();
}

} // namespace quorvane::service_client
