/*
 * Parses a single YAML document into a tree of YamlValue and offers lookup, comparison and text
 * output on it. parseYaml lets yaml-cpp produce events and hands them to TreeBuilder, which keeps
 * a stack of open collections and passes each finished node through deliver() to its parent or to
 * the root. Plain scalars are typed by trying null, bool, integer and float in turn, with text as
 * the fallback. Depth and total size are checked as nodes arrive, before they are added to the
 * tree, and parse failures surface as YamlError.
 */
#include "quorvane_shared/yaml.h"

#include "quorvane_shared/errors.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <sstream>
#include <unordered_map>
#include <unordered_set>
#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/mark.h>
#include <yaml-cpp/parser.h>

namespace quorvane::shared {

YamlValue YamlValue::null() {
    return YamlValue();
}

YamlValue YamlValue::boolean(bool value) {
    YamlValue v;
    v.m_value = value;
    return v;
}

YamlValue YamlValue::integer(std::int64_t value) {
    YamlValue v;
    v.m_value = value;
    return v;
}

YamlValue YamlValue::real(double value) {
    YamlValue v;
    v.m_value = value;
    return v;
}

YamlValue YamlValue::string(std::string value) {
    YamlValue v;
    v.m_value = std::move(value);
    return v;
}

YamlValue YamlValue::list() {
    return list(List{});
}

YamlValue YamlValue::map() {
    return map(Map{});
}

YamlValue YamlValue::list(List items) {
    YamlValue v;
    v.m_value = std::move(items);
    return v;
}

YamlValue YamlValue::map(Map entries) {
    YamlValue v;
    v.m_value = std::move(entries);
    return v;
}

// Scans in order and matches string keys only, so "8080" does not find the integer key 8080.
// Returns null when the value is not a map or the key is absent. The pointer refers into this map,
// and a later set() that adds an entry may invalidate it.
const YamlValue* YamlValue::find(std::string_view key) const {
    const auto* entries = std::get_if<Map>(&m_value);
    if (!entries)
        return nullptr;
    for (const auto& entry : *entries) {
        if (entry.key.isString() && entry.key.asString() == key)
            return &entry.value;
    }
    return nullptr;
}

// The value must already be a map, otherwise std::get throws. Replacing keeps the entry's
// position, and a new key goes to the end.
void YamlValue::set(std::string_view key, YamlValue value) {
    auto& entries = std::get<Map>(m_value);
    for (auto& entry : entries) {
        if (entry.key.isString() && entry.key.asString() == key) {
            entry.value = std::move(value);
            return;
        }
    }
    entries.push_back({YamlValue::string(std::string(key)), std::move(value)});
}

std::string YamlValue::typeName() const {
    switch (kind()) {
    case Kind::Null:
        return "Null";
    case Kind::Bool:
        return "bool";
    case Kind::Int:
        return "int";
    case Kind::Double:
        return "double";
    case Kind::String:
        return "String";
    case Kind::List:
        return "List";
    case Kind::Map:
        return "Map";
    }
    return "Null";
}

namespace {

std::string doubleText(double value) {
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-Infinity" : "Infinity";
    char buffer[64];
    // Without a format argument, to_chars writes the shortest text that reads back as the same
    // double: 0.1 gives "0.1". A result such as "1e+22" already has an exponent and gets no ".0".
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    // Keep a double recognisable as one: 8080.0 rather than 8080.
    if (text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

} // namespace

// Recurses into lists and maps. Strings are written without quotes, so the text "true" and the
// boolean look the same; the output suits messages, not parsing back.
std::string YamlValue::toText() const {
    switch (kind()) {
    case Kind::Null:
        return "null";
    case Kind::Bool:
        return asBool() ? "true" : "false";
    case Kind::Int:
        return std::to_string(asInt());
    case Kind::Double:
        return doubleText(asDouble());
    case Kind::String:
        return asString();
    case Kind::List: {
        std::string text = "[";
        bool first = true;
        for (const auto& item : asList()) {
            if (!first)
                text += ", ";
            first = false;
            text += item.toText();
        }
        return text + "]";
    }
    case Kind::Map: {
        std::string text = "{";
        bool first = true;
        for (const auto& entry : asMap()) {
            if (!first)
                text += ", ";
            first = false;
            text += entry.key.toText() + ": " + entry.value.toText();
        }
        return text + "}";
    }
    }
    return {};
}

// The kind takes part in the comparison, so integer 1 and double 1.0 are unequal.
bool operator==(const YamlValue& a, const YamlValue& b) {
    return a.m_value == b.m_value;
}

namespace {

// Empty text is refused, which keeps a lone "+" or "-" from counting as an integer once its sign
// is removed.
bool allOf(std::string_view s, bool (*pred)(char)) {
    return !s.empty() && std::all_of(s.begin(), s.end(), pred);
}

bool isDecimalDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isOctalDigit(char c) {
    return c >= '0' && c <= '7';
}
bool isHexDigit(char c) {
    return isDecimalDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// [-+]? ( \. [0-9]+ | [0-9]+ ( \. [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?
bool matchesCoreFloat(std::string_view s) {
    std::size_t i = 0;
    // Advances i over a run of digits and returns how many there were, so callers can demand at
    // least one.
    auto digits = [&] {
        const std::size_t start = i;
        while (i < s.size() && isDecimalDigit(s[i]))
            ++i;
        return i - start;
    };
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        ++i;
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (digits() == 0)
            return false;
    } else {
        // Digits are required before the point but optional after it: "1." and ".5" match, while
        // "." and "1e" do not.
        if (digits() == 0)
            return false;
        if (i < s.size() && s[i] == '.') {
            ++i;
            digits();
        }
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '-' || s[i] == '+'))
            ++i;
        if (digits() == 0)
            return false;
    }
    // The whole text must be consumed: "1.2.3" stops at index 3 of 5 and is refused.
    return i == s.size();
}

std::optional<double> parseCoreFloat(std::string_view s) {
    if (s == ".nan" || s == ".NaN" || s == ".NAN")
        return std::numeric_limits<double>::quiet_NaN();
    // from_chars does not accept a leading '+', so the sign is taken off here and applied to the
    // result at the end.
    bool negative = false;
    std::string_view body = s;
    if (!body.empty() && (body[0] == '-' || body[0] == '+')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (body == ".inf" || body == ".Inf" || body == ".INF")
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    // The grammar is checked first because from_chars alone would accept other spellings, such as
    // "inf" without the dot.
    if (!matchesCoreFloat(s))
        return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    // from_chars leaves the value untouched in this case, so it is set here: "1e999" becomes
    // infinity and "1e-999" becomes 0.
    if (ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: the exponent's sign says which.
        const auto e = body.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && e + 1 < body.size() && body[e + 1] == '-';
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (ec != std::errc() || end != body.data() + body.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<YamlValue> parseCoreInt(std::string_view s) {
    // "0o17" gives 15 and "0x1F" gives 31. No sign is allowed before the prefix, so "-0x1F" fails
    // the decimal and float rules too and stays text.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'o' || s[1] == 'x')) {
        const bool hex = s[1] == 'x';
        const std::string_view digits = s.substr(2);
        if (!allOf(digits, hex ? isHexDigit : isOctalDigit))
            return std::nullopt;
        std::uint64_t value = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 8);
        // Parsed as unsigned and then limited to the signed range: 0x7FFFFFFFFFFFFFFF is accepted,
        // 0x8000000000000000 is not.
        if (ec != std::errc() || value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt; // does not fit: stays text
        return YamlValue::integer(static_cast<std::int64_t>(value));
    }
    std::string_view body = s;
    if (!body.empty() && (body[0] == '-' || body[0] == '+'))
        body.remove_prefix(1);
    if (!allOf(body, isDecimalDigit))
        return std::nullopt;
    std::int64_t value = 0;
    // A '-' is left in place because from_chars handles it and the lowest 64-bit value has no
    // positive counterpart; only '+' must go. Leading zeros stay decimal, so "010" is 10.
    const std::string_view signedDigits = s[0] == '+' ? body : s;
    auto [end, ec] = std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
    // 9223372036854775808, one above the maximum, therefore comes back as a double value.
    if (ec == std::errc::result_out_of_range) {
        // A decimal integer beyond 64 bits is kept as the nearest double.
        if (auto d = parseCoreFloat(s))
            return YamlValue::real(*d);
        return std::nullopt;
    }
    if (ec != std::errc())
        return std::nullopt;
    return YamlValue::integer(value);
}

// Only these spellings count; "yes", "on" and "tRUE" remain text.
std::optional<bool> parseCoreBool(std::string_view s) {
    if (s == "true" || s == "True" || s == "TRUE")
        return true;
    if (s == "false" || s == "False" || s == "FALSE")
        return false;
    return std::nullopt;
}

bool isCoreNull(std::string_view s) {
    return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL";
}

} // namespace

// Integers must be tried before floats, because "8080" also matches the float grammar and would
// otherwise become 8080.0.
YamlValue typePlainScalar(std::string_view text) {
    if (isCoreNull(text))
        return YamlValue::null();
    if (auto b = parseCoreBool(text))
        return YamlValue::boolean(*b);
    if (auto i = parseCoreInt(text))
        return *i;
    if (auto d = parseCoreFloat(text))
        return YamlValue::real(*d);
    return YamlValue::string(std::string(text));
}

namespace {

constexpr std::string_view kStandardTagPrefix = "tag:yaml.org,2002:";

std::string position(const YAML::Mark& mark) {
    if (mark.is_null())
        return "";
    // Marks count from zero, while messages count lines and columns from one.
    return " at line " + std::to_string(mark.line + 1) + ", column " + std::to_string(mark.column + 1);
}

[[noreturn]] void fail(const std::string& what, const YAML::Mark& mark) {
    throw YamlError("Invalid YAML" + position(mark) + ": " + what);
}

// Builds a YamlValue tree from the parser's events without recursion, enforcing the depth and size
// limits and expanding aliases into copies.
class TreeBuilder : public YAML::EventHandler {
public:
    std::optional<YamlValue> root;

    void OnDocumentStart(const YAML::Mark&) override {}
    void OnDocumentEnd() override {}

    void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
        charge(kYamlNodeSize, mark);
        deliver(YamlValue::null(), anchor, kYamlNodeSize, 0, mark);
    }

    void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
        // An anchor is stored only once its node is complete, so an alias inside its own node
        // finds nothing and cannot create a cycle.
        auto it = m_anchors.find(anchor);
        if (it == m_anchors.end())
            fail("an alias refers to a node that contains it", mark);
        // The copy brings its own levels: with 3 open collections, an alias to a node of depth 2
        // reaches level 5.
        if (m_stack.size() + static_cast<std::size_t>(it->second.depth) > kYamlMaxDepth)
            fail("nesting is deeper than " + std::to_string(kYamlMaxDepth) + " levels", mark);
        // Each use pays for the full expanded size before the copy is made, so aliases that
        // multiply one another hit the limit instead of filling memory.
        charge(it->second.size, mark);
        // Anchor 0 means none, so the copy is not registered a second time.
        deliver(it->second.value, 0, it->second.size, it->second.depth, mark);
    }

    void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                  const std::string& value) override {
        const std::size_t size = kYamlNodeSize + value.size();
        charge(size, mark);
        deliver(typedScalar(tag, value, mark), anchor, size, 0, mark);
    }

    void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                         YAML::EmitterStyle::value) override {
        open(YamlValue::list(), anchor, mark);
    }
    void OnSequenceEnd() override { close(); }

    void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                    YAML::EmitterStyle::value) override {
        open(YamlValue::map(), anchor, mark);
    }
    void OnMapEnd() override { close(); }

private:
    // One collection that is still open. Its children gather here, and close() turns them into the
    // finished value.
    struct Frame {
        YamlValue value;
        YAML::anchor_t anchor = 0;
        // The running total before this collection was charged; close() subtracts it to get the
        // size of the whole subtree.
        std::size_t sizeAtStart = 0;
        // The greatest depth among finished children. Scalars have depth 0, so in [[1]] the inner
        // list has depth 1 and the outer one 2.
        int childDepth = 0;
        YAML::Mark mark;
        // Map events alternate between key and value: while this is set, the next node delivered
        // is the value.
        std::optional<YamlValue> pendingKey;
        std::unordered_set<std::string> scalarKeys;
        // The value's own items are kept in these vectors until the frame closes.
        YamlValue::List items;
        YamlValue::Map entries;
    };
    // Size and depth are kept with the value so that an alias can be checked without walking the
    // tree.
    struct Anchored {
        YamlValue value;
        std::size_t size = 0;
        int depth = 0;
    };

    std::vector<Frame> m_stack;
    std::unordered_map<YAML::anchor_t, Anchored> m_anchors;
    // Counts tree nodes, alias copies and stored anchor copies, and is not reduced when a
    // collection closes.
    std::size_t m_size = 0;

    void charge(std::size_t amount, const YAML::Mark& mark) {
        // Compares by subtraction so that the sum cannot overflow; the first test keeps the
        // subtraction itself from wrapping.
        if (amount > kYamlMaxSize || m_size > kYamlMaxSize - amount)
            fail("the document is too large (" + std::to_string(kYamlMaxSize / (1024 * 1024)) +
                     " MiB at most, aliases expanded)",
                 mark);
        m_size += amount;
    }

    static YamlValue typedScalar(const std::string& tag, const std::string& value, const YAML::Mark& mark) {
        // yaml-cpp gives the tag "?" to untagged plain scalars, the only ones whose type is
        // inferred from their text.
        if (tag == "?")
            return typePlainScalar(value);
        if (tag.rfind(kStandardTagPrefix, 0) != 0)
            return YamlValue::string(value); // quoted, block, or a local tag: text
        const std::string_view kind = std::string_view(tag).substr(kStandardTagPrefix.size());
        if (kind == "str")
            return YamlValue::string(value);
        // Stays empty when the text does not fit the tag, as with !!int abc or !!bool yes, and
        // then the check below raises the error.
        std::optional<YamlValue> typed;
        if (kind == "null" && isCoreNull(value))
            typed = YamlValue::null();
        else if (kind == "bool") {
            if (auto b = parseCoreBool(value))
                typed = YamlValue::boolean(*b);
        } else if (kind == "int") {
            typed = parseCoreInt(value);
        } else if (kind == "float") {
            // Integer forms are tried first so that hexadecimal and octal work too: !!float 0x10
            // gives 16.0. An integer beyond 64 bits comes back as a double and takes the float
            // branch.
            if (auto i = parseCoreInt(value); i && i->isInt())
                typed = YamlValue::real(static_cast<double>(i->asInt()));
            else if (auto d = parseCoreFloat(value))
                typed = YamlValue::real(*d);
        } else if (kind != "null") {
            return YamlValue::string(value); // other standard tags (binary, timestamp...) stay text
        }
        if (!typed)
            fail("a scalar does not match its tag !!" + std::string(kind), mark);
        return *typed;
    }

    void open(YamlValue value, YAML::anchor_t anchor, const YAML::Mark& mark) {
        // Tested before the push, so the stack holds at most kYamlMaxDepth frames.
        if (m_stack.size() >= static_cast<std::size_t>(kYamlMaxDepth))
            fail("nesting is deeper than " + std::to_string(kYamlMaxDepth) + " levels", mark);
        charge(kYamlNodeSize, mark);
        Frame frame;
        frame.value = std::move(value);
        frame.anchor = anchor;
        // The node's own charge is taken back out, so the size computed in close() includes the
        // collection itself.
        frame.sizeAtStart = m_size - kYamlNodeSize;
        frame.mark = mark;
        m_stack.push_back(std::move(frame));
    }

    void close() {
        // The frame must leave the stack before deliver() runs, because deliver() takes the top
        // frame as the parent.
        Frame frame = std::move(m_stack.back());
        m_stack.pop_back();
        YamlValue value = frame.value.isMap() ? YamlValue::map(std::move(frame.entries))
                                              : YamlValue::list(std::move(frame.items));
        // A list of two one-letter strings without anchors has a size of three times kYamlNodeSize
        // plus 2. Copies stored for anchors inside the collection count as well.
        deliver(std::move(value), frame.anchor, m_size - frame.sizeAtStart, frame.childDepth + 1, frame.mark);
    }

    // Places a finished node: as the root when nothing is open, otherwise as a list item, a map
    // key or the value of the waiting key.
    void deliver(YamlValue value, YAML::anchor_t anchor, std::size_t size, int depth,
                 const YAML::Mark& mark) {
        if (anchor != 0) {
            // The stored copy costs memory too.
            charge(size, mark);
            m_anchors[anchor] = Anchored{value, size, depth};
        }
        if (m_stack.empty()) {
            root = std::move(value);
            return;
        }
        Frame& parent = m_stack.back();
        parent.childDepth = std::max(parent.childDepth, depth);
        if (parent.value.isList()) {
            parent.items.push_back(std::move(value));
            return;
        }
        if (!parent.pendingKey) {
            if (!value.isList() && !value.isMap()) {
                // The kind number keeps the integer 1 and the text "1" apart, while 1 and 0x1
                // collide because both are the integer 1. List and map keys are not compared.
                const std::string canonical = std::to_string(static_cast<int>(value.kind())) + value.toText();
                if (!parent.scalarKeys.insert(canonical).second)
                    fail("duplicate mapping key", mark);
            }
            parent.pendingKey = std::move(value);
            return;
        }
        parent.entries.push_back({std::move(*parent.pendingKey), std::move(value)});
        parent.pendingKey.reset();
    }
};

} // namespace

YamlValue parseYaml(std::string_view text) {
    std::istringstream input{std::string(text)};
    try {
        YAML::Parser parser(input);
        TreeBuilder builder;
        // Input without any document, such as empty text, is a null value and not an error.
        if (!parser.HandleNextDocument(builder))
            return YamlValue::null();
        // A separate builder receives any second document, so the first root is not overwritten
        // while checking for one.
        TreeBuilder rest;
        if (parser.HandleNextDocument(rest))
            throw YamlError("Invalid YAML: expected one document, found more than one");
        return builder.root ? std::move(*builder.root) : YamlValue::null();
    } catch (const YAML::DeepRecursion& e) {
        // DeepRecursion is itself a YAML::Exception, so its handler has to come before the general
        // one.
        fail("nesting is too deep", e.mark);
    } catch (const YAML::Exception& e) {
        // Uses the bare message, since what() already contains a position and fail() adds its own.
        fail(e.msg, e.mark);
    }
}

} // namespace quorvane::shared
