#pragma once

// The insights service client: one endpoint, "insights", with the operations the application uses.

#include "service_client/protocol.h"
#include "service_client/service_key_manager.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <quorvane_client/endpoint_caller.h>
#include <serialization/value_kinds.h>
#include <string>

namespace quorvane::service_client {

class EndpointInsights : public client::EndpointRef {
public:
    using EndpointRef::EndpointRef;

    std::string name() const override { return "insights"; }

    // The latest `numEntries` sessions, restricted by `filter` when one is given (sent as null otherwise).
    QCoro::Task<SessionLogResult> getSessionLog(std::int64_t numEntries,
                                                std::optional<SessionLogFilter> filter);
    // The server's runtime settings in full.
    QCoro::Task<RuntimeSettings> getRuntimeSettings();
    // Replaces the server's runtime settings; the answer's body is not read.
    QCoro::Task<> setRuntimeSettings(RuntimeSettings runtimeSettings);
    // Removes every stored session log.
    QCoro::Task<> clearAllLogs();
    // Health metrics and connection counts of every server between `start` and `end` (sent as UTC).
    QCoro::Task<ServerHealthResult> getHealthData(serialization::DateTime start, serialization::DateTime end);
    // The whole content of a file of the server project, by its path relative to the project.
    QCoro::Task<std::string> fetchFile(std::string path);
};

class Client : public client::QuorvaneClientShared {
public:
    // `host` is the insights server's base address ending in "/"; the project connection passes a
    // ServiceKeyManager as `keyManager`.
    Client(std::string host, std::shared_ptr<client::AuthenticationKeyManager> keyManager,
           client::ClientTimeouts timeouts = {});

    EndpointInsights insights;
};

} // namespace quorvane::service_client
