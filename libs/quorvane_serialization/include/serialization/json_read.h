#pragma once

// Reading parsed JSON (simdjson DOM) into typed values. Used by the packages' Protocols, by tests and by
// benchmarks; callers of a Protocol only need serialization_manager.h.
//
//   readInto(out, element)  reads a value of the out's type: records from their field table, enums by
//                           index or name, lists, OrderedMaps, value kinds, std::optional for nullable.
//   fromJson<T>(text)       parses text and reads a T.
//
// Rules: an integer requires a JSON integer; a double accepts any JSON number; null is accepted only by
// std::optional; a record's unknown keys are ignored, its absent keys read as null, and of a repeated key
// the last value wins whole. Integer literals beyond 64 bits read as doubles where a double is expected
// and fail with the expected type's own error elsewhere. Errors are TypeError, FormatError or
// ArgumentError with the location inside the document.

#include "serialization/decoded_value.h"
#include "serialization/encode.h"
#include "serialization/errors.h"
#include "serialization/record.h"
#include "serialization/table_protocol.h"
#include "serialization/type_name.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <simdjson.h>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace quorvane::serialization {

using JsonElement = simdjson::dom::element;

// "null", "bool", "int", "double", "String", "List", "Map": the kind of a JSON value in messages.
std::string_view jsonKindName(const JsonElement& e);
// The type name of a JSON value's own data ("int", "double", "bool", "String", "List<Object?>",
// "Map<String, Object?>", "Null").
std::string dataTypeName(const JsonElement& e);

[[noreturn]] void throwTypeMismatch(std::string_view expected, const JsonElement& found);

// Integers outside the signed 64-bit range: JSON integers from 2^63 to 2^64 - 1, and longer integer
// literals, which are read as the nearest double (so a double reader accepts them).
// The literal's decimal text, or empty when `e` is not such an integer.
std::string outOfRangeIntegerText(const JsonElement& e);
// True for a double that was written as an integer literal beyond 64 bits.
bool isWideIntegerLiteral(const JsonElement& e);

// A key that one object of a document holds more than once: the key, and where that object is
// ("" for the root, else a path such as filter.items[2]).
struct RepeatedKey {
    std::string key;
    std::string where;
};
// The first repeated key of any object in `e`, in document order; nothing when every object's keys
// are distinct. Readers take the last of repeated keys; a server uses this to refuse such requests.
std::optional<RepeatedKey> findRepeatedKey(const JsonElement& e);

// The value of `key` in `object`; of a repeated key the last, as the readers take it. False when the
// key is absent.
bool lastValueOf(const simdjson::dom::object& object, std::string_view key, JsonElement& value);

bool readBool(const JsonElement& e);
std::int64_t readInt(const JsonElement& e);
double readDouble(const JsonElement& e);
std::string_view readStringView(const JsonElement& e);
DateTime readDateTime(const JsonElement& e);
Duration readDuration(const JsonElement& e);
ByteData readByteData(const JsonElement& e);
UuidValue readUuid(const JsonElement& e);
Uri readUri(const JsonElement& e);
BigInt readBigInt(const JsonElement& e);
// Vector kinds: text or a JSON array; other data is DeserializationTypeNotFoundException.
Vector readVector(const JsonElement& e);
HalfVector readHalfVector(const JsonElement& e);
SparseVector readSparseVector(const JsonElement& e);
Bit readBit(const JsonElement& e);

// A parsed document. FormatError when the text is not JSON. When `readable` (the number of bytes that
// may be read from text.data()) leaves simdjson's padding after the text, the text is parsed in place;
// otherwise it is copied into a padded buffer. The elements are valid while the ParsedJson lives, and
// so must the text be.
//
// Memory: a DOM parser reserves about 14 bytes per byte of text. A large text (over a megabyte) is
// therefore parsed without its large arrays of objects, each of which stands in as a one-element
// placeholder; reading such an array (readList, readMap, the vector kinds) parses its elements a
// quarter of a megabyte at a time. Parsers are reused per thread, and one that grew for a large text
// gives its memory back when its document goes.
class ParsedJson {
public:
    explicit ParsedJson(std::string_view text, std::size_t readable = 0);
    ~ParsedJson();
    ParsedJson(const ParsedJson&) = delete;
    ParsedJson& operator=(const ParsedJson&) = delete;

    const JsonElement& root() const { return m_root; }

    // Checks the syntax of the large arrays nothing has read (a record's unknown key, say), so that a
    // broken document is refused whether or not it was split. FormatError when one is not JSON.
    void checkUnread() const;

    // Internal: a piece of a large array is parsed with this (its own root array is not split again).
    struct ChunkTag {};
    ParsedJson(ChunkTag, std::string_view text, std::size_t readable);
    // Internal: a thread's parser and what it holds for the document parsed with it.
    struct Slot;

private:
    void parse(std::string_view text, std::size_t readable, bool splitRoot);

    Slot* m_slot;
    JsonElement m_root;
};

namespace detail {

// Large arrays: sizes above which a text is split, and the size of the pieces parsed at a time. Tests
// lower them to split small documents; a scope restores the previous values.
struct SplitLimits {
    std::size_t splitAbove = std::size_t{1} << 20;
    std::size_t chunkBytes = std::size_t{1} << 18;
};
class ScopedSplitLimits {
public:
    explicit ScopedSplitLimits(SplitLimits limits);
    ~ScopedSplitLimits();
    ScopedSplitLimits(const ScopedSplitLimits&) = delete;
    ScopedSplitLimits& operator=(const ScopedSplitLimits&) = delete;

private:
    SplitLimits m_previous;
};

// A large array left out of its document's parse; null for any other array.
struct SplitArray;
const SplitArray* splitArrayOf(const simdjson::dom::array& arr);
// The number of elements of a split array.
std::size_t splitArraySize(const SplitArray& split);
// Parses a split array a piece at a time: `visit` gets each piece as an array and the index of its
// first element within the whole array. FormatError when a piece is not JSON.
void visitSplitArray(const SplitArray& split,
                     const std::function<void(const simdjson::dom::array& piece, std::size_t first)>& visit);

// Calls f(element, index) for each element of a JSON array, split or not.
template <class F> void forEachElement(const simdjson::dom::array& arr, F&& f) {
    if (const SplitArray* split = splitArrayOf(arr)) {
        visitSplitArray(*split, [&](const simdjson::dom::array& piece, std::size_t first) {
            for (const JsonElement item : piece)
                f(item, first++);
        });
        return;
    }
    std::size_t i = 0;
    for (const JsonElement item : arr)
        f(item, i++);
}

// The number of elements of a JSON array, split or not.
inline std::size_t elementCount(const simdjson::dom::array& arr) {
    const SplitArray* split = splitArrayOf(arr);
    return split ? splitArraySize(*split) : arr.size();
}

} // namespace detail

template <class T> void readInto(T& out, const JsonElement& e);

namespace detail {

// Key comparison without a library call: record keys are short and usually match on the first try.
inline bool sameKey(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    const char* p = a.data();
    const char* q = b.data();
    std::size_t n = a.size();
    for (; n >= 8; n -= 8, p += 8, q += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, p, 8);
        std::memcpy(&y, q, 8);
        if (x != y)
            return false;
    }
    for (; n > 0; --n)
        if (*p++ != *q++)
            return false;
    return true;
}

template <class T, std::size_t I> void readFieldAt(T& out, const JsonElement& e) {
    constexpr auto f = std::get<I>(T::fields());
    readInto(out.*(f.member), e);
}

template <class T> struct RecordReader {
    static constexpr auto fieldTable = T::fields();
    static constexpr std::size_t count = std::tuple_size_v<decltype(fieldTable)>;
    static_assert(count <= 64, "records have at most 64 fields");

    template <std::size_t... I>
    static constexpr std::array<std::string_view, count> keysOf(std::index_sequence<I...>) {
        return {std::get<I>(fieldTable).key...};
    }
    template <std::size_t... I> static constexpr std::uint64_t requiredOf(std::index_sequence<I...>) {
        return (
            (isOptional<typename std::tuple_element_t<I, decltype(fieldTable)>::Type> ? 0ULL : (1ULL << I)) |
            ... | 0ULL);
    }

    static constexpr auto keys = keysOf(std::make_index_sequence<count>{});
    static constexpr std::uint64_t required = requiredOf(std::make_index_sequence<count>{});

    static std::size_t indexOf(std::string_view key, std::size_t hint) {
        if (hint < count && sameKey(keys[hint], key))
            return hint;
        for (std::size_t i = 0; i < count; ++i)
            if (sameKey(keys[i], key))
                return i;
        return count;
    }

    template <std::size_t I> static void readField(T& out, const JsonElement& value) {
        try {
            readFieldAt<T, I>(out, value);
        } catch (SerializationError& err) {
            err.prependField(keys[I]);
            throw;
        }
    }

    // A key seen a second time: its value replaces the first one whole (a nested record is not merged
    // with the earlier copy).
    template <std::size_t I> static void rereadField(T& out, const JsonElement& value) {
        constexpr auto f = std::get<I>(fieldTable);
        using M = typename std::tuple_element_t<I, decltype(fieldTable)>::Type;
        out.*(f.member) = M{};
        try {
            readFieldAt<T, I>(out, value);
        } catch (SerializationError& err) {
            err.prependField(keys[I]);
            throw;
        }
    }

    // Reads field i; the switch-like chain is inlined instead of calling through a table.
    template <std::size_t... I>
    static void readFieldByIndex(std::size_t i, T& out, const JsonElement& value, std::index_sequence<I...>) {
        (void)((i == I ? (readField<I>(out, value), true) : false) || ...);
    }
    template <std::size_t... I>
    static void rereadFieldByIndex(std::size_t i, T& out, const JsonElement& value, std::index_sequence<I...>) {
        (void)((i == I ? (rereadField<I>(out, value), true) : false) || ...);
    }

    // `out` must be freshly value-initialized.
    static void read(T& out, const JsonElement& e) {
        simdjson::dom::object obj;
        if (e.get_object().get(obj) != simdjson::SUCCESS)
            throwTypeMismatch(T::className, e);
        std::uint64_t seen = 0;
        auto it = obj.begin();
        const auto end = obj.end();
        // Fast path: keys in field order (how records are written), optional keys possibly left out.
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (
                [&] {
                    if (it != end) {
                        const simdjson::dom::key_value_pair kv = *it;
                        if (sameKey(kv.key, keys[I])) {
                            readField<I>(out, kv.value);
                            seen |= 1ULL << I;
                            ++it;
                        }
                    }
                }(),
                ...);
        }
        (std::make_index_sequence<count>{});
        // Whatever is left: keys out of order, unknown keys (ignored) and repeated keys (the last wins).
        std::size_t hint = 0;
        for (; it != end; ++it) {
            const simdjson::dom::key_value_pair kv = *it;
            const std::size_t i = indexOf(kv.key, hint);
            if (i == count)
                continue;
            hint = i + 1;
            if (seen >> i & 1)
                rereadFieldByIndex(i, out, kv.value, std::make_index_sequence<count>{});
            else
                readFieldByIndex(i, out, kv.value, std::make_index_sequence<count>{});
            seen |= 1ULL << i;
        }
        if ((seen & required) != required) {
            for (std::size_t i = 0; i < count; ++i)
                if ((required >> i & 1) && !(seen >> i & 1))
                    throw TypeError("missing required key \"" + std::string(keys[i]) + "\" of " +
                                    std::string(T::className));
        }
    }
};

template <class T> void readList(T& out, const JsonElement& e) {
    simdjson::dom::array arr;
    if (e.get_array().get(arr) != simdjson::SUCCESS)
        throwTypeMismatch(typeName<T>(), e);
    out.clear();
    out.reserve(elementCount(arr));
    forEachElement(arr, [&](const JsonElement& item, std::size_t i) {
        try {
            readInto(out.emplace_back(), item);
        } catch (SerializationError& err) {
            err.prependIndex(i);
            throw;
        }
    });
}

template <class M> void readMap(M& out, const JsonElement& e) {
    using K = typename M::key_type;
    using V = typename M::mapped_type;
    out.clear();
    simdjson::dom::object obj;
    if (e.get_object().get(obj) == simdjson::SUCCESS) {
        if constexpr (std::is_same_v<K, std::string>) {
            for (const simdjson::dom::key_value_pair kv : obj) {
                V v{};
                try {
                    readInto(v, kv.value);
                } catch (SerializationError& err) {
                    err.prependField(kv.key);
                    throw;
                }
                out.insertOrAssign(std::string(kv.key), std::move(v));
            }
            return;
        } else {
            // A map with other keys is written as an array of entries, or as {} when empty.
            if (obj.size() != 0)
                throwTypeMismatch(typeName<M>(), e);
            return;
        }
    }
    simdjson::dom::array arr;
    if (e.get_array().get(arr) != simdjson::SUCCESS)
        throwTypeMismatch(typeName<M>(), e);
    forEachElement(arr, [&](const JsonElement& item, std::size_t i) {
        try {
            simdjson::dom::object entry;
            if (item.get_object().get(entry) != simdjson::SUCCESS)
                throwTypeMismatch("{\"k\": key, \"v\": value}", item);
            K k{};
            V v{};
            JsonElement ke, ve;
            const bool hasK = lastValueOf(entry, "k", ke);
            const bool hasV = lastValueOf(entry, "v", ve);
            if (!hasK)
                throw TypeError("missing required key \"k\" of a map entry");
            readInto(k, ke);
            if (hasV)
                readInto(v, ve);
            else if constexpr (!isOptional<V>)
                throw TypeError("missing required key \"v\" of a map entry");
            out.insertOrAssign(std::move(k), std::move(v));
        } catch (SerializationError& err) {
            err.prependIndex(i);
            throw;
        }
    });
}

} // namespace detail

template <class T> void readInto(T& out, const JsonElement& e) {
    if constexpr (isOptional<T>) {
        if (e.is_null())
            out.reset();
        else
            readInto(out.emplace(), e);
    } else if constexpr (std::is_same_v<T, bool>) {
        out = readBool(e);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        out = readInt(e);
    } else if constexpr (std::is_same_v<T, double>) {
        out = readDouble(e);
    } else if constexpr (std::is_same_v<T, std::string>) {
        out.assign(readStringView(e));
    } else if constexpr (DescribedEnum<T>) {
        if constexpr (enumDescription<T>().form == EnumForm::byIndex) {
            if (e.type() != simdjson::dom::element_type::INT64) {
                if (const std::string wide = outOfRangeIntegerText(e); !wide.empty())
                    throwEnumConversionError<T>(wide);
                throwTypeMismatch("int", e);
            }
            out = enumFromIndex<T>(e.get_int64().value_unsafe());
        } else {
            out = enumFromName<T>(readStringView(e));
        }
    } else if constexpr (Record<T>) {
        detail::RecordReader<T>::read(out, e);
    } else if constexpr (isVector<T>) {
        detail::readList(out, e);
    } else if constexpr (isOrderedMap<T>) {
        detail::readMap(out, e);
    } else if constexpr (std::is_same_v<T, DateTime>) {
        out = readDateTime(e);
    } else if constexpr (std::is_same_v<T, Duration>) {
        out = readDuration(e);
    } else if constexpr (std::is_same_v<T, ByteData>) {
        out = readByteData(e);
    } else if constexpr (std::is_same_v<T, UuidValue>) {
        out = readUuid(e);
    } else if constexpr (std::is_same_v<T, Uri>) {
        out = readUri(e);
    } else if constexpr (std::is_same_v<T, BigInt>) {
        out = readBigInt(e);
    } else if constexpr (std::is_same_v<T, Vector>) {
        out = readVector(e);
    } else if constexpr (std::is_same_v<T, HalfVector>) {
        out = readHalfVector(e);
    } else if constexpr (std::is_same_v<T, SparseVector>) {
        out = readSparseVector(e);
    } else if constexpr (std::is_same_v<T, Bit>) {
        out = readBit(e);
    } else {
        static_assert(detail::alwaysFalse<T>, "this type cannot be read from JSON");
    }
}

template <class T> T readValue(const JsonElement& e) {
    T out{};
    readInto(out, e);
    return out;
}

// Parses `text` and reads a T (a record, list, value kind, std::optional, ...).
template <class T> T fromJson(std::string_view text) {
    ParsedJson doc(text);
    T value = readValue<T>(doc.root());
    doc.checkUnread();
    return value;
}

// Reads a value of type T into a DecodedValue (null for a null std::optional).
template <class T> DecodedValue readDecoded(const JsonElement& e) {
    if constexpr (isOptional<T>) {
        if (e.is_null())
            return {};
        return DecodedValue::of(readValue<typename T::value_type>(e));
    } else {
        return DecodedValue::of(readValue<T>(e));
    }
}

} // namespace quorvane::serialization
