#pragma once

// Encoding any supported value to compact JSON text.
//
//   encode(value)        -> JSON text. Supported: null (std::nullopt), bool, integers, doubles, text,
//                           std::optional, vectors and sets (arrays), OrderedMap/std::map (objects when
//                           the keys are text or the map is empty, else arrays of {"k": key, "v": value}), DateTime (UTC ISO
//                           text), ByteData ("decode('...', 'base64')"), Duration (whole milliseconds),
//                           UuidValue, Uri and BigInt (text), the vector kinds (arrays), records (objects
//                           from their field table), described enums (index or name), EncodedValue and
//                           DecodedValue. Other types do not compile. Throws EncodingError (and writes
//                           nothing) for non-finite doubles and text that is not UTF-8.
//   EncodedValue         -> an already-encoded value, e.g. for request arguments:
//                             OrderedMap<std::string, EncodedValue> body;
//                             body.insertOrAssign("numEntries", 100);
//                             body.insertOrAssign("filter", std::optional<SessionLogFilter>{});
//                             body.insertOrAssign("method", "getSessionLog");
//                             encode(body) == R"({"numEntries":100,"filter":null,"method":"getSessionLog"})"
//   toString(record)     -> the record's text form (its compact JSON).

#include "serialization/json_writer.h"
#include "serialization/record.h"
#include "serialization/type_name.h"

#include <concepts>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace quorvane::serialization {

class DecodedValue;

// A value encoded when it is constructed; writing it inserts its JSON text.
class EncodedValue {
public:
    EncodedValue() : m_json("null") {}
    template <class T>
    requires(!std::same_as<std::remove_cvref_t<T>, EncodedValue>)
        EncodedValue(const T& value); // NOLINT: implicit on purpose, see the example above

    // Wraps JSON text that is already known to be valid.
    static EncodedValue fromJsonText(std::string json) {
        EncodedValue v;
        v.m_json = std::move(json);
        return v;
    }
    const std::string& json() const { return m_json; }
    bool operator==(const EncodedValue&) const = default;

private:
    std::string m_json;
};

void writeValue(JsonWriter& w, const DateTime& v);
void writeValue(JsonWriter& w, const Duration& v);
void writeValue(JsonWriter& w, const ByteData& v);
void writeValue(JsonWriter& w, const UuidValue& v);
void writeValue(JsonWriter& w, const Uri& v);
void writeValue(JsonWriter& w, const BigInt& v);
void writeValue(JsonWriter& w, const Vector& v);
void writeValue(JsonWriter& w, const HalfVector& v);
void writeValue(JsonWriter& w, const SparseVector& v);
void writeValue(JsonWriter& w, const Bit& v);
// Exact type only: EncodedValue converts implicitly from any value.
template <class T>
requires std::same_as<T, EncodedValue>
void writeValue(JsonWriter& w, const T& v) {
    w.raw(v.json());
}
void writeValue(JsonWriter& w, const DecodedValue& v);

namespace detail {

template <class T> inline constexpr bool alwaysFalse = false;

template <class T> struct IsSet : std::false_type {};
template <class T> struct IsSet<std::set<T>> : std::true_type {};
template <class T> struct IsStdMap : std::false_type {};
template <class K, class V> struct IsStdMap<std::map<K, V>> : std::true_type {};

template <class T>
concept HasValueWriter = requires(JsonWriter& w, const T& v) {
    serialization::writeValue(w, v);
};

} // namespace detail

template <class T> void writeAny(JsonWriter& w, const T& value);

template <class M> void writeMap(JsonWriter& w, const M& map) {
    using K = typename M::key_type;
    // An empty map is {} whatever its key type.
    if (std::is_convertible_v<const K&, std::string_view> || map.empty()) {
        w.beginObject();
        for (const auto& [k, v] : map) {
            if constexpr (std::is_convertible_v<const K&, std::string_view>) {
                w.key(k);
                writeAny(w, v);
            }
        }
        w.endObject();
    } else {
        w.beginArray();
        for (const auto& [k, v] : map) {
            w.beginObject();
            w.key("k");
            writeAny(w, k);
            w.key("v");
            writeAny(w, v);
            w.endObject();
        }
        w.endArray();
    }
}

template <Record T> void writeRecord(JsonWriter& w, const T& record) {
    w.beginObject();
    std::apply(
        [&](const auto&... f) {
            (
                [&] {
                    const auto& v = record.*(f.member);
                    if constexpr (isOptional<std::remove_cvref_t<decltype(v)>>) {
                        if (!v)
                            return;
                        w.key(f.key);
                        writeAny(w, *v);
                    } else {
                        w.key(f.key);
                        writeAny(w, v);
                    }
                }(),
                ...);
        },
        T::fields());
    w.endObject();
}

// Writes any supported value (see the top of this file).
template <class T> void writeAny(JsonWriter& w, const T& value) {
    if constexpr (std::is_same_v<T, std::nullopt_t> || std::is_same_v<T, std::nullptr_t>) {
        w.null();
    } else if constexpr (std::is_same_v<T, bool>) {
        w.boolean(value);
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        w.integer(static_cast<std::int64_t>(value));
    } else if constexpr (std::is_integral_v<T>) {
        w.unsignedInteger(static_cast<std::uint64_t>(value));
    } else if constexpr (std::is_floating_point_v<T>) {
        w.number(static_cast<double>(value));
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        w.string(std::string_view(value));
    } else if constexpr (isOptional<T>) {
        if (value)
            writeAny(w, *value);
        else
            w.null();
    } else if constexpr (DescribedEnum<T>) {
        if constexpr (enumDescription<T>().form == EnumForm::byIndex)
            w.integer(static_cast<std::int64_t>(value));
        else
            w.string(enumName(value));
    } else if constexpr (Record<T>) {
        writeRecord(w, value);
    } else if constexpr (detail::HasValueWriter<T>) {
        writeValue(w, value);
    } else if constexpr (isOrderedMap<T> || detail::IsStdMap<T>::value) {
        writeMap(w, value);
    } else if constexpr (isVector<T> || detail::IsSet<T>::value) {
        w.beginArray();
        for (const auto& element : value)
            writeAny(w, static_cast<const typename T::value_type&>(element));
        w.endArray();
    } else {
        static_assert(detail::alwaysFalse<T>, "this type cannot be encoded as JSON");
    }
}

// The compact JSON text of a value. Nothing is returned when encoding fails (EncodingError).
template <class T> std::string encode(const T& value) {
    std::string out;
    JsonWriter w(out);
    writeAny(w, value);
    return out;
}

template <class T>
requires(!std::same_as<std::remove_cvref_t<T>, EncodedValue>) EncodedValue::EncodedValue(const T& value)
    : m_json(encode(value)) {}

// The text form of a record: its compact JSON.
template <Record T> std::string toString(const T& record) {
    return encode(record);
}

// Base of records that are exceptions: what() is the record's text form.
template <class Derived> class SerializableExceptionRecord : public SerializableException {
public:
    const char* what() const noexcept override {
        try {
            m_text = encode(static_cast<const Derived&>(*this));
        } catch (...) {
            m_text = std::string(Derived::className);
        }
        return m_text.c_str();
    }
    bool operator==(const SerializableExceptionRecord&) const noexcept { return true; }

private:
    mutable std::string m_text;
};

} // namespace quorvane::serialization
