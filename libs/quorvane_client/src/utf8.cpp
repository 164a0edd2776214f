/*
 * Delegates the client's UTF-8 check to utf8::isValid.
 */
#include "quorvane_client/utf8.h"

#include "utf8/utf8.h"

namespace quorvane::client {

// An exception escaping here would call std::terminate.
bool isValidUtf8(std::string_view bytes) noexcept {
    return utf8::isValid(bytes);
}

} // namespace quorvane::client
