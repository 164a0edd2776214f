#pragma once

#include <string_view>

namespace quorvane::client {

// True when `bytes` is well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF,
// no truncated sequences.
bool isValidUtf8(std::string_view bytes) noexcept;

} // namespace quorvane::client
