#pragma once

// The core of `quorvane-insights call`: one insights operation with its arguments given as JSON.

#include <qcoro/qcorotask.h>
#include <service_client/client.h>
#include <string>
#include <utility>
#include <vector>

namespace quorvane::cli {

// The operations `runInsightsCall` knows, in the order of the help text.
const std::vector<std::string>& insightsMethodNames();

// Calls `method` of the client's insights endpoint. `args` are (name, JSON text) pairs; an optional
// argument that is not given is sent as null. Gives the answer as compact JSON, "null" for an
// operation without a result. Throws std::invalid_argument, before anything is sent, for an unknown
// method or an unknown, repeated, missing or undecodable argument; failures of the call itself
// (QuorvaneClientException, ConnectionException, ...) propagate unchanged.
QCoro::Task<std::string> runInsightsCall(service_client::Client& client, std::string method,
                                         std::vector<std::pair<std::string, std::string>> args);

} // namespace quorvane::cli
