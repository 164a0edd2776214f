/*
 * Turns typed method calls into named endpoint calls. Each EndpointInsights method stores its
 * parameters in EndpointArgs under their names, if it has any, and hands them with the method name
 * to call, whose template argument fixes the result type.
 */
#include "service_client/client.h"

namespace quorvane::service_client {

// The filter key is inserted even when filter is empty, so the argument is present in either case.
QCoro::Task<SessionLogResult> EndpointInsights::getSessionLog(std::int64_t numEntries,
                                                              std::optional<SessionLogFilter> filter) {
    client::EndpointArgs args;
    args.insertOrAssign("numEntries", numEntries);
    args.insertOrAssign("filter", filter);
    return call<SessionLogResult>("getSessionLog", std::move(args));
}

QCoro::Task<RuntimeSettings> EndpointInsights::getRuntimeSettings() {
    return call<RuntimeSettings>("getRuntimeSettings");
}

// Passes the complete settings, not a change to them. Start from the result of getRuntimeSettings
// to keep the values that should stay.
QCoro::Task<> EndpointInsights::setRuntimeSettings(RuntimeSettings runtimeSettings) {
    client::EndpointArgs args;
    args.insertOrAssign("runtimeSettings", runtimeSettings);
    return call<void>("setRuntimeSettings", std::move(args));
}

QCoro::Task<> EndpointInsights::clearAllLogs() {
    return call<void>("clearAllLogs");
}

QCoro::Task<ServerHealthResult> EndpointInsights::getHealthData(serialization::DateTime start,
                                                                serialization::DateTime end) {
    client::EndpointArgs args;
    args.insertOrAssign("start", start);
    args.insertOrAssign("end", end);
    return call<ServerHealthResult>("getHealthData", std::move(args));
}

QCoro::Task<std::string> EndpointInsights::fetchFile(std::string path) {
    client::EndpointArgs args;
    args.insertOrAssign("path", path);
    return call<std::string>("fetchFile", std::move(args));
}

// The base class is initialised before insights, so the *this given to insights already has a
// constructed base.
Client::Client(std::string host, std::shared_ptr<client::AuthenticationKeyManager> keyManager,
               client::ClientTimeouts timeouts)
    : QuorvaneClientShared(std::move(host), Protocol::instance(), std::move(keyManager), timeouts),
      insights(*this) {}

} // namespace quorvane::service_client
