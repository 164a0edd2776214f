#include "insights_call.h"

#include <algorithm>
#include <map>
#include <optional>
#include <serialization/errors.h>
#include <stdexcept>

namespace quorvane::cli {

namespace {

using service_client::Protocol;

struct Parameter {
    std::string name;
    bool required;
};

const std::map<std::string, std::vector<Parameter>>& signatures() {
    static const std::map<std::string, std::vector<Parameter>> all = {
        {"getSessionLog", {{"numEntries", true}, {"filter", false}}}, {"getRuntimeSettings", {}},
        {"setRuntimeSettings", {{"runtimeSettings", true}}},          {"clearAllLogs", {}},
        {"getHealthData", {{"start", true}, {"end", true}}},          {"fetchFile", {{"path", true}}},
    };
    return all;
}

std::string join(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& w : words)
        out += (out.empty() ? "" : ", ") + w;
    return out;
}

// The arguments checked against the method's parameters: name -> JSON text ("null" when omitted).
std::map<std::string, std::string>
checkArguments(const std::string& method, const std::vector<std::pair<std::string, std::string>>& args) {
    const auto signature = signatures().find(method);
    if (signature == signatures().end())
        throw std::invalid_argument("unknown method '" + method +
                                    "'; known methods: " + join(insightsMethodNames()));
    std::map<std::string, std::string> byName;
    for (const auto& arg : args) {
        const std::string& name = arg.first;
        const auto& params = signature->second;
        if (std::none_of(params.begin(), params.end(), [&](const Parameter& p) { return p.name == name; })) {
            std::vector<std::string> names;
            for (const auto& p : params)
                names.push_back(p.name);
            throw std::invalid_argument(
                method + " has no argument '" + name + "'" +
                (names.empty() ? "; it takes none" : "; its arguments: " + join(names)));
        }
        if (!byName.emplace(name, arg.second).second)
            throw std::invalid_argument("argument '" + name + "' given more than once");
    }
    for (const auto& p : signature->second) {
        if (byName.count(p.name))
            continue;
        if (p.required)
            throw std::invalid_argument(method + " needs the argument '" + p.name + "'");
        byName.emplace(p.name, "null");
    }
    return byName;
}

template <typename T>
T decodeArgument(const std::map<std::string, std::string>& args, const std::string& name) {
    try {
        return Protocol::instance().decode<T>(args.at(name));
    } catch (const serialization::SerializationError& e) {
        throw std::invalid_argument("argument '" + name + "': " + e.what());
    }
}

} // namespace

const std::vector<std::string>& insightsMethodNames() {
    static const std::vector<std::string> names = {"getSessionLog",      "getRuntimeSettings",
                                                   "setRuntimeSettings", "clearAllLogs",
                                                   "getHealthData",      "fetchFile"};
    return names;
}

QCoro::Task<std::string> runInsightsCall(service_client::Client& client, std::string method,
                                         std::vector<std::pair<std::string, std::string>> args) {
    const auto checked = checkArguments(method, args);
    auto& insights = client.insights;
    if (method == "getSessionLog") {
        auto numEntries = decodeArgument<std::int64_t>(checked, "numEntries");
        auto filter = decodeArgument<std::optional<service_client::SessionLogFilter>>(checked, "filter");
        co_return serialization::encode(co_await insights.getSessionLog(numEntries, std::move(filter)));
    }
    if (method == "getRuntimeSettings")
        co_return serialization::encode(co_await insights.getRuntimeSettings());
    if (method == "setRuntimeSettings") {
        auto settings = decodeArgument<service_client::RuntimeSettings>(checked, "runtimeSettings");
        co_await insights.setRuntimeSettings(std::move(settings));
        co_return "null";
    }
    if (method == "clearAllLogs") {
        co_await insights.clearAllLogs();
        co_return "null";
    }
    if (method == "getHealthData") {
        auto start = decodeArgument<serialization::DateTime>(checked, "start");
        auto end = decodeArgument<serialization::DateTime>(checked, "end");
        co_return serialization::encode(co_await insights.getHealthData(start, end));
    }
    auto path = decodeArgument<std::string>(checked, "path");
    co_return serialization::encode(co_await insights.fetchFile(std::move(path)));
}

} // namespace quorvane::cli
