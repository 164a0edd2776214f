#pragma once

// Value kinds with JSON forms: date-times, durations, UUIDs, URIs, big integers and byte buffers.
// Each offers its text form and equality; JSON writing and reading live in encode.h / json_read.h.

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::serialization {

// A signed span of time in microseconds. JSON form: whole milliseconds (truncated toward zero).
struct Duration {
    std::int64_t microseconds = 0;

    static constexpr Duration fromMilliseconds(std::int64_t ms) { return {ms * 1000}; }
    static constexpr Duration fromSeconds(std::int64_t s) { return {s * 1000000}; }
    constexpr std::int64_t inMilliseconds() const { return microseconds / 1000; }
    constexpr std::int64_t inSeconds() const { return microseconds / 1000000; }

    constexpr auto operator<=>(const Duration&) const = default;
};

// Calendar fields of a date-time in its own zone (UTC, or the machine's local zone).
struct CivilTime {
    std::int64_t year = 1970;
    int month = 1; // 1-12
    int day = 1;   // 1-31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int microsecond = 0; // 0-999999
    int weekday = 4;     // 1 = Monday ... 7 = Sunday
};

// An instant with microsecond precision and a UTC-or-local flag. The flag only changes how the instant
// is shown (civil fields, toIso8601String); JSON always writes the UTC text.
// Valid instants lie within ±100,000,000 days of 1970-01-01T00:00:00Z.
class DateTime {
public:
    static constexpr std::int64_t maxMicroseconds = 8'640'000'000'000'000'000;

    constexpr DateTime() = default; // 1970-01-01T00:00:00.000Z

    // ArgumentError when out of range.
    static DateTime fromMicrosecondsSinceEpoch(std::int64_t us, bool isUtc = false);
    static DateTime fromMillisecondsSinceEpoch(std::int64_t ms, bool isUtc = false);
    // From calendar fields (month, day... may not overflow their ranges: ArgumentError).
    static DateTime utc(std::int64_t year, int month = 1, int day = 1, int hour = 0, int minute = 0,
                        int second = 0, int millisecond = 0, int microsecond = 0);
    static DateTime local(std::int64_t year, int month = 1, int day = 1, int hour = 0, int minute = 0,
                          int second = 0, int millisecond = 0, int microsecond = 0);
    static DateTime now(); // local
    // ISO 8601: "2024-03-05T07:08:09.010Z", "2024-03-05 07:08:09", "2024-03-05", "20240305T070809+0100",
    // "+012345-01-01T00:00:00Z", ... An offset or "Z" gives a UTC value, none gives local time.
    // FormatError on anything else.
    static DateTime parse(std::string_view text);
    static std::optional<DateTime> tryParse(std::string_view text);

    constexpr std::int64_t microsecondsSinceEpoch() const { return m_us; }
    // Floor division: -1 µs is -1 ms.
    std::int64_t millisecondsSinceEpoch() const;
    constexpr bool isUtc() const { return m_utc; }

    DateTime toUtc() const { return {m_us, true}; }
    DateTime toLocal() const { return {m_us, false}; }
    CivilTime civil() const;
    // Seconds east of UTC of this instant in its zone (0 for UTC values).
    std::int64_t offsetSeconds() const;

    // "2024-03-05T07:08:09.010Z" for UTC values; local values have no "Z". Six fractional digits when
    // the microseconds are not zero; six-digit signed years outside 0-9999.
    std::string toIso8601String() const;

    DateTime operator+(Duration d) const; // ArgumentError when out of range
    DateTime operator-(Duration d) const;
    Duration operator-(const DateTime& other) const { return {m_us - other.m_us}; }

    // Equal when the same instant with the same flag; ordered by instant first.
    constexpr auto operator<=>(const DateTime&) const = default;

private:
    constexpr DateTime(std::int64_t us, bool utc) : m_us(us), m_utc(utc) {}

    std::int64_t m_us = 0;
    bool m_utc = true;
};

// A UUID held as lower-case text. Valid: the nil UUID, or 8-4-4-4-12 hexadecimal digits whose version
// digit is 0-8 and whose variant digit is 8, 9, a or b.
class UuidValue {
public:
    UuidValue() : m_uuid("00000000-0000-0000-0000-000000000000") {}
    // Lower-cases and validates; FormatError when invalid.
    explicit UuidValue(std::string_view text);

    const std::string& uuid() const { return m_uuid; }
    const std::string& toString() const { return m_uuid; }

    auto operator<=>(const UuidValue&) const = default;

private:
    std::string m_uuid;
};

// A parsed URI reference (scheme, authority, path, query, fragment). Characters that may not appear in a
// URI (space, quotes, angle brackets, non-ASCII, ...) are percent-encoded on parsing; control characters,
// bad percent escapes, an invalid scheme or a non-numeric port are FormatErrors.
class Uri {
public:
    Uri() = default;
    static Uri parse(std::string_view text);

    const std::string& scheme() const { return m_scheme; } // lower case, may be empty
    bool hasAuthority() const { return m_hasAuthority; }
    const std::string& userInfo() const { return m_userInfo; }
    const std::string& host() const { return m_host; }
    std::optional<std::uint16_t> port() const { return m_port; }
    const std::string& path() const { return m_path; }
    const std::optional<std::string>& query() const { return m_query; }
    const std::optional<std::string>& fragment() const { return m_fragment; }

    std::string toString() const;

    bool operator==(const Uri&) const = default;

private:
    std::string m_scheme;
    bool m_hasAuthority = false;
    std::string m_userInfo;
    std::string m_host;
    std::optional<std::uint16_t> m_port;
    std::string m_path;
    std::optional<std::string> m_query;
    std::optional<std::string> m_fragment;
};

// An integer of any size, held as its canonical decimal text (no leading zeros, no "-0").
class BigInt {
public:
    BigInt() : m_text("0") {}
    explicit BigInt(std::int64_t value) : m_text(std::to_string(value)) {}
    // Optional sign followed by decimal digits; FormatError otherwise.
    static BigInt parse(std::string_view text);

    const std::string& toString() const { return m_text; }
    bool isNegative() const { return m_text.front() == '-'; }
    std::optional<std::int64_t> toInt64() const; // none when it does not fit

    bool operator==(const BigInt&) const = default;
    std::strong_ordering operator<=>(const BigInt& other) const;

private:
    std::string m_text;
};

// A buffer of bytes. JSON form: the text "decode('" + standard Base64 + "', 'base64')".
struct ByteData {
    std::vector<std::uint8_t> bytes;

    // The JSON text form.
    std::string base64EncodedString() const;
    // Reads the JSON text form: the first 8 and last 12 characters are dropped without being compared,
    // the rest is decoded as standard Base64. FormatError when shorter than 20 characters or invalid.
    static ByteData fromBase64EncodedString(std::string_view text);

    bool operator==(const ByteData&) const = default;
};

// Standard Base64 (RFC 4648 alphabet, with padding).
std::string base64Encode(std::span<const std::uint8_t> bytes);
std::string base64Encode(std::string_view bytes);
// Accepts the standard alphabet with or without padding; FormatError otherwise.
std::vector<std::uint8_t> base64Decode(std::string_view text);

// The value of an HTTP "authorization" header for a key: "Basic " + Base64 of the key's UTF-8 bytes.
std::string wrapAsBasicAuthHeaderValue(std::string_view key);

} // namespace quorvane::serialization

template <> struct std::hash<quorvane::serialization::UuidValue> {
    std::size_t operator()(const quorvane::serialization::UuidValue& v) const noexcept {
        return std::hash<std::string>{}(v.uuid());
    }
};
template <> struct std::hash<quorvane::serialization::BigInt> {
    std::size_t operator()(const quorvane::serialization::BigInt& v) const noexcept {
        return std::hash<std::string>{}(v.toString());
    }
};
template <> struct std::hash<quorvane::serialization::DateTime> {
    std::size_t operator()(const quorvane::serialization::DateTime& v) const noexcept {
        return std::hash<std::int64_t>{}(v.microsecondsSinceEpoch()) ^ (v.isUtc() ? 1u : 0u);
    }
};
template <> struct std::hash<quorvane::serialization::Duration> {
    std::size_t operator()(const quorvane::serialization::Duration& v) const noexcept {
        return std::hash<std::int64_t>{}(v.microseconds);
    }
};
