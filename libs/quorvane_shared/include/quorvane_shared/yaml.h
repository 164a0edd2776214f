#pragma once

// A small typed YAML document model. Plain scalars are typed by the YAML 1.2 core schema (null, bool,
// int, float, otherwise text); quoted and block scalars are always text; mappings keep the order of
// their keys as written.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvane::shared {

struct YamlEntry;

class YamlValue {
public:
    enum class Kind { Null, Bool, Int, Double, String, List, Map };
    using List = std::vector<YamlValue>;
    using Map = std::vector<YamlEntry>;

    YamlValue() = default; // null

    static YamlValue null();
    static YamlValue boolean(bool value);
    static YamlValue integer(std::int64_t value);
    static YamlValue real(double value);
    static YamlValue string(std::string value);
    static YamlValue list();
    static YamlValue list(List items);
    static YamlValue map();
    static YamlValue map(Map entries);

    Kind kind() const { return static_cast<Kind>(m_value.index()); }
    bool isNull() const { return kind() == Kind::Null; }
    bool isBool() const { return kind() == Kind::Bool; }
    bool isInt() const { return kind() == Kind::Int; }
    bool isDouble() const { return kind() == Kind::Double; }
    bool isString() const { return kind() == Kind::String; }
    bool isList() const { return kind() == Kind::List; }
    bool isMap() const { return kind() == Kind::Map; }

    // Accessors; asking for the wrong kind throws std::bad_variant_access (a programming error).
    bool asBool() const { return std::get<bool>(m_value); }
    std::int64_t asInt() const { return std::get<std::int64_t>(m_value); }
    double asDouble() const { return std::get<double>(m_value); }
    const std::string& asString() const { return std::get<std::string>(m_value); }
    const List& asList() const { return std::get<List>(m_value); }
    const Map& asMap() const { return std::get<Map>(m_value); }

    // Mapping lookup by a text key; null when this is not a mapping or has no such text key.
    const YamlValue* find(std::string_view key) const;
    // Replaces the value of a text key in place, or appends the entry. Only for mappings.
    void set(std::string_view key, YamlValue value);

    // "Null", "bool", "int", "double", "String", "List" or "Map": the names used in messages.
    std::string typeName() const;
    // Text form: scalars as written back ("null", "true", "8080", "1.5", the text itself), lists as
    // "[a, b]" and mappings as "{a: 1, b: 2}".
    std::string toText() const;

    friend bool operator==(const YamlValue& a, const YamlValue& b);

private:
    using Storage = std::variant<std::monostate, bool, std::int64_t, double, std::string, List, Map>;
    Storage m_value;
};

struct YamlEntry {
    YamlValue key;
    YamlValue value;
    friend bool operator==(const YamlEntry& a, const YamlEntry& b) = default;
};

// Limits that keep hostile documents from exhausting the stack or memory. The size approximates the
// memory of the parsed tree: the bytes of every scalar plus kYamlNodeSize for every node. Aliases are
// expanded into copies, so their size counts every time they are used.
inline constexpr int kYamlMaxDepth = 256;
inline constexpr std::size_t kYamlNodeSize = 64;
inline constexpr std::size_t kYamlMaxSize = 64 * 1024 * 1024;

// Parses one YAML document. An empty text (or one holding only comments) is a null document. Raises
// YamlError for malformed YAML, more than one document, duplicate mapping keys, a scalar that does
// not match its explicit standard tag, and documents beyond the limits above. Messages give the line
// and column but never the document's content.
YamlValue parseYaml(std::string_view text);

// Types a plain (unquoted, untagged) scalar by the YAML 1.2 core schema.
YamlValue typePlainScalar(std::string_view text);

} // namespace quorvane::shared
