#pragma once

// UTF-8 validation and walking. "Well-formed" is the strict form: no overlong encodings, no
// surrogates (U+D800-U+DFFF), nothing above U+10FFFF, no truncated sequences.

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane::utf8 {

// True when `bytes` is well-formed UTF-8.
bool isValid(std::string_view bytes) noexcept;

// The code point that starts at byte `i` of `text` (i < text.size()). A byte that does not start a
// well-formed sequence is reported on its own: `length` 1, `valid` false and `value` the byte.
struct CodePoint {
    char32_t value;
    std::size_t length;
    bool valid;
};
CodePoint decodeAt(std::string_view text, std::size_t i) noexcept;

// `bytes` with every byte that does not belong to a well-formed sequence replaced by U+FFFD.
std::string toValid(std::string_view bytes);

// The number of code points of well-formed text (for other text: the bytes that are not
// continuation bytes).
std::size_t codePointCount(std::string_view text) noexcept;

// The byte offset where the n-th code point (from 0) starts; text.size() when there are fewer.
std::size_t codePointOffset(std::string_view text, std::size_t n) noexcept;

// The byte offset where the last code point of non-empty text starts (steps back over at most three
// continuation bytes).
std::size_t lastCodePointStart(std::string_view text) noexcept;

} // namespace quorvane::utf8
