/*
 * Runs one insights operation chosen by name, with arguments given as JSON text, and returns its
 * answer as JSON. A single table describes the operations and serves the lookup, the argument
 * check, the error texts and the help. `runInsightsCall` finds the entry, `checkArguments`
 * completes the arguments, and the entry's function decodes them with `get`, awaits the client and
 * encodes the result.
 */
#include "insights_call.h"

#include <algorithm>
#include <optional>
#include <serialization/errors.h>
#include <service_client/protocol.h>
#include <stdexcept>

namespace quorvane::cli {

// The name must be one of the operation's parameters; `checkArguments` gives each of them an
// entry, so `at` finds it, and throws for any other name. A decoding error is rethrown with the
// argument's name in front.
template <class T> T InsightsArguments::get(const std::string& name) const {
    try {
        return service_client::Protocol::instance().decode<T>(m_json.at(name));
    } catch (const serialization::SerializationError& e) {
        throw std::invalid_argument("argument '" + name + "': " + e.what());
    }
}

namespace {

using service_client::Client;
using serialization::DateTime;

// The arguments come by value so that they live in the coroutine while it is suspended. The client
// is a reference and must outlive the task. Both arguments are decoded before the request, so a
// bad one stops the call unsent.
QCoro::Task<std::string> getSessionLog(Client& client, InsightsArguments args) {
    auto numEntries = args.get<std::int64_t>("numEntries");
    auto filter = args.get<std::optional<service_client::SessionLogFilter>>("filter");
    co_return serialization::encode(co_await client.insights.getSessionLog(numEntries, std::move(filter)));
}

QCoro::Task<std::string> getRuntimeSettings(Client& client, InsightsArguments) {
    co_return serialization::encode(co_await client.insights.getRuntimeSettings());
}

QCoro::Task<std::string> setRuntimeSettings(Client& client, InsightsArguments args) {
    auto settings = args.get<service_client::RuntimeSettings>("runtimeSettings");
    co_await client.insights.setRuntimeSettings(std::move(settings));
    // The call has no result, so this stands in as the JSON answer.
    co_return "null";
}

QCoro::Task<std::string> clearAllLogs(Client& client, InsightsArguments) {
    co_await client.insights.clearAllLogs();
    co_return "null";
}

QCoro::Task<std::string> getHealthData(Client& client, InsightsArguments args) {
    auto start = args.get<DateTime>("start");
    auto end = args.get<DateTime>("end");
    co_return serialization::encode(co_await client.insights.getHealthData(start, end));
}

QCoro::Task<std::string> fetchFile(Client& client, InsightsArguments args) {
    auto path = args.get<std::string>("path");
    co_return serialization::encode(co_await client.insights.fetchFile(std::move(path)));
}

std::string join(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& w : words)
        out += (out.empty() ? "" : ", ") + w;
    return out;
}

std::vector<std::string> operationNames() {
    std::vector<std::string> names;
    for (const auto& op : insightsOperations())
        names.push_back(op.name);
    return names;
}

// The arguments checked against the operation's parameters.
InsightsArguments checkArguments(const InsightsOperation& op,
                                 const std::vector<std::pair<std::string, std::string>>& args) {
    // Collects the arguments by name in two passes: the first refuses unknown and repeated names,
    // the second looks for parameters that were not given.
    std::map<std::string, std::string> byName;
    for (const auto& [name, json] : args) {
        const auto& params = op.parameters;
        if (std::none_of(params.begin(), params.end(), [&](const InsightsParameter& p) { return p.name == name; })) {
            std::vector<std::string> names;
            for (const auto& p : params)
                names.push_back(p.name);
            throw std::invalid_argument(op.name + " has no argument '" + name + "'" +
                                        (names.empty() ? "; it takes none" : "; its arguments: " + join(names)));
        }
        // `emplace` does not overwrite an existing entry, and its false result reveals the
        // repeated name.
        if (!byName.emplace(name, json).second)
            throw std::invalid_argument("argument '" + name + "' given more than once");
    }
    for (const auto& p : op.parameters) {
        if (byName.count(p.name))
            continue;
        if (p.required)
            throw std::invalid_argument(op.name + " needs the argument '" + p.name + "'");
        // Fills in a missing optional argument: `getSessionLog` without `filter` gets the text
        // `null`, which `get` then decodes as an optional.
        byName.emplace(p.name, "null");
    }
    return InsightsArguments(std::move(byName));
}

} // namespace

const std::vector<InsightsOperation>& insightsOperations() {
    // Built on the first call and kept until the program ends, so references and iterators into it
    // stay valid. The parameter names must equal the strings that the functions above pass to
    // `get`.
    static const std::vector<InsightsOperation> all = {
        {"getSessionLog",
         {{"numEntries", true}, {"filter", false}},
         "numEntries (integer), filter (SessionLogFilter object, optional)",
         &getSessionLog},
        {"getRuntimeSettings", {}, "-", &getRuntimeSettings},
        {"setRuntimeSettings", {{"runtimeSettings", true}}, "runtimeSettings (RuntimeSettings object)",
         &setRuntimeSettings},
        {"clearAllLogs", {}, "-", &clearAllLogs},
        {"getHealthData",
         {{"start", true}, {"end", true}},
         "start, end (UTC date-time text, e.g. \"2024-03-05T07:00:00.000Z\")",
         &getHealthData},
        {"fetchFile", {{"path", true}}, "path (text, relative to the server project)", &fetchFile},
    };
    return all;
}

std::string insightsOperationsHelp() {
    // The first pass finds the longest name, the second pads to it plus two spaces. With a longest
    // name of 18 characters, `fetchFile` with 9 is followed by 11 spaces. No name exceeds the
    // width, so the unsigned subtraction cannot wrap.
    std::size_t width = 0;
    for (const auto& op : insightsOperations())
        width = std::max(width, op.name.size());
    std::string out;
    for (const auto& op : insightsOperations())
        out += "  " + op.name + std::string(width + 2 - op.name.size(), ' ') + op.argumentHelp + "\n";
    return out;
}

// Takes the method and arguments by value, so they stay valid however late the task is awaited. As
// this is a coroutine, an unknown method surfaces as an exception when the task is awaited.
QCoro::Task<std::string> runInsightsCall(Client& client, std::string method,
                                         std::vector<std::pair<std::string, std::string>> args) {
    const auto& all = insightsOperations();
    const auto op = std::find_if(all.begin(), all.end(), [&](const InsightsOperation& o) { return o.name == method; });
    if (op == all.end())
        throw std::invalid_argument("unknown method '" + method + "'; known methods: " + join(operationNames()));
    // The arguments are checked before `invoke` is entered, so a wrong or missing name stops the
    // call before the operation starts.
    co_return co_await op->invoke(client, checkArguments(*op, args));
}

} // namespace quorvane::cli
