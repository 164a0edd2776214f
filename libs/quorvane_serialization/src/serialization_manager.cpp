#include "serialization/serialization_manager.h"

#include "serialization/json_read.h"

namespace quorvane::serialization {

namespace {

// The base rules: each kind and its nullable form.
const TypeTable& baseTypes() {
    static const TypeTable table = [] {
        TypeTable t;
        t.addWithNullable<std::int64_t>();
        t.addWithNullable<double>();
        t.addWithNullable<std::string>();
        t.addWithNullable<bool>();
        t.addWithNullable<DateTime>();
        t.addWithNullable<ByteData>();
        t.addWithNullable<Duration>();
        t.addWithNullable<UuidValue>();
        t.addWithNullable<Uri>();
        t.addWithNullable<BigInt>();
        t.addWithNullable<Vector>();
        t.addWithNullable<HalfVector>();
        t.addWithNullable<SparseVector>();
        t.addWithNullable<Bit>();
        return t;
    }();
    return table;
}

const simdjson::dom::element& jsonNull() {
    static const simdjson::padded_string text(std::string_view("null"));
    static simdjson::dom::parser parser;
    static const simdjson::dom::element element = parser.parse(text).value();
    return element;
}

} // namespace

DecodedValue SerializationManager::decodeAs(std::string_view json, std::string_view type) const {
    ParsedJson doc(json);
    return deserialize(doc.root(), type);
}

DecodedValue SerializationManager::decodeWithType(std::string_view json) const {
    ParsedJson doc(json);
    if (!doc.root().is_object())
        throwTypeMismatch("a class-name wrapper object", doc.root());
    return deserializeByClassName(doc.root());
}

DecodedValue SerializationManager::deserialize(const simdjson::dom::element& data,
                                               std::string_view type) const {
    if (auto reader = baseTypes().find(type))
        return reader(data);
    throw DeserializationTypeNotFoundException("No deserialization found for type " + std::string(type));
}

DecodedValue SerializationManager::deserializeByClassName(const simdjson::dom::element& wrapper) const {
    const auto name = classNameOf(wrapper);
    if (name && *name == "null")
        return {};
    if (name && baseTypes().find(*name) && name->back() != '?')
        return deserialize(dataOf(wrapper), *name);
    std::string shown = "null";
    simdjson::dom::element value;
    if (wrapper.is_object() && wrapper.get_object().at_key("className").get(value) == simdjson::SUCCESS)
        shown = value.is_string() ? std::string(value.get_string().value_unsafe()) : simdjson::minify(value);
    throw FormatError("No deserialization found for type named " + shown);
}

std::vector<std::string> SerializationManager::baseTypeNames() {
    return baseTypes().names();
}

std::optional<std::string_view> SerializationManager::classNameOf(const simdjson::dom::element& wrapper) {
    simdjson::dom::element value;
    if (!wrapper.is_object() || wrapper.get_object().at_key("className").get(value) != simdjson::SUCCESS ||
        !value.is_string())
        return std::nullopt;
    return value.get_string().value_unsafe();
}

simdjson::dom::element SerializationManager::dataOf(const simdjson::dom::element& wrapper) {
    simdjson::dom::element value;
    if (wrapper.is_object() && wrapper.get_object().at_key("data").get(value) == simdjson::SUCCESS)
        return value;
    return jsonNull();
}

} // namespace quorvane::serialization
