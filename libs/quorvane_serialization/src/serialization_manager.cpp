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

DecodedValue SerializationManager::decodeAs(std::string_view json, std::string_view type,
                                            std::size_t readable) const {
    ParsedJson doc(json, readable);
    DecodedValue value = deserialize(doc.root(), type);
    doc.checkUnread();
    return value;
}

DecodedValue SerializationManager::decodeWithType(std::string_view json) const {
    ParsedJson doc(json);
    if (!doc.root().is_object())
        throwTypeMismatch("a class-name wrapper object", doc.root());
    DecodedValue value = deserializeByClassName(doc.root());
    doc.checkUnread();
    return value;
}

DecodedValue SerializationManager::deserialize(const simdjson::dom::element& data,
                                               std::string_view type) const {
    if (auto reader = baseTypes().find(type))
        return reader(data);
    throw DeserializationTypeNotFoundException("No deserialization found for type " + std::string(type));
}

DecodedValue SerializationManager::deserializeByClassName(const simdjson::dom::element& wrapper) const {
    // Of a repeated key the last counts, as for records.
    simdjson::dom::element name;
    simdjson::dom::object object;
    if (wrapper.get_object().get(object) != simdjson::SUCCESS || !lastValueOf(object, "className", name))
        throw FormatError("No deserialization found for type named null");
    if (!name.is_string())
        throw FormatError("No deserialization found for type named " + simdjson::minify(name));
    simdjson::dom::element data;
    if (!lastValueOf(object, "data", data))
        data = jsonNull();
    return deserializeByClassName(name.get_string().value_unsafe(), data);
}

DecodedValue SerializationManager::deserializeByClassName(std::string_view className,
                                                          const simdjson::dom::element& data) const {
    if (className == "null")
        return {};
    if (!className.empty() && className.back() != '?' && baseTypes().find(className))
        return deserialize(data, className);
    throw FormatError("No deserialization found for type named " + std::string(className));
}

std::vector<std::string> SerializationManager::baseTypeNames() {
    return baseTypes().names();
}

} // namespace quorvane::serialization

namespace quorvane::serialization {

DecodedValue TableProtocol::deserialize(const simdjson::dom::element& data, std::string_view type) const {
    if (auto reader = m_types.find(type))
        return reader(data);
    return fallbackDeserialize(data, type);
}

DecodedValue TableProtocol::deserializeByClassName(std::string_view className,
                                                   const simdjson::dom::element& data) const {
    if (m_classNames.find(className) != m_classNames.end())
        return deserialize(data, className);
    return SerializationManager::deserializeByClassName(className, data);
}

} // namespace quorvane::serialization
