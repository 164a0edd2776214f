#include "serialization/json_read.h"

#include <limits>
#include <memory>

namespace quorvane::serialization {

std::string_view jsonKindName(const JsonElement& e) {
    using T = simdjson::dom::element_type;
    switch (e.type()) {
    case T::NULL_VALUE:
        return "null";
    case T::BOOL:
        return "bool";
    case T::INT64:
    case T::UINT64:
        return "int";
    case T::DOUBLE:
        return "double";
    case T::STRING:
        return "String";
    case T::ARRAY:
        return "List";
    case T::OBJECT:
        return "Map";
    }
    return "unknown";
}

std::string dataTypeName(const JsonElement& e) {
    using T = simdjson::dom::element_type;
    switch (e.type()) {
    case T::NULL_VALUE:
        return "Null";
    case T::ARRAY:
        return "List<Object?>";
    case T::OBJECT:
        return "Map<String, Object?>";
    default:
        return std::string(jsonKindName(e));
    }
}

void throwTypeMismatch(std::string_view expected, const JsonElement& found) {
    throw TypeError("expected " + std::string(expected) + ", found " + std::string(jsonKindName(found)));
}

bool readBool(const JsonElement& e) {
    if (e.type() != simdjson::dom::element_type::BOOL)
        throwTypeMismatch("bool", e);
    return e.get_bool().value_unsafe();
}

std::int64_t readInt(const JsonElement& e) {
    std::int64_t v;
    if (e.get_int64().get(v) == simdjson::SUCCESS)
        return v;
    switch (e.type()) {
    case simdjson::dom::element_type::INT64:
        return e.get_int64().value_unsafe();
    case simdjson::dom::element_type::UINT64:
        throw TypeError("integer " + std::to_string(e.get_uint64().value_unsafe()) +
                        " is out of the 64-bit signed range");
    default:
        throwTypeMismatch("int", e);
    }
}

double readDouble(const JsonElement& e) {
    switch (e.type()) {
    case simdjson::dom::element_type::DOUBLE:
        return e.get_double().value_unsafe();
    case simdjson::dom::element_type::INT64:
        return static_cast<double>(e.get_int64().value_unsafe());
    case simdjson::dom::element_type::UINT64:
        return static_cast<double>(e.get_uint64().value_unsafe());
    default:
        throwTypeMismatch("double", e);
    }
}

std::string_view readStringView(const JsonElement& e) {
    std::string_view s;
    if (e.get_string().get(s) != simdjson::SUCCESS)
        throwTypeMismatch("String", e);
    return s;
}

namespace {

std::string_view stringOf(const JsonElement& e, std::string_view kind) {
    if (e.type() != simdjson::dom::element_type::STRING)
        throwTypeMismatch(kind, e);
    return e.get_string().value_unsafe();
}

} // namespace

DateTime readDateTime(const JsonElement& e) {
    return DateTime::parse(stringOf(e, "DateTime"));
}

Duration readDuration(const JsonElement& e) {
    if (e.type() != simdjson::dom::element_type::INT64)
        throwTypeMismatch("Duration (integer milliseconds)", e);
    const std::int64_t ms = e.get_int64().value_unsafe();
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 1000;
    if (ms > limit || ms < -limit)
        throw ArgumentError("Duration of " + std::to_string(ms) + " milliseconds is out of range");
    return Duration{ms * 1000};
}

ByteData readByteData(const JsonElement& e) {
    return ByteData::fromBase64EncodedString(stringOf(e, "ByteData"));
}

UuidValue readUuid(const JsonElement& e) {
    return UuidValue(stringOf(e, "UuidValue"));
}

Uri readUri(const JsonElement& e) {
    return Uri::parse(stringOf(e, "Uri"));
}

BigInt readBigInt(const JsonElement& e) {
    return BigInt::parse(stringOf(e, "BigInt"));
}

// ---- ParsedJson ----

namespace {

struct ThreadParser {
    simdjson::dom::parser parser;
    std::string buffer;
    bool busy = false;
};

ThreadParser& threadParser() {
    thread_local ThreadParser instance;
    return instance;
}

[[noreturn]] void throwJsonError(simdjson::error_code error) {
    throw FormatError(std::string("Invalid JSON: ") + simdjson::error_message(error));
}

} // namespace

ParsedJson::ParsedJson(std::string_view text, std::size_t readable) {
    ThreadParser& tp = threadParser();
    simdjson::error_code error;
    if (!tp.busy) {
        if (readable >= text.size() + simdjson::SIMDJSON_PADDING) {
            error = tp.parser.parse(text.data(), text.size(), false).get(m_root);
        } else {
            // Copy into a reused, padded buffer: no allocation once the buffer is large enough.
            if (tp.buffer.size() < text.size() + simdjson::SIMDJSON_PADDING)
                tp.buffer.resize(text.size() + simdjson::SIMDJSON_PADDING);
            std::copy(text.begin(), text.end(), tp.buffer.begin());
            error = tp.parser.parse(tp.buffer.data(), text.size(), false).get(m_root);
        }
        if (error)
            throwJsonError(error);
        tp.busy = true;
        m_parser = &tp.parser;
        m_threadParser = true;
    } else {
        // A document parsed while another one of this thread is still in use gets its own parser.
        auto parser = std::make_unique<simdjson::dom::parser>();
        error = parser->parse(text.data(), text.size(), true).get(m_root);
        if (error)
            throwJsonError(error);
        m_parser = parser.release();
        m_threadParser = false;
    }
}

ParsedJson::~ParsedJson() {
    if (m_threadParser)
        threadParser().busy = false;
    else
        delete m_parser;
}

} // namespace quorvane::serialization
