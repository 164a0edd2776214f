/*
 * Tests UTF-8 validation, decoding, repair and code point positions on raw byte strings. Decoding
 * one code point at a time is the common thread: a walk advances by the reported length, and
 * validation must agree with such a walk. Bad input is never an exception here; it is reported or
 * replaced one byte at a time.
 */
#include "utf8/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvane::utf8 {
namespace {

using namespace std::string_literals;

TEST(Utf8, ValidatesTheStrictForm) {
    // Some literals are split, as in "\x9F" "e", because a hex escape would otherwise swallow the
    // following e as another digit. The s suffix keeps the text after the embedded nul, which a
    // plain C string would cut off.
    const struct {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ascii", true},
        {"gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93 \xF0\x9F\x98\x80", true},
        {"nul\0inside"s, true},
        {"\xF4\x8F\xBF\xBF", true},          // U+10FFFF
        {"\xC0\xAF", false},                 // overlong "/"
        {"\xE0\x80\xAF", false},             // overlong
        {"\xF0\x80\x80\xAF", false},         // overlong
        {"\xED\xA0\x80", false},             // a surrogate
        {"\xF4\x90\x80\x80", false},         // above U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\xE2\x9C", false},                 // truncated
        {"\x80", false},                     // lone continuation byte
        {"\xFF", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isValid(c.bytes), c.valid) << c.bytes;
        // Walking agrees with validation.
        bool walked = true;
        // The index moves only by the decoded length, so a bad byte must report a length of at
        // least 1 or this loop would not end.
        for (std::size_t i = 0; i < c.bytes.size();) {
            const CodePoint cp = decodeAt(c.bytes, i);
            walked = walked && cp.valid;
            i += cp.length;
        }
        EXPECT_EQ(walked, c.valid) << c.bytes;
    }
}

TEST(Utf8, DecodesCodePointsAndReportsBadBytesOneByOne) {
    // The four code points take 1, 2, 3 and 4 bytes, so the walk must finish at offset 10, the
    // size of the text.
    const std::string text = "a\xC3\xA9\xE2\x9C\x93\xF0\x9F\x98\x80";
    const char32_t expected[] = {U'a', U'\u00E9', U'\u2713', U'\U0001F600'};
    std::size_t i = 0;
    for (char32_t e : expected) {
        const CodePoint cp = decodeAt(text, i);
        EXPECT_TRUE(cp.valid);
        EXPECT_EQ(cp.value, e);
        i += cp.length;
    }
    EXPECT_EQ(i, text.size());
    // E2 announces three bytes, but 28 is not a continuation byte. Only E2 is consumed and its raw
    // value returned, so a caller goes on at 28, which is a valid character itself.
    const CodePoint bad = decodeAt("\xE2\x28\xA1", 0);
    EXPECT_FALSE(bad.valid);
    EXPECT_EQ(bad.length, 1u);
    EXPECT_EQ(bad.value, 0xE2u);
}

// Replacement counts bytes, not broken sequences: the truncated E2 9C gives two replacement
// characters and the surrogate ED A0 80 gives three. Valid text comes back unchanged.
TEST(Utf8, ReplacesEveryBadByteWithTheReplacementCharacter) {
    EXPECT_EQ(toValid("ok \xC3\xA9"), "ok \xC3\xA9");
    EXPECT_EQ(toValid("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(toValid("\xE2\x9C"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(toValid("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_TRUE(isValid(toValid("\xC0\xAF\xF4\x90\x80\x80 x")));
}

TEST(Utf8, CountsAndFindsCodePoints) {
    // The characters start at bytes 0, 1, 3 and 6 of 7. An index past the last code point, such as
    // 9, is clamped to the size of the text.
    const std::string text = "a\xC3\xA9\xE2\x9C\x93z"; // a é ✓ z
    EXPECT_EQ(codePointCount(text), 4u);
    EXPECT_EQ(codePointOffset(text, 0), 0u);
    EXPECT_EQ(codePointOffset(text, 2), 3u);
    EXPECT_EQ(codePointOffset(text, 3), 6u);
    EXPECT_EQ(codePointOffset(text, 9), text.size());
    EXPECT_EQ(lastCodePointStart(text), 6u);
    // From the last byte at index 3, two continuation bytes are stepped over to reach the lead
    // byte at 1.
    EXPECT_EQ(lastCodePointStart("a\xE2\x9C\x93"), 1u);
    EXPECT_EQ(lastCodePointStart(""), 0u);
    EXPECT_EQ(lastCodePointStart("\x80\x80\x80\x80\x80"), 1u); // never more than three steps back
}

} // namespace
} // namespace quorvane::utf8
