/*
 * Maps each C++ type to its name through specializations of one template, chosen at compile time.
 * typeName<T>() calls TypeName<T>::get(), and wrapper types build their text by calling typeName
 * again on their element types. The result is a lookup key: TypeTable stores readers under it and
 * SerializationManager::decode passes it to decodeAs, so a change of spelling must reach every
 * place that writes such names by hand. The traits at the top answer questions about a type's
 * shape and take no part in naming.
 */
#pragma once

// Names of the types that the serializer reads and writes, as used in decoding requests and error
// messages: "int", "double", "bool", "String", "DateTime", "Duration", "ByteData", "UuidValue", "Uri",
// "BigInt", "Vector", "HalfVector", "SparseVector", "Bit", a record's class name, an enum's name,
// "List<T>", "Set<T>", "Map<K, V>", and a trailing "?" for the nullable form.

#include "serialization/ordered_map.h"
#include "serialization/record.h"
#include "serialization/value_kinds.h"
#include "serialization/vectors.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quorvane::serialization {

// Matches the exact type only: a const or reference-qualified optional gives false, so strip
// qualifiers before asking.
template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};
template <class T> inline constexpr bool isOptional = IsOptional<T>::value;

template <class T> struct IsVector : std::false_type {};
template <class T, class A> struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T> inline constexpr bool isVector = IsVector<T>::value;

template <class T> struct IsOrderedMap : std::false_type {};
template <class K, class V> struct IsOrderedMap<OrderedMap<K, V>> : std::true_type {};
template <class T> inline constexpr bool isOrderedMap = IsOrderedMap<T>::value;

// Declared without a body, so asking for the name of a type with no specialization, such as a
// 32-bit int, fails to compile.
template <class T> struct TypeName;

template <class T> std::string typeName() {
    return TypeName<T>::get();
}

template <> struct TypeName<bool> {
    static std::string get() { return "bool"; }
};
template <> struct TypeName<std::int64_t> {
    static std::string get() { return "int"; }
};
template <> struct TypeName<double> {
    static std::string get() { return "double"; }
};
template <> struct TypeName<std::string> {
    static std::string get() { return "String"; }
};
template <> struct TypeName<DateTime> {
    static std::string get() { return "DateTime"; }
};
template <> struct TypeName<Duration> {
    static std::string get() { return "Duration"; }
};
template <> struct TypeName<ByteData> {
    static std::string get() { return "ByteData"; }
};
template <> struct TypeName<UuidValue> {
    static std::string get() { return "UuidValue"; }
};
template <> struct TypeName<Uri> {
    static std::string get() { return "Uri"; }
};
template <> struct TypeName<BigInt> {
    static std::string get() { return "BigInt"; }
};
template <> struct TypeName<Vector> {
    static std::string get() { return "Vector"; }
};
template <> struct TypeName<HalfVector> {
    static std::string get() { return "HalfVector"; }
};
template <> struct TypeName<SparseVector> {
    static std::string get() { return "SparseVector"; }
};
template <> struct TypeName<Bit> {
    static std::string get() { return "Bit"; }
};
// The "?" lands where the optional sits: an optional vector of std::int64_t is "List<int>?", a
// vector of optional ones "List<int?>".
template <class T> struct TypeName<std::optional<T>> {
    static std::string get() { return typeName<T>() + "?"; }
};
template <class T> struct TypeName<std::vector<T>> {
    static std::string get() { return "List<" + typeName<T>() + ">"; }
};
template <class T> struct TypeName<std::set<T>> {
    static std::string get() { return "Set<" + typeName<T>() + ">"; }
};
// The space after the comma is part of the key: string keys with vectors of double give
// "Map<String, List<double>>".
template <class K, class V> struct TypeName<OrderedMap<K, V>> {
    static std::string get() { return "Map<" + typeName<K>() + ", " + typeName<V>() + ">"; }
};
// Gives the same name as an OrderedMap of the same K and V, so in one TypeTable the later
// registration replaces the earlier reader.
template <class K, class V> struct TypeName<std::map<K, V>> {
    static std::string get() { return "Map<" + typeName<K>() + ", " + typeName<V>() + ">"; }
};
// Chosen by the Record constraint, not by a listed type; two records with equal className share
// one key.
template <Record T> struct TypeName<T> {
    static std::string get() { return std::string(T::className); }
};
template <DescribedEnum E> struct TypeName<E> {
    static std::string get() { return std::string(enumDescription<E>().name); }
};

} // namespace quorvane::serialization
