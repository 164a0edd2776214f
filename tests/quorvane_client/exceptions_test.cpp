/*
 * Checks what the client's exceptions say and how failures are sorted, along with the trimming and
 * UTF-8 checks for text. An exception keeps its message as given, and its text form is built from
 * the trimmed message and the status. Sorting works on a stored exception pointer and depends on
 * the type inside it. The tables of byte strings pin down the edge cases of the two text
 * functions.
 */
#include "quorvane_client/exceptions.h"
#include "quorvane_client/utf8.h"

#include <gtest/gtest.h>

namespace quorvane::client {
namespace {

TEST(QuorvaneClientException, SubclassesCarryTheirStatusMessageAndTextForm) {
    struct Case {
        // Held by value as the base class, so the subclass part of each entry is cut off. Status,
        // message and text must therefore all live in the base for these checks to pass.
        QuorvaneClientException exception;
        int status;
        std::string message;
        std::string text;
    };
    const std::vector<Case> cases = {
        {QuorvaneClientBadRequest(), 400, "Bad request",
         "QuorvaneClientException: Bad request, statusCode = 400"},
        {QuorvaneClientBadRequest("missing field"), 400, "Bad request: missing field",
         "QuorvaneClientException: Bad request: missing field, statusCode = 400"},
        {QuorvaneClientUnauthorized(), 401, "Unauthorized",
         "QuorvaneClientException: Unauthorized, statusCode = 401"},
        {QuorvaneClientForbidden(), 403, "Forbidden", "QuorvaneClientException: Forbidden, statusCode = 403"},
        {QuorvaneClientNotFound(), 404, "Not found", "QuorvaneClientException: Not found, statusCode = 404"},
        {QuorvaneClientInternalServerError(), 500, "Internal server error",
         "QuorvaneClientException: Internal server error, statusCode = 500"},
        {QuorvaneClientException("Unknown error, data: ", 204), 204,
         "Unknown error, data: ", "QuorvaneClientException: Unknown error, data:, statusCode = 204"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.exception.statusCode(), c.status);
        EXPECT_EQ(c.exception.message(), c.message);
        EXPECT_EQ(c.exception.toString(), c.text);
        EXPECT_STREQ(c.exception.what(), c.text.c_str());
    }
}

TEST(QuorvaneClientException, TextFormTrimsTheMessageButKeepsIt) {
    // Only the ends of the whole message are trimmed. The white space before "spaced" stays,
    // because "Bad request:" stands in front of it, and just the trailing " \r\n " is lost.
    QuorvaneClientBadRequest e(" \n\tspaced body\r\n ");
    EXPECT_EQ(e.message(), "Bad request:  \n\tspaced body\r\n ");
    EXPECT_EQ(e.toString(), "QuorvaneClientException: Bad request:  \n\tspaced body, statusCode = 400");
}

TEST(TrimWhiteSpace, RemovesAsciiAndUnicodeWhiteSpaceAtBothEnds) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"   ", ""},
        {"a", "a"},
        {" a b ", "a b"},
        {"\t\n\v\f\r x \r\n", "x"},
        {"\xC2\xA0x\xE2\x80\x83", "x"},         // no-break space, em space
        {"\xE3\x80\x80x y\xEF\xBB\xBF", "x y"}, // ideographic space, byte-order mark
        {"\xC3\xA9", "\xC3\xA9"},               // a letter ending in a continuation byte stays
        {"x\xE2\x80", "x\xE2\x80"},             // a truncated sequence is not white space
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(trimWhiteSpace(in), out) << in;
}

TEST(ClassifyFailure, TellsServerStatusConnectionAndOtherFailuresApart) {
    // The parameter is deduced, so the pointer is made from the exact type passed in and not from
    // a base class.
    auto kindOf = [](auto exception) { return classifyFailure(std::make_exception_ptr(exception)); };
    EXPECT_EQ(kindOf(QuorvaneClientUnauthorized()), FailureKind::ServerStatus);
    EXPECT_EQ(kindOf(QuorvaneClientException("Unknown error, data: x", 418)), FailureKind::ServerStatus);
    for (auto kind : {ConnectionException::Kind::Refused, ConnectionException::Kind::HostNotFound,
                      ConnectionException::Kind::ConnectTimeout, ConnectionException::Kind::Closed})
        EXPECT_EQ(kindOf(ConnectionException(kind, "x")), FailureKind::Connection);
    // A time-out while connecting counts as a connection failure above, but a TimeoutException
    // does not.
    EXPECT_EQ(kindOf(TimeoutException("x")), FailureKind::Other);
    EXPECT_EQ(kindOf(MalformedResponseException("x")), FailureKind::Other);
    EXPECT_EQ(kindOf(std::runtime_error("Config is not set")), FailureKind::Other);
    EXPECT_EQ(classifyFailure(nullptr), FailureKind::Other);
}

TEST(IsValidUtf8, AcceptsWellFormedTextAndRejectsEveryMalformedShape) {
    // The limits are tested from both sides: F4 8F BF BF is U+10FFFF, the last valid code point,
    // and F4 90 80 80 would be the next one. C0 AF would decode to a slash, which has a shorter
    // form and is therefore rejected. The string with a zero byte needs its length of 3, or it
    // would end after the a.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", true},
        {"plain ascii {\"a\":1}", true},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true}, // é € 😀
        {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", true},         // U+FFFF, U+10FFFF
        {std::string("a\0b", 3), true},
        {"\x80", false},                 // lone continuation byte
        {"\xC3", false},                 // truncated
        {"\xC3\x28", false},             // bad continuation
        {"\xC0\xAF", false},             // overlong
        {"\xE0\x80\xAF", false},         // overlong
        {"\xED\xA0\x80", false},         // surrogate
        {"\xF4\x90\x80\x80", false},     // above U+10FFFF
        {"\xF5\x80\x80\x80", false},     // invalid lead byte
        {"\xFF", false},                 //
        {"ok\xE2\x82", false},           // truncated at the end
        {"\xF0\x9F\x98\x80\xF0", false}, //
    };
    // PrintToString escapes the bytes, so a failing case stays readable although it is not valid
    // text.
    for (const auto& [bytes, valid] : cases)
        EXPECT_EQ(isValidUtf8(bytes), valid) << ::testing::PrintToString(bytes);
}

} // namespace
} // namespace quorvane::client
