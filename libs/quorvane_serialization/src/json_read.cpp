#include "serialization/json_read.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <unordered_set>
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

namespace {

std::optional<RepeatedKey> findRepeatedKeyIn(const JsonElement& e, const std::string& where) {
    simdjson::dom::object object;
    if (e.get_object().get(object) == simdjson::SUCCESS) {
        std::unordered_set<std::string_view> seen;
        for (const simdjson::dom::key_value_pair kv : object)
            if (!seen.insert(kv.key).second)
                return RepeatedKey{std::string(kv.key), where};
        for (const simdjson::dom::key_value_pair kv : object)
            if (auto found = findRepeatedKeyIn(kv.value, where.empty() ? std::string(kv.key) : where + "." + std::string(kv.key)))
                return found;
        return std::nullopt;
    }
    simdjson::dom::array array;
    if (e.get_array().get(array) == simdjson::SUCCESS) {
        std::size_t i = 0;
        for (const JsonElement item : array) {
            if (auto found = findRepeatedKeyIn(item, where + "[" + std::to_string(i) + "]"))
                return found;
            ++i;
        }
    }
    return std::nullopt;
}

} // namespace

bool lastValueOf(const simdjson::dom::object& object, std::string_view key, JsonElement& value) {
    bool found = false;
    for (const simdjson::dom::key_value_pair kv : object)
        if (kv.key == key) {
            value = kv.value;
            found = true;
        }
    return found;
}

std::optional<RepeatedKey> findRepeatedKey(const JsonElement& e) {
    return findRepeatedKeyIn(e, "");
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

struct detail::SplitArray {
    std::string_view text;          // the whole document's text
    std::size_t open = 0;           // offset of '['
    std::size_t close = 0;          // offset of ']'
    std::vector<std::size_t> cuts;  // offsets of the commas where a piece ends
    std::size_t count = 0;          // elements
    mutable bool read = false;
};

struct ParsedJson::Slot {
    simdjson::dom::parser parser;
    // A padded copy of a text that came without padding, or the text of a split document without its
    // large arrays.
    std::string buffer;
    bool busy = false;
    // Identifies the split document parsed into this slot (0: not split).
    std::uint64_t serial = 0;
    std::vector<detail::SplitArray> splits;
};

namespace {

// A parser that grew beyond this for one document frees its memory when the document goes.
constexpr std::size_t kKeepCapacity = std::size_t{2} << 20;

// A placeholder's string: a NUL, which no string of a document without "\u0000" can hold, then the
// document's serial and the array's index.
constexpr std::string_view kPlaceholderPrefix("\0quorvane-split-array:", 22);

thread_local detail::SplitLimits t_limits;
thread_local std::uint64_t t_lastSerial = 0;

std::vector<std::unique_ptr<ParsedJson::Slot>>& threadSlots() {
    thread_local std::vector<std::unique_ptr<ParsedJson::Slot>> slots;
    return slots;
}

// The first free slot of this thread; a document read while another is still in use (a nested parse,
// a piece of a large array) takes the next one.
ParsedJson::Slot& acquireSlot() {
    auto& slots = threadSlots();
    for (const auto& slot : slots)
        if (!slot->busy) {
            slot->busy = true;
            return *slot;
        }
    slots.push_back(std::make_unique<ParsedJson::Slot>());
    slots.back()->busy = true;
    return *slots.back();
}

void releaseSlot(ParsedJson::Slot& slot) {
    slot.splits.clear();
    slot.serial = 0;
    if (slot.parser.capacity() > kKeepCapacity)
        slot.parser = simdjson::dom::parser{};
    if (slot.buffer.capacity() > kKeepCapacity)
        std::string().swap(slot.buffer);
    slot.busy = false;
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

struct OpenContainer {
    std::size_t open = 0;
    bool array = false;
    bool empty = true;    // no element seen yet
    bool objects = false; // the first element is an object
    std::size_t commas = 0;
    std::size_t pieceStart = 0;
    std::vector<std::size_t> cuts;
};

void noteElement(std::vector<OpenContainer>& open, bool object) {
    if (!open.empty() && open.back().array && open.back().empty) {
        open.back().empty = false;
        open.back().objects = object;
    }
}

// Finds the outermost arrays of objects larger than the limit, with the places where their pieces
// end. False when the text is not balanced or nests deeper than the parser allows: it is then parsed
// whole, and the parser reports what is wrong.
bool findLargeArrays(std::string_view text, bool splitRoot, const detail::SplitLimits& limits,
                     std::vector<detail::SplitArray>& found) {
    const char* p = text.data();
    const std::size_t n = text.size();
    std::vector<OpenContainer> open;
    for (std::size_t i = 0; i < n; ++i) {
        switch (p[i]) {
        case '"': {
            noteElement(open, false);
            const std::size_t start = i + 1;
            for (std::size_t from = start;;) {
                const void* quote = std::memchr(p + from, '"', n - from);
                if (!quote)
                    return false;
                const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(quote) - p);
                std::size_t backslashes = 0;
                while (at - backslashes > start && p[at - backslashes - 1] == '\\')
                    ++backslashes;
                if (backslashes % 2 == 0) {
                    i = at;
                    break;
                }
                from = at + 1;
            }
            break;
        }
        case '[':
        case '{':
            noteElement(open, p[i] == '{');
            if (open.size() >= simdjson::DEFAULT_MAX_DEPTH)
                return false;
            open.push_back({.open = i, .array = p[i] == '[', .pieceStart = i + 1, .cuts = {}});
            break;
        case ']': {
            if (open.empty() || !open.back().array)
                return false;
            OpenContainer top = std::move(open.back());
            open.pop_back();
            if (top.objects && i + 1 - top.open > limits.splitAbove && (splitRoot || !open.empty()))
                found.push_back({.text = text,
                                 .open = top.open,
                                 .close = i,
                                 .cuts = std::move(top.cuts),
                                 .count = top.commas + 1});
            break;
        }
        case '}':
            if (open.empty() || open.back().array)
                return false;
            open.pop_back();
            break;
        case ',':
            if (!open.empty() && open.back().array) {
                OpenContainer& array = open.back();
                ++array.commas;
                if (i - array.pieceStart >= limits.chunkBytes) {
                    array.cuts.push_back(i);
                    array.pieceStart = i + 1;
                }
            }
            break;
        case ' ':
        case '\t':
        case '\n':
        case '\r':
        case ':':
            break;
        default:
            noteElement(open, false);
            break;
        }
    }
    if (!open.empty())
        return false;
    // Arrays close inner first: keep only those no other kept array holds.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.open < b.open; });
    std::size_t kept = 0;
    for (std::size_t k = 0; k < found.size(); ++k) {
        if (kept > 0 && found[k].open < found[kept - 1].close)
            continue;
        if (kept != k)
            found[kept] = std::move(found[k]);
        ++kept;
    }
    found.resize(kept);
    return true;
}

bool mayHoldNul(std::string_view text) {
    static const std::string_view escape = "\\u0000";
    return std::search(text.begin(), text.end(),
                       std::boyer_moore_horspool_searcher(escape.begin(), escape.end())) != text.end();
}

// The text with each split array replaced by its one-element placeholder, then the parser's padding.
void writeSkeleton(std::string_view text, const std::vector<detail::SplitArray>& splits, std::uint64_t serial,
                   std::string& out) {
    std::size_t removed = 0;
    for (const auto& split : splits)
        removed += split.close + 1 - split.open;
    out.clear();
    out.reserve(text.size() - removed + splits.size() * 64 + simdjson::SIMDJSON_PADDING);
    std::size_t from = 0;
    for (std::size_t k = 0; k < splits.size(); ++k) {
        out.append(text, from, splits[k].open - from);
        out += "[\"\\u0000";
        out.append(kPlaceholderPrefix.substr(1));
        out += std::to_string(serial);
        out += ':';
        out += std::to_string(k);
        out += "\"]";
        from = splits[k].close + 1;
    }
    out.append(text, from, text.size() - from);
}

} // namespace

detail::ScopedSplitLimits::ScopedSplitLimits(SplitLimits limits) : m_previous(t_limits) {
    t_limits = limits;
}

detail::ScopedSplitLimits::~ScopedSplitLimits() {
    t_limits = m_previous;
}

const detail::SplitArray* detail::splitArrayOf(const simdjson::dom::array& arr) {
    if (arr.size() != 1)
        return nullptr;
    std::string_view s;
    if ((*arr.begin()).get_string().get(s) != simdjson::SUCCESS || !s.starts_with(kPlaceholderPrefix))
        return nullptr;
    s.remove_prefix(kPlaceholderPrefix.size());
    const std::size_t colon = s.find(':');
    std::uint64_t serial = 0;
    std::size_t index = 0;
    if (colon == std::string_view::npos ||
        std::from_chars(s.data(), s.data() + colon, serial).ptr != s.data() + colon ||
        std::from_chars(s.data() + colon + 1, s.data() + s.size(), index).ptr != s.data() + s.size())
        return nullptr;
    for (const auto& slot : threadSlots())
        if (slot->busy && slot->serial == serial && serial != 0)
            return index < slot->splits.size() ? &slot->splits[index] : nullptr;
    return nullptr;
}

std::size_t detail::splitArraySize(const SplitArray& split) {
    return split.count;
}

void detail::visitSplitArray(const SplitArray& split,
                             const std::function<void(const simdjson::dom::array&, std::size_t)>& visit) {
    split.read = true;
    std::string piece;
    std::size_t start = split.open + 1;
    std::size_t first = 0;
    auto readPiece = [&](std::size_t end) {
        piece.clear();
        piece.reserve(end - start + 2 + simdjson::SIMDJSON_PADDING);
        piece += '[';
        piece.append(split.text, start, end - start);
        piece += ']';
        const std::size_t length = piece.size();
        piece.append(simdjson::SIMDJSON_PADDING, '\0');
        const ParsedJson doc(ParsedJson::ChunkTag{}, std::string_view(piece.data(), length), piece.size());
        // A split array holds objects, so every piece holds one at least: an empty piece is what is
        // left of a comma with nothing after it (or before it).
        simdjson::dom::array elements;
        if (doc.root().get_array().get(elements) != simdjson::SUCCESS || elements.size() == 0)
            throwJsonError(simdjson::TAPE_ERROR);
        visit(elements, first);
        doc.checkUnread();
        first += elements.size();
    };
    for (const std::size_t cut : split.cuts) {
        readPiece(cut);
        start = cut + 1;
    }
    readPiece(split.close);
}

ParsedJson::ParsedJson(std::string_view text, std::size_t readable) {
    parse(text, readable, true);
}

ParsedJson::ParsedJson(ChunkTag, std::string_view text, std::size_t readable) {
    parse(text, readable, false);
}

void ParsedJson::parse(std::string_view text, std::size_t readable, bool splitRoot) {
    Slot& slot = acquireSlot();
    struct Release {
        Slot* slot;
        ~Release() {
            if (slot)
                releaseSlot(*slot);
        }
    } release{&slot};

    const detail::SplitLimits limits = t_limits;
    std::string_view source = text;
    if (text.size() > limits.splitAbove && !mayHoldNul(text) &&
        findLargeArrays(text, splitRoot, limits, slot.splits) && !slot.splits.empty()) {
        slot.serial = ++t_lastSerial;
        writeSkeleton(text, slot.splits, slot.serial, slot.buffer);
        source = std::string_view(slot.buffer);
        slot.buffer.append(simdjson::SIMDJSON_PADDING, '\0');
        readable = slot.buffer.size();
    } else {
        slot.splits.clear();
    }

    simdjson::error_code error;
    if (readable >= source.size() + simdjson::SIMDJSON_PADDING) {
        error = slot.parser.parse(source.data(), source.size(), false).get(m_root);
    } else {
        // Copy into the slot's padded buffer: no allocation once the buffer is large enough.
        if (slot.buffer.size() < source.size() + simdjson::SIMDJSON_PADDING)
            slot.buffer.resize(source.size() + simdjson::SIMDJSON_PADDING);
        std::copy(source.begin(), source.end(), slot.buffer.begin());
        error = slot.parser.parse(slot.buffer.data(), source.size(), false).get(m_root);
    }
    std::vector<std::string> wide;
    if (error == simdjson::NUMBER_ERROR)
        error = parseWidened(slot.parser, source, m_root, wide);
    if (error)
        throwJsonError(error);
    if (!wide.empty())
        rememberWideIntegers(this, wide);
    m_slot = &slot;
    release.slot = nullptr;
}

void ParsedJson::checkUnread() const {
    for (const auto& split : m_slot->splits)
        if (!split.read)
            detail::visitSplitArray(split, [](const simdjson::dom::array&, std::size_t) {});
}

ParsedJson::~ParsedJson() {
    if (auto& list = wideIntegers(); !list.empty())
        std::erase_if(list, [this](const WideInteger& w) { return w.document == this; });
    releaseSlot(*m_slot);
}

} // namespace quorvane::serialization
