#pragma once

// How records and enums describe themselves; everything else (JSON reading and writing, text forms,
// type names) is derived from these descriptions.
//
// A record is a struct with its fields, a class name and a field table:
//
//     struct ClusterServerInfo {
//         std::string serverId;
//         std::optional<std::int64_t> id;
//
//         static constexpr std::string_view className = "ClusterServerInfo";
//         static constexpr auto fields() {
//             return std::tuple{field("serverId", &ClusterServerInfo::serverId), field("id", ...)};
//         }
//         bool operator==(const ClusterServerInfo&) const = default;
//     };
//
// The JSON keys are written in table order; a std::optional field is optional (left out when null,
// absent or null on reading gives null), every other field is required. Records must be
// default-constructible.
//
// An enum is described by a function found by argument-dependent lookup:
//
//     enum class LogLevel { debug, info, warning, error, fatal };
//     constexpr auto describeEnum(LogLevel) {
//         return serialization::enumInfo("LogLevel", EnumForm::byIndex, "debug", "info", ...);
//     }
//
// Values are numbered from 0 in the listed order.

#include "serialization/errors.h"

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace quorvane::serialization {

template <class C, class M> struct Field {
    using Class = C;
    using Type = M;
    std::string_view key;
    M C::*member;
};

// Keys are written without escaping, so they must be plain: letters, digits and "_".
constexpr bool isPlainKey(std::string_view key) {
    if (key.empty())
        return false;
    for (char c : key)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

template <class C, class M> constexpr Field<C, M> field(std::string_view key, M C::*member) {
    if (!isPlainKey(key))
        throw "record field keys must consist of letters, digits and '_'"; // fails compilation
    return {key, member};
}

template <class T>
concept Record = requires {
    { T::className } -> std::convertible_to<std::string_view>;
    T::fields();
}
&&std::is_default_constructible_v<T>;

enum class EnumForm { byIndex, byName };

template <std::size_t N> struct EnumInfo {
    std::string_view name;
    EnumForm form;
    std::array<std::string_view, N> values;
};

template <class... Names>
constexpr EnumInfo<sizeof...(Names)> enumInfo(std::string_view name, EnumForm form, Names... values) {
    return {name, form, {std::string_view(values)...}};
}

template <class E>
concept DescribedEnum = std::is_enum_v<E> && requires(E e) {
    describeEnum(e);
};

template <DescribedEnum E> constexpr auto enumDescription() {
    return describeEnum(E{});
}

// The value's name ("warning").
template <DescribedEnum E> constexpr std::string_view enumName(E value) {
    constexpr auto info = enumDescription<E>();
    const auto i = static_cast<std::size_t>(value);
    return i < info.values.size() ? info.values[i] : std::string_view("?");
}

// The text form of an enum value: its enum's name, ".", the value's name ("LogLevel.warning").
template <DescribedEnum E> std::string toString(E value) {
    return std::string(enumDescription<E>().name) + "." + std::string(enumName(value));
}

// The error for an index or name that matches no value: Value "5" cannot be converted to "LogLevel".
template <DescribedEnum E> [[noreturn]] void throwEnumConversionError(std::string_view offending) {
    throw ArgumentError("Value \"" + std::string(offending) + "\" cannot be converted to \"" +
                        std::string(enumDescription<E>().name) + "\"");
}

template <DescribedEnum E> E enumFromIndex(std::int64_t index) {
    constexpr auto info = enumDescription<E>();
    if (index < 0 || index >= static_cast<std::int64_t>(info.values.size()))
        throwEnumConversionError<E>(std::to_string(index));
    return static_cast<E>(index);
}

template <DescribedEnum E> E enumFromName(std::string_view name) {
    constexpr auto info = enumDescription<E>();
    for (std::size_t i = 0; i < info.values.size(); ++i)
        if (info.values[i] == name)
            return static_cast<E>(i);
    throwEnumConversionError<E>(name);
}

} // namespace quorvane::serialization
