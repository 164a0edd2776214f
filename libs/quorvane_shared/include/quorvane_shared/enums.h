#pragma once

// The server's role, logging mode and console log format. Each member's name is the text used in the
// configuration files and environment variables.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::shared {

enum class QuorvaneRole { monolith, serverless, maintenance };
enum class QuorvaneLoggingMode { normal, verbose };
enum class ConsoleLogFormat { json, text };

// The member names of an enum, in declaration order.
template <typename E> struct EnumNames;

template <> struct EnumNames<QuorvaneRole> {
    static constexpr std::array<std::string_view, 3> names{"monolith", "serverless", "maintenance"};
};
template <> struct EnumNames<QuorvaneLoggingMode> {
    static constexpr std::array<std::string_view, 2> names{"normal", "verbose"};
};
template <> struct EnumNames<ConsoleLogFormat> {
    static constexpr std::array<std::string_view, 2> names{"json", "text"};
};

template <typename E> constexpr std::string_view enumName(E value) {
    return EnumNames<E>::names[static_cast<std::size_t>(value)];
}

// The member whose name equals `name` exactly (case-sensitive), if any.
template <typename E> constexpr std::optional<E> enumFromName(std::string_view name) {
    for (std::size_t i = 0; i < EnumNames<E>::names.size(); ++i) {
        if (EnumNames<E>::names[i] == name)
            return static_cast<E>(i);
    }
    return std::nullopt;
}

// The member names joined by ", ", as listed in messages.
template <typename E> std::string enumNamesJoined() {
    std::string joined;
    for (std::string_view name : EnumNames<E>::names) {
        if (!joined.empty())
            joined += ", ";
        joined += name;
    }
    return joined;
}

// The console log format of that name. Raises InvalidArgumentError for any other text:
// Invalid console log format: "<text>". Valid values are: json, text
ConsoleLogFormat parseConsoleLogFormat(std::string_view text);

} // namespace quorvane::shared
