#pragma once

// Traces and records the exception widget tests share.

#include <QString>

namespace quorvane::app::testing {

// Two project frames of "shop" with a framework chain of ten frames between them, then the
// runtime's zone frames.
inline QString frameworkChainTrace() {
    return QStringLiteral(
        "#0      CartService.add (package:shop/src/cart.dart:12:3)\n"
        "#1      Database.find (package:quorvane/src/database/database.dart:64:12)\n"
        "#2      DatabaseConnection.find (package:quorvane/src/database/database_connection.dart:96:18)\n"
        "#3      DatabaseConnection.query (package:quorvane/src/database/database_connection.dart:512:20)\n"
        "#4      PoolImplementation.withConnection (package:postgres/src/pool/pool_impl.dart:122:22)\n"
        "#5      PgConnectionImplementation.execute (package:postgres/src/v3/connection.dart:362:12)\n"
        "#6      RetryOptions.retry (package:retry/retry.dart:131:16)\n"
        "#7      PgPool.run (package:quorvane_postgres_pool/src/pool.dart:40:9)\n"
        "#8      Executor.scheduleTask.<anonymous closure> (package:executor/src/executor_impl.dart:79:23)\n"
        "#9      EndpointDispatch.handleCall (package:quorvane/src/server/endpoint_dispatch.dart:186:22)\n"
        "#10     Server._handleRequest (package:quorvane/src/server/server.dart:412:19)\n"
        "#11     CartEndpoint.add (package:shop/src/endpoints/cart_endpoint.dart:30)\n"
        "#12     _rootRunUnary (dart:async/zone.dart:1407:47)\n"
        "#13     _CustomZone.runUnary (dart:async/zone.dart:1308:19)\n");
}

} // namespace quorvane::app::testing
