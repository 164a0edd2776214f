#pragma once

// SerializationManager: the base of every package's Protocol.
//
//   protocol.decode<T>(json)        parses the text and decodes it as T, where T is the expected result
//                                   type with its nullability: a record R, std::optional<R>, an enum,
//                                   std::string, std::int64_t, bool, double, DateTime, Duration, ByteData,
//                                   UuidValue, Uri, BigInt, a vector kind, or a list/map type that the
//                                   package declares. Throws FormatError (not JSON), TypeError (wrong JSON
//                                   kind, null for a non-nullable type), ArgumentError (enum value out of
//                                   range) or DeserializationTypeNotFoundException (no rule for T).
//   protocol.decodeAs(json, "LogEntry?")   the same with the type given by name; a DecodedValue.
//   protocol.decodeWithType(json)   decodes a class-name wrapper {"className": ..., "data": ...};
//                                   result.exception() is non-null when it is a SerializableException.
//   SerializationManager::encode(v) compact JSON text of any supported value (serialization/encode.h).
//
// A Protocol overrides deserialize and deserializeByClassName, tries its own types first and falls back
// to the base rules (SerializationManager::deserialize / deserializeByClassName). Protocols hold no
// mutable state and may be used from any thread.

#include "serialization/decoded_value.h"
#include "serialization/encode.h"

#include <string>
#include <string_view>
#include <vector>

namespace simdjson::dom {
class element;
} // namespace simdjson::dom

namespace quorvane::serialization {

class SerializationManager {
public:
    virtual ~SerializationManager() = default;
    SerializationManager(const SerializationManager&) = delete;
    SerializationManager& operator=(const SerializationManager&) = delete;

    template <class T> static std::string encode(const T& value) { return serialization::encode(value); }

    template <class T> T decode(std::string_view json) const {
        return decodeAs(json, typeName<T>()).template take<T>();
    }
    // A std::string with at least 64 bytes of spare capacity is parsed in place, without a copy.
    template <class T> T decode(const std::string& json) const {
        return decodeAs(std::string_view(json), typeName<T>(), json.capacity()).template take<T>();
    }
    template <class T> T decode(const char* json) const { return decode<T>(std::string_view(json)); }
    // `readable`: how many bytes from json.data() may be read (at least json.size()); when it leaves
    // 64 bytes after the text, the text is parsed in place.
    DecodedValue decodeAs(std::string_view json, std::string_view type, std::size_t readable = 0) const;
    DecodedValue decodeWithType(std::string_view json) const;

    // Decodes parsed data as the named type; the base implementation applies the base rules.
    virtual DecodedValue deserialize(const simdjson::dom::element& data, std::string_view type) const;
    // Decodes a parsed class-name wrapper object: a "className" that is missing or not text is a
    // FormatError, otherwise the named overload decodes "data" (JSON null when missing).
    DecodedValue deserializeByClassName(const simdjson::dom::element& wrapper) const;
    // Decodes `data` as the value of the class named `className`; the base implementation applies the
    // base rules ("null" gives null, the base kinds, else FormatError).
    virtual DecodedValue deserializeByClassName(std::string_view className,
                                                const simdjson::dom::element& data) const;

    // The type names this manager decodes itself (without its fallbacks), sorted.
    virtual std::vector<std::string> ownTypeNames() const { return {}; }
    // The type names of the base rules, sorted.
    static std::vector<std::string> baseTypeNames();

protected:
    SerializationManager() = default;
};

} // namespace quorvane::serialization
