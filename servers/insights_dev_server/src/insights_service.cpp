#include "insights_dev_server/insights_service.h"

#include "insights_dev_server/file_access.h"
#include "serialization/json_read.h"
#include "serialization/json_writer.h"
#include "utf8/utf8.h"

#include <chrono>

namespace quorvane::dev_server {

namespace ser = quorvane::serialization;

namespace {

// A request that cannot be served as asked: answered with 400 and the message.
struct BadRequest {
    std::string message;
};

ServiceResponse badRequest(const std::string& message) {
    return {400, message, "text/plain; charset=utf-8"};
}

template <class Record> ServiceResponse exceptionResponse(const Record& record) {
    std::string body;
    ser::JsonWriter w(body);
    w.beginObject();
    w.key("className");
    w.string(Record::className);
    w.key("data");
    w.raw(ser::encode(record));
    w.endObject();
    return {500, body};
}

std::string shorten(std::string_view text, size_t max = 120) {
    std::string out = toValidUtf8(text.substr(0, max));
    if (text.size() > max)
        out += "...";
    return out;
}

// Reads argument `name` of the request as T. Absent and null are the same; only std::optional
// accepts them.
template <class T> T argument(const ser::JsonElement& root, std::string_view name) {
    ser::JsonElement value;
    const bool present = root.at_key(name).get(value) == simdjson::SUCCESS;
    T out{};
    try {
        if (!present) {
            if constexpr (ser::isOptional<T>)
                return out;
            throw BadRequest{"Missing argument \"" + std::string(name) + "\"."};
        }
        ser::readInto(out, value);
    } catch (const ser::SerializationError& e) {
        throw BadRequest{"Invalid argument \"" + std::string(name) + "\": " + e.what()};
    }
    return out;
}

} // namespace

std::string toValidUtf8(std::string_view s) {
    return utf8::toValid(s);
}

InsightsService::InsightsService(InsightsStore& store, std::filesystem::path projectDir,
                                 const std::string& serviceSecret, const Clock& clock, std::string serverId)
    : m_store(store), m_projectDir(std::move(projectDir)), m_authorizer(serviceSecret), m_clock(clock),
      m_serverId(std::move(serverId)) {}

ServiceResponse InsightsService::handle(std::string_view body,
                                        std::optional<std::string_view> authorization) {
    if (!m_authorizer.isAuthorized(authorization))
        return {401, "Unauthorized", "text/plain; charset=utf-8"};
    const auto started = std::chrono::steady_clock::now();
    std::string method;
    ServiceResponse response;
    std::optional<std::string> failure;
    try {
        response = dispatch(body, method);
    } catch (const BadRequest& e) {
        response = badRequest(e.message);
        failure = e.message;
    } catch (const sqlite::Error& e) {
        sc::QuorvaneSqlException record;
        record.message = toValidUtf8(e.what());
        record.sql = toValidUtf8(e.sql());
        response = exceptionResponse(record);
        failure = e.what();
    } catch (const std::exception& e) {
        response = {500, "Internal server error", "text/plain; charset=utf-8"};
        failure = e.what();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    try {
        logCall(method, seconds, response.status == 400 ? failure : std::nullopt);
    } catch (const std::exception&) {
        // Recording the call is best effort; the answer stands.
    }
    return response;
}

ServiceResponse InsightsService::dispatch(std::string_view body, std::string& method) {
    std::optional<ser::ParsedJson> parsed;
    try {
        parsed.emplace(body);
    } catch (const ser::SerializationError& e) {
        throw BadRequest{std::string("The request body is not valid JSON: ") + e.what()};
    }
    const ser::JsonElement& root = parsed->root();
    if (!root.is_object())
        throw BadRequest{"The request body must be a JSON object."};
    // Of a repeated key, readers disagree on which one counts: refuse the request instead of guessing.
    if (const auto repeated = ser::findRepeatedKey(root))
        throw BadRequest{"The request body has the key \"" + shorten(repeated->key) + "\" more than once" +
                         (repeated->where.empty() ? std::string() : " in \"" + shorten(repeated->where) + "\"") + "."};
    ser::JsonElement methodValue;
    if (root.at_key("method").get(methodValue) != simdjson::SUCCESS)
        throw BadRequest{"The request has no \"method\"."};
    if (!methodValue.is_string())
        throw BadRequest{"The request's \"method\" must be text."};
    method = std::string(methodValue.get_string().value_unsafe());

    if (method == "getSessionLog") {
        const auto numEntries = argument<std::int64_t>(root, "numEntries");
        if (numEntries < 0)
            throw BadRequest{"Invalid argument \"numEntries\": must not be negative."};
        const auto filter = argument<std::optional<sc::SessionLogFilter>>(root, "filter");
        return {200, ser::encode(m_store.sessionLog(numEntries, filter))};
    }
    if (method == "getRuntimeSettings")
        return {200, ser::encode(m_store.runtimeSettings())};
    if (method == "setRuntimeSettings") {
        auto settings = argument<sc::RuntimeSettings>(root, "runtimeSettings");
        m_store.setRuntimeSettings(settings);
        return {200, "null"};
    }
    if (method == "clearAllLogs") {
        m_store.clearAllLogs();
        return {200, "null"};
    }
    if (method == "getHealthData") {
        const auto start = argument<sc::DateTime>(root, "start");
        const auto end = argument<sc::DateTime>(root, "end");
        return {200, ser::encode(m_store.healthData(start, end))};
    }
    if (method == "fetchFile") {
        const auto path = argument<std::string>(root, "path");
        try {
            return {200, ser::encode(toValidUtf8(readProjectFile(m_projectDir, path)))};
        } catch (const FileAccessDenied& e) {
            sc::AccessDeniedException record;
            record.message = toValidUtf8(e.what());
            return exceptionResponse(record);
        } catch (const FileMissing& e) {
            sc::FileNotFoundException record;
            record.message = toValidUtf8(e.what());
            return exceptionResponse(record);
        }
    }
    throw BadRequest{"Unknown method \"" + shorten(method) + "\" of the insights endpoint."};
}

void InsightsService::logCall(const std::string& method, double seconds,
                              const std::optional<std::string>& error) {
    if (method.empty() && !error)
        return;
    const sc::RuntimeSettings settings = m_store.runtimeSettings();
    if (error ? !settings.logMalformedCalls : !settings.logServiceCalls)
        return;
    const TimePoint now = m_clock.now();
    sc::SessionLogInfo info;
    auto& e = info.sessionLogEntry;
    e.serverId = m_serverId;
    e.time = sc::DateTime::fromMicrosecondsSinceEpoch(
        toMicros(now) - static_cast<std::int64_t>(seconds * 1e6), true);
    e.module = "quorvane";
    e.endpoint = "insights";
    e.method = method.empty() ? std::nullopt : std::optional(shorten(method, 100));
    e.duration = seconds;
    e.numQueries = 0;
    e.slow = seconds > settings.logSettings.slowSessionDuration;
    e.error = error;
    e.isOpen = false;
    e.touched = sc::DateTime::fromMicrosecondsSinceEpoch(toMicros(now), true);
    m_store.addSession(info);
}

} // namespace quorvane::dev_server
