/*
 * Checks, repairs and walks UTF-8 without keeping state between calls. Whole-text validation goes
 * to simdjson, while decodeAt applies the strict rules at one position and toValid uses it to
 * rebuild text that failed validation. The counting and offset functions look only at continuation
 * bytes, so they rely on well-formed input for exact results.
 */
#include "utf8/utf8.h"

#include <simdjson.h>

namespace quorvane::utf8 {

namespace {

bool isContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

} // namespace

bool isValid(std::string_view bytes) noexcept {
    // The JSON parser's validator checks the strict form, many bytes at a time.
    return simdjson::validate_utf8(bytes.data(), bytes.size());
}

CodePoint decodeAt(std::string_view text, std::size_t i) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + i;
    const std::size_t left = text.size() - i;
    const unsigned char c = p[0];
    if (c < 0x80)
        return {c, 1, true};
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    char32_t value;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        value = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        value = c & 0x0F;
        if (c == 0xE0)
            low = 0xA0; // overlong
        else if (c == 0xED)
            high = 0x9F; // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        value = c & 0x07;
        if (c == 0xF0)
            low = 0x90; // overlong
        else if (c == 0xF4)
            high = 0x8F; // above U+10FFFF
    } else {
        return {c, 1, false};
    }
    // The length test must come first: it keeps p[1] and the loop's later reads inside the text
    // when a sequence is cut short.
    if (left < length || p[1] < low || p[1] > high)
        return {c, 1, false};
    // Each byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    for (std::size_t k = 1; k < length; ++k) {
        if (k > 1 && !isContinuation(p[k]))
            return {c, 1, false};
        value = (value << 6) | (p[k] & 0x3F);
    }
    return {value, length, true};
}

std::string toValid(std::string_view bytes) {
    if (isValid(bytes))
        return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    for (std::size_t i = 0; i < bytes.size();) {
        const CodePoint cp = decodeAt(bytes, i);
        if (cp.valid)
            out.append(bytes.substr(i, cp.length));
        else
            out += "\xEF\xBF\xBD";
        // The length is at least 1, so the loop ends; a truncated E2 82 yields two U+FFFD, one per
        // byte.
        i += cp.length;
    }
    return out;
}

std::size_t codePointCount(std::string_view text) noexcept {
    std::size_t n = 0;
    for (char c : text)
        n += !isContinuation(static_cast<unsigned char>(c));
    return n;
}

std::size_t codePointOffset(std::string_view text, std::size_t n) noexcept {
    std::size_t i = 0;
    while (i < text.size() && n > 0) {
        // Stepping before the continuation test guarantees progress even on a stray continuation
        // byte.
        ++i;
        while (i < text.size() && isContinuation(static_cast<unsigned char>(text[i])))
            ++i;
        --n;
    }
    return i;
}

std::size_t lastCodePointStart(std::string_view text) noexcept {
    if (text.empty())
        return 0;
    std::size_t start = text.size() - 1;
    // Testing start > 0 first keeps the index from wrapping below zero.
    while (start > 0 && isContinuation(static_cast<unsigned char>(text[start])) && text.size() - start < 4)
        --start;
    return start;
}

} // namespace quorvane::utf8
