/*
 * Checks the scalar value types on their own: how each is built from text or numbers, which input
 * it refuses, and what JSON encode writes for it. Many cases are tables of input and expected
 * result, with the input streamed into the failure message so that a failing row can be
 * recognised. Several tests parse what was written and compare it with the start value, which ties
 * the two directions together. Local time depends on the TZ variable of the whole process, so the
 * test that needs it runs in a fixture that sets and restores that variable.
 */
#include "serialization/encode.h"
#include "serialization/errors.h"
#include "serialization/value_kinds.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <gtest/gtest.h>

namespace quorvane::serialization {
namespace {

// Runs the test body in a fixed local time zone and restores the previous one afterwards.
class LocalZone : public ::testing::Test {
protected:
    void SetUp() override {
        // The old value is copied into a std::string before setenv runs, because the pointer from
        // getenv may become invalid once the environment changes.
        if (const char* tz = std::getenv("TZ"))
            m_saved = tz;
        // Offsets in this notation count westward, so CET-1 lies one hour ahead of UTC. Summer
        // time runs from the last Sunday of March to the last Sunday of October.
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1); // Central European time with summer time
        // Changing the variable is not enough: tzset makes the C library read it again. The same
        // holds after restoring it.
        tzset();
    }
    void TearDown() override {
        if (m_saved)
            setenv("TZ", m_saved->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Empty when TZ was not set before the test, in which case TearDown removes it; setting it to
    // an empty string instead would not be the same state.
    std::optional<std::string> m_saved;
};

TEST(DateTime, ParsesIsoTextWithOffsetsAsUtc) {
    // Offsets are subtracted to reach UTC, so 08:08:09 at +01:00 and 02:08:09 at -0500 are both
    // 07:08:09. Digits after the sixth decimal are cut off, not rounded: .0101239 gives 10123
    // microseconds. A comma may stand for the decimal point, and minutes and seconds may be left
    // out.
    const struct {
        const char* text;
        std::int64_t us;
    } cases[] = {
        {"1970-01-01T00:00:00.000Z", 0},
        {"2024-03-05T07:08:09.010Z", 1709622489010000},
        {"2024-03-05T07:08:09.010123Z", 1709622489010123},
        {"2024-03-05T07:08:09Z", 1709622489000000},
        {"2024-03-05 07:08:09.0101239z", 1709622489010123},
        {"2024-03-05T08:08:09,010+01:00", 1709622489010000},
        {"2024-03-05T02:08:09.01-0500", 1709622489010000},
        {"20240305T070809Z", 1709622489000000},
        {"2024-03-05T07Z", 1709622000000000},
        {"1969-12-31T23:59:59.999999Z", -1},
        {"-000001-01-01T00:00:00.000Z", -62198755200000000},
        {"+010000-01-01T00:00:00.000Z", 253402300800000000},
    };
    for (const auto& c : cases) {
        const DateTime dt = DateTime::parse(c.text);
        EXPECT_TRUE(dt.isUtc()) << c.text;
        EXPECT_EQ(dt.microsecondsSinceEpoch(), c.us) << c.text;
    }
}

TEST(DateTime, RejectsMalformedOrImpossibleText) {
    // Impossible fields are refused and not carried over, so 30 February does not turn into 1
    // March, and hour 24 does not become the next day. The rest have missing parts, a bad
    // separator, trailing text or a year beyond the supported range.
    for (const char* text : {"", "2024", "2024-13-01", "2024-02-30T00:00:00Z", "2023-02-29",
                             "2024-03-05T24:00:00Z", "2024-03-05T07:60:00Z", "2024-03-05T07:08:09.Z",
                             "2024-03-05T07:08:09+25:00", "2024-03-05X07:08:09Z", "2024-03-05T07:08:09Zjunk",
                             "+999999-01-01T00:00:00Z", "24-03-05", "2024-03-05T07:08:09.010Q"})
        EXPECT_THROW(DateTime::parse(text), FormatError) << text;
}

TEST(DateTime, WritesUtcIsoTextWithMillisecondsOrMicroseconds) {
    // Three decimals are written unless there are microseconds left over: 10 ms is .010, while 10
    // ms and 5 us is .010005. Years outside 0 to 9999 get a sign and six digits, so 12345 becomes
    // +012345.
    const struct {
        DateTime value;
        const char* json;
    } cases[] = {
        {DateTime::utc(2024, 3, 5, 7, 8, 9, 10), R"("2024-03-05T07:08:09.010Z")"},
        {DateTime::utc(2024, 3, 5, 7, 8, 9, 10, 5), R"("2024-03-05T07:08:09.010005Z")"},
        {DateTime::utc(0, 1, 1), R"("0000-01-01T00:00:00.000Z")"},
        {DateTime::utc(-1, 12, 31), R"("-000001-12-31T00:00:00.000Z")"},
        {DateTime::utc(12345, 6, 7), R"("+012345-06-07T00:00:00.000Z")"},
        {DateTime::fromMicrosecondsSinceEpoch(-1, true), R"("1969-12-31T23:59:59.999999Z")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encode(c.value), c.json);
        // Cuts the surrounding JSON quotes off before parsing. Equality also covers the UTC flag,
        // so the trailing Z has to be written and understood for this to hold.
        EXPECT_EQ(DateTime::parse(std::string_view(c.json).substr(1, std::strlen(c.json) - 2)), c.value);
    }
}

TEST_F(LocalZone, TextWithoutOffsetIsLocalTimeAndIsWrittenAsUtc) {
    const DateTime winter = DateTime::parse("2024-01-15T12:00:00");
    EXPECT_FALSE(winter.isUtc());
    EXPECT_EQ(winter.toUtc(), DateTime::utc(2024, 1, 15, 11));
    EXPECT_EQ(encode(winter), R"("2024-01-15T11:00:00.000Z")");
    // A local value prints its own clock time without a Z, whereas the JSON form above converts to
    // UTC first.
    EXPECT_EQ(winter.toIso8601String(), "2024-01-15T12:00:00.000");
    const DateTime summer = DateTime::parse("2024-07-15 12:00");
    // Summer time adds a second hour to the offset, so 12:00 becomes 10:00, where the winter value
    // lost just one hour.
    EXPECT_EQ(encode(summer), R"("2024-07-15T10:00:00.000Z")");
    EXPECT_EQ(summer.civil().hour, 12);
    EXPECT_EQ(DateTime::local(2024, 7, 15, 12).toUtc(), summer.toUtc());
    // Reading the written text back gives a UTC value of the same instant.
    const DateTime back = DateTime::parse("2024-07-15T10:00:00.000Z");
    EXPECT_TRUE(back.isUtc());
    EXPECT_EQ(back.microsecondsSinceEpoch(), summer.microsecondsSinceEpoch());
    EXPECT_NE(back, summer); // same instant, different flag
}

TEST(DateTime, RangeArithmeticAndCivilFields) {
    EXPECT_THROW(DateTime::fromMicrosecondsSinceEpoch(DateTime::maxMicroseconds + 1), ArgumentError);
    // Turning this many milliseconds into microseconds would overflow 64 bits, so the range has to
    // be checked before multiplying.
    EXPECT_THROW(DateTime::fromMillisecondsSinceEpoch(INT64_MAX), ArgumentError);
    EXPECT_THROW(DateTime::utc(2024, 2, 30), ArgumentError);
    // The last microsecond of a leap day: adding one more carries through each field up to the
    // month and gives 1 March.
    const DateTime t = DateTime::utc(2024, 2, 29, 23, 59, 59, 999, 999);
    const CivilTime c = (t + Duration{1}).civil();
    EXPECT_EQ(c.year, 2024);
    EXPECT_EQ(c.month, 3);
    EXPECT_EQ(c.day, 1);
    EXPECT_EQ(c.weekday, 5); // Friday
    EXPECT_EQ((t + Duration{1}) - t, Duration{1});
    // Rounds down, not toward zero: -1 us lies in millisecond -1, where plain integer division
    // would give 0. Duration, tested next, does the opposite when written.
    EXPECT_EQ(DateTime::fromMicrosecondsSinceEpoch(-1, true).millisecondsSinceEpoch(), -1);
    EXPECT_LT(DateTime::utc(2020), DateTime::utc(2021));
}

// Durations count microseconds. -1500 is written as -1, where rounding down would give -2, and
// anything shorter than a millisecond becomes 0.
TEST(Duration, WritesWholeMillisecondsTruncatedTowardZero) {
    EXPECT_EQ(encode(Duration{1500}), "1");
    EXPECT_EQ(encode(Duration{-1500}), "-1");
    EXPECT_EQ(encode(Duration{999}), "0");
    EXPECT_EQ(encode(Duration::fromMilliseconds(1500)), "1500");
}

TEST(UuidValue, IsLowerCasedAndValidated) {
    EXPECT_EQ(UuidValue("6F9619FF-8B86-4D01-B42D-00CF4FC964FF").uuid(),
              "6f9619ff-8b86-4d01-b42d-00cf4fc964ff");
    EXPECT_EQ(UuidValue("00000000-0000-0000-0000-000000000000").uuid(), UuidValue().uuid());
    // The first digit of the third group is the version and that of the fourth group the variant.
    // Versions 1 and 8 and variants a and b pass here; below, version 9 and variant c fail, along
    // with missing dashes, a non-hex letter, an extra digit and braces.
    for (const char* ok : {"123e4567-e89b-12d3-a456-426614174000", "123e4567-e89b-82d3-b456-426614174000"})
        EXPECT_NO_THROW(UuidValue{ok}) << ok;
    for (const char* bad :
         {"", "123e4567e89b12d3a456426614174000", "123e4567-e89b-92d3-a456-426614174000",
          "123e4567-e89b-12d3-c456-426614174000", "123e4567-e89b-12d3-a456-42661417400g",
          "123e4567-e89b-12d3-a456-4266141740000", "{123e4567-e89b-12d3-a456-426614174000}"})
        EXPECT_THROW(UuidValue{bad}, FormatError) << bad;
    EXPECT_EQ(encode(UuidValue("6F9619FF-8B86-4D01-B42D-00CF4FC964FF")),
              R"("6f9619ff-8b86-4d01-b42d-00cf4fc964ff")");
}

TEST(ByteData, JsonFormWrapsStandardBase64) {
    EXPECT_EQ(encode(ByteData{}), R"x("decode('', 'base64')")x");
    // These bytes were picked because their encoding contains both + and /, the two characters in
    // which the standard alphabet differs from the URL-safe one.
    EXPECT_EQ(encode(ByteData{{0xfb, 0xff, 0x00}}), R"x("decode('+/8A', 'base64')")x");
    EXPECT_EQ(ByteData::fromBase64EncodedString("decode('aGVsbG8=', 'base64')").bytes,
              (std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'}));
    // The fixed parts are dropped by length, not compared.
    EXPECT_EQ(ByteData::fromBase64EncodedString("XXXXXXXXaGk=YYYYYYYYYYYY").bytes,
              (std::vector<std::uint8_t>{'h', 'i'}));
    EXPECT_TRUE(ByteData::fromBase64EncodedString("decode('', 'base64')").bytes.empty());
    EXPECT_THROW(ByteData::fromBase64EncodedString("decode(', 'base64')"), FormatError); // 19 characters
    EXPECT_THROW(ByteData::fromBase64EncodedString("decode('a*b=', 'base64')"), FormatError);
}

TEST(Base64, RoundTripsAndBuildsBasicAuthHeaders) {
    // Lengths 0 to 6 cover each remainder modulo 3, and with it two, one or no padding characters.
    for (std::string s : {"", "f", "fo", "foo", "foob", "fooba", "foobar"})
        EXPECT_EQ(base64Decode(base64Encode(s)), std::vector<std::uint8_t>(s.begin(), s.end())) << s;
    EXPECT_EQ(base64Encode(std::string_view("foobar")), "Zm9vYmFy");
    // Missing padding is accepted, since three characters still give two full bytes. A single
    // character carries just 6 bits, less than one byte, and fails.
    EXPECT_EQ(base64Decode("Zm8"), (std::vector<std::uint8_t>{'f', 'o'}));
    EXPECT_THROW(base64Decode("Z"), FormatError);
    EXPECT_THROW(base64Decode("Zm9v-_"), FormatError);
    EXPECT_EQ(wrapAsBasicAuthHeaderValue("GUI:s"), "Basic R1VJOnM=");
}

TEST(Uri, ParsesComponentsAndNormalizes) {
    // The scheme is lower-cased, but the host keeps the case it was given.
    const Uri u = Uri::parse("HTTPS://user@Example.com:8080/a/b?q=1#frag");
    EXPECT_EQ(u.scheme(), "https");
    EXPECT_EQ(u.userInfo(), "user");
    EXPECT_EQ(u.host(), "Example.com");
    EXPECT_EQ(u.port(), 8080);
    EXPECT_EQ(u.path(), "/a/b");
    EXPECT_EQ(u.query(), "q=1");
    EXPECT_EQ(u.fragment(), "frag");
    EXPECT_EQ(encode(u), R"("https://user@Example.com:8080/a/b?q=1#frag")");
    // Characters not allowed in a URI are percent-encoded byte by byte, so ü becomes its two UTF-8
    // bytes C3 BC.
    EXPECT_EQ(Uri::parse("a b/ü").toString(), "a%20b/%C3%BC");
    EXPECT_EQ(Uri::parse("http://[::1]:80/").host(), "[::1]");
    EXPECT_EQ(Uri::parse("mailto:x@y").path(), "x@y");
    for (const char* bad : {"1http://x", "http://x:99999/", "http://x:8a/", "a%zz", "a\nb", "http://[::1/",
                            "//::", "http://a]b/"})
        EXPECT_THROW(Uri::parse(bad), FormatError) << bad;
    // Normalizing must settle after one pass: writing a parsed URI and parsing it again has to
    // give an equal one, also when most components are absent.
    for (const char* text : {"", "/", "//host", "http://x/%41?a#b", "x:y:z", "?q", "#f"})
        EXPECT_EQ(Uri::parse(Uri::parse(text).toString()), Uri::parse(text)) << text;
}

TEST(BigInt, ParsesDecimalTextCanonically) {
    EXPECT_EQ(BigInt::parse("-000123456789012345678901234567890").toString(),
              "-123456789012345678901234567890");
    EXPECT_EQ(BigInt::parse("-0").toString(), "0");
    EXPECT_EQ(BigInt::parse("+7"), BigInt(7));
    // The largest value that fits. One more gives an empty optional instead of wrapping around or
    // throwing.
    EXPECT_EQ(BigInt::parse("9223372036854775807").toInt64(), INT64_MAX);
    EXPECT_EQ(BigInt::parse("9223372036854775808").toInt64(), std::nullopt);
    EXPECT_LT(BigInt::parse("-10"), BigInt::parse("-9"));
    // Order is numeric: compared as text, 99 would come after 100.
    EXPECT_LT(BigInt::parse("99"), BigInt::parse("100"));
    for (const char* bad : {"", "-", "1.0", "0x10", " 1", "1e3"})
        EXPECT_THROW(BigInt::parse(bad), FormatError) << bad;
    // Written as a JSON string, so that readers which store numbers as doubles do not lose digits.
    EXPECT_EQ(encode(BigInt::parse("123456789012345678901234567890")), R"("123456789012345678901234567890")");
}

} // namespace
} // namespace quorvane::serialization
