#include "serialization/json_read.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <memory>
#include <vector>

namespace quorvane::serialization {

// ---- Integer literals beyond 64 bits ----
//
// The parser refuses integer literals outside the 64-bit range although they are valid JSON. Such a
// document is parsed again with those literals read as the nearest double, and their texts are kept
// while the document lives, so that readers expecting a double accept them and readers expecting an
// integer (or an enum index, a duration) report them with their own error and the literal's digits.

namespace {

struct WideInteger {
    const ParsedJson* document;
    double value;
    std::string text;
};

// Almost always empty: only documents with such literals add to it.
std::vector<WideInteger>& wideIntegers() {
    thread_local std::vector<WideInteger> list;
    return list;
}

const WideInteger* findWideInteger(const JsonElement& e) {
    auto& list = wideIntegers();
    if (list.empty() || e.type() != simdjson::dom::element_type::DOUBLE)
        return nullptr;
    const double v = e.get_double().value_unsafe();
    for (const WideInteger& w : list)
        if (w.value == v)
            return &w;
    return nullptr;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// An integer literal's digits (without sign) beyond what the parser reads as int64 or uint64.
bool beyond64Bits(std::string_view digits, bool negative) {
    const std::string_view limit = negative ? "9223372036854775808" : "18446744073709551615";
    if (digits.size() > 1 && digits.front() == '0')
        return false; // not JSON anyway
    return digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit);
}

// Copies `text` with every integer literal beyond 64 bits turned into a floating-point literal
// (".0" appended); `found` receives those literals. Strings are copied untouched.
std::string widenIntegerLiterals(std::string_view text, std::vector<std::string>& found) {
    std::string out;
    out.reserve(text.size() + 16);
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const char c = text[i];
        if (c == '"') {
            const std::size_t start = i++;
            while (i < n && text[i] != '"')
                i += text[i] == '\\' ? 2 : 1;
            i = std::min(i + 1, n);
            out.append(text.substr(start, i - start));
        } else if (c == '-' || isDigit(c)) {
            const std::size_t start = i;
            if (c == '-')
                ++i;
            const std::size_t digitsStart = i;
            while (i < n && isDigit(text[i]))
                ++i;
            const std::string_view digits = text.substr(digitsStart, i - digitsStart);
            const bool fraction = i < n && (text[i] == '.' || text[i] == 'e' || text[i] == 'E');
            while (i < n && (isDigit(text[i]) || text[i] == '.' || text[i] == 'e' || text[i] == 'E' ||
                             text[i] == '+' || text[i] == '-'))
                ++i;
            const std::string_view token = text.substr(start, i - start);
            out.append(token);
            if (!fraction && !digits.empty() && token.size() == digits.size() + (c == '-') &&
                beyond64Bits(digits, c == '-')) {
                out.append(".0");
                found.emplace_back(token);
            }
        } else {
            out.push_back(c);
            ++i;
        }
    }
    return out;
}

} // namespace

std::string outOfRangeIntegerText(const JsonElement& e) {
    if (e.type() == simdjson::dom::element_type::UINT64)
        return std::to_string(e.get_uint64().value_unsafe());
    if (const WideInteger* w = findWideInteger(e))
        return w->text;
    return {};
}

bool isWideIntegerLiteral(const JsonElement& e) {
    return findWideInteger(e) != nullptr;
}

std::string_view jsonKindName(const JsonElement& e) {
    using T = simdjson::dom::element_type;
    if (isWideIntegerLiteral(e))
        return "int";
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
    if (const std::string wide = outOfRangeIntegerText(e); !wide.empty())
        throw TypeError("integer " + wide + " is out of the 64-bit signed range");
    throwTypeMismatch("int", e);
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

Duration readDuration(const JsonElement& e) {
    if (e.type() != simdjson::dom::element_type::INT64) {
        if (const std::string wide = outOfRangeIntegerText(e); !wide.empty())
            throw ArgumentError("Duration of " + wide + " milliseconds is out of range");
        throwTypeMismatch("Duration (integer milliseconds)", e);
    }
    const std::int64_t ms = e.get_int64().value_unsafe();
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 1000;
    if (ms > limit || ms < -limit)
        throw ArgumentError("Duration of " + std::to_string(ms) + " milliseconds is out of range");
    return Duration{ms * 1000};
}

DateTime readDateTime(const JsonElement& e) {
    return DateTime::parse(stringOf(e, "DateTime"));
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

// After a number error: parses the text again with its integer literals beyond 64 bits widened to
// doubles. The error stays when there are none (the number was malformed for another reason).
simdjson::error_code parseWidened(simdjson::dom::parser& parser, std::string_view text, JsonElement& root,
                                  std::vector<std::string>& found) {
    const std::string widened = widenIntegerLiterals(text, found);
    if (found.empty())
        return simdjson::NUMBER_ERROR;
    const simdjson::padded_string padded(widened);
    return parser.parse(padded).get(root);
}

void rememberWideIntegers(const ParsedJson* document, std::vector<std::string>& found) {
    for (std::string& text : found) {
        double value = 0;
        std::from_chars(text.data(), text.data() + text.size(), value);
        wideIntegers().push_back({document, value, std::move(text)});
    }
}

} // namespace

ParsedJson::ParsedJson(std::string_view text, std::size_t readable) {
    ThreadParser& tp = threadParser();
    simdjson::error_code error;
    std::vector<std::string> wide;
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
        if (error == simdjson::NUMBER_ERROR)
            error = parseWidened(tp.parser, text, m_root, wide);
        if (error)
            throwJsonError(error);
        tp.busy = true;
        m_parser = &tp.parser;
        m_threadParser = true;
    } else {
        // A document parsed while another one of this thread is still in use gets its own parser.
        auto parser = std::make_unique<simdjson::dom::parser>();
        error = parser->parse(text.data(), text.size(), true).get(m_root);
        if (error == simdjson::NUMBER_ERROR)
            error = parseWidened(*parser, text, m_root, wide);
        if (error)
            throwJsonError(error);
        m_parser = parser.release();
        m_threadParser = false;
    }
    if (!wide.empty())
        rememberWideIntegers(this, wide);
}

ParsedJson::~ParsedJson() {
    if (auto& list = wideIntegers(); !list.empty())
        std::erase_if(list, [this](const WideInteger& w) { return w.document == this; });
    if (m_threadParser)
        threadParser().busy = false;
    else
        delete m_parser;
}

} // namespace quorvane::serialization
