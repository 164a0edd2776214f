#pragma once

#include <string>
#include <string_view>

namespace quorvane::client::detail {

// Standard Base64 (RFC 4648 alphabet, with padding).
std::string base64Encode(std::string_view bytes);

} // namespace quorvane::client::detail
