#pragma once

// The core of `quorvane-insights call`: the insights operations, each described once (its name, its
// parameters, how it is invoked and how its arguments read in the help text), and the call of one
// of them with its arguments given as JSON.

#include <qcoro/qcorotask.h>
#include <service_client/client.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace quorvane::cli {

struct InsightsParameter {
    std::string name;
    bool required;
};

// The checked arguments of one call: parameter name -> JSON text ("null" for an optional argument
// that was not given).
class InsightsArguments {
public:
    explicit InsightsArguments(std::map<std::string, std::string> json) : m_json(std::move(json)) {}

    // Decodes the argument with the service's Protocol; std::invalid_argument naming it when it does
    // not decode as T.
    template <class T> T get(const std::string& name) const;

private:
    std::map<std::string, std::string> m_json;
};

struct InsightsOperation {
    std::string name;
    std::vector<InsightsParameter> parameters;
    // What the arguments are, for the help text ("-" for none).
    std::string argumentHelp;
    // Calls the operation; gives the answer as compact JSON ("null" for none).
    QCoro::Task<std::string> (*invoke)(service_client::Client& client, InsightsArguments args);
};

// The operations `runInsightsCall` knows, in the order of the help text.
const std::vector<InsightsOperation>& insightsOperations();

// The help text's list of operations and their arguments, one line each, indented by two spaces.
std::string insightsOperationsHelp();

// Calls `method` of the client's insights endpoint. `args` are (name, JSON text) pairs; an optional
// argument that is not given is sent as null. Gives the answer as compact JSON, "null" for an
// operation without a result. Throws std::invalid_argument, before anything is sent, for an unknown
// method or an unknown, repeated, missing or undecodable argument; failures of the call itself
// (QuorvaneClientException, ConnectionException, ...) propagate unchanged.
QCoro::Task<std::string> runInsightsCall(service_client::Client& client, std::string method,
                                         std::vector<std::pair<std::string, std::string>> args);

} // namespace quorvane::cli
