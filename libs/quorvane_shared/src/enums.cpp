/*
 * Turns a name into a console log format, or raises an InvalidArgumentError that quotes the
 * rejected text and lists the accepted names.
 */
#include "quorvane_shared/enums.h"

#include "quorvane_shared/errors.h"

namespace quorvane::shared {

ConsoleLogFormat parseConsoleLogFormat(std::string_view text) {
    if (auto format = enumFromName<ConsoleLogFormat>(text))
        return *format;
    throw InvalidArgumentError("Invalid console log format: \"" + std::string(text) +
                               "\". Valid values are: " + enumNamesJoined<ConsoleLogFormat>());
}

} // namespace quorvane::shared
