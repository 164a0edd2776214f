/*
 * Converts between ISO 8601 text, calendar fields and a signed count of microseconds since
 * 1970-01-01, which a DateTime holds along with a UTC flag. Text is tried against a fixed layout,
 * then a looser grammar, and its fields are validated before they become a wall-clock count. That
 * count turns into an instant by subtracting the written offset or, without one, the machine's
 * local offset. On the way out, civil() adds the offset back and splits the count into the fields
 * that toIso8601String() prints.
 */
#include "serialization/errors.h"
#include "serialization/value_kinds.h"

#include <chrono>
#include <ctime>

namespace quorvane::serialization {

namespace {

constexpr std::int64_t usPerSecond = 1'000'000;
constexpr std::int64_t usPerDay = 86'400 * usPerSecond;
// Bounds the day number before it is multiplied: about 100,000,001 days times 86,400,000,000
// microseconds is 8.64e18, which still fits in 64 signed bits.
constexpr std::int64_t maxDays = 100'000'000;

// Rounds toward negative infinity where plain division truncates toward zero, so instants before
// 1970 land in the right unit: floorDiv(-1, 1000) is -1, not 0. The divisor must not be zero.
constexpr std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
constexpr std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
    // January and February count as the end of the previous year, which puts the leap day last and
    // keeps it out of the month arithmetic.
    y -= m <= 2;
    const std::int64_t era = floorDiv(y, 400);
    const std::int64_t yoe = y - era * 400;
    // Day of the year counted from 1 March: 1 March gives 0 and 1 April gives 155 / 5 = 31.
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // A 400-year era has 146097 days, and the last term moves day 0 to the epoch. For 1970-01-01,
    // y is 1969, era 4 and doe 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

struct Ymd {
    std::int64_t y;
    int m;
    int d;
};

// Inverse of daysFromCivil, with the same March-based years; a change to one must be mirrored in
// the other.
constexpr Ymd civilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = floorDiv(z, 146097);
    const std::int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365, so the last day of a leap year isn't counted
    // into the next year.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month counted from March as 0. Day 0 has doy 306, so mp is 1532 / 153 = 10, which becomes
    // January of the following civil year.
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (m <= 2), m, d};
}

constexpr bool isLeap(std::int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The month indexes the table directly, so it must already be within 1 to 12.
constexpr int daysInMonth(std::int64_t y, int m) {
    constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// Offset east of UTC, in seconds, of the machine's local zone at the given instant.
std::int64_t localOffsetAt(std::int64_t utcSeconds) {
    const auto t = static_cast<std::time_t>(utcSeconds);
    std::tm tm{};
#ifdef _WIN32
    // If the conversion fails, the offset is 0 and the local time equals UTC.
    if (localtime_s(&tm, &t) != 0)
        return 0;
#else
    if (!localtime_r(&t, &tm))
        return 0;
#endif
    // Reads the local fields as if they were UTC, so the difference from the real instant is the
    // offset.
    const std::int64_t wall = daysFromCivil(tm.tm_year + 1900LL, tm.tm_mon + 1, tm.tm_mday) * 86400 +
                              tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
    return wall - utcSeconds;
}

// The instant whose local wall-clock reading is `wallUs`.
std::int64_t localWallToInstant(std::int64_t wallUs) {
    // The offset depends on the instant being sought, so the reading is first treated as UTC and
    // the offset is looked up again at the corrected guess. If a zone goes from +1 to +2 hours at
    // 01:00 UTC, local 01:30 first gets +2, the guess falls at 23:30, and the second lookup gives
    // +1, hence 00:30 UTC.
    const std::int64_t off1 = localOffsetAt(floorDiv(wallUs, usPerSecond));
    const std::int64_t guess = wallUs - off1 * usPerSecond;
    const std::int64_t off2 = localOffsetAt(floorDiv(guess, usPerSecond));
    // A reading skipped by that change still gives an instant: 02:30 becomes 01:30 UTC, which
    // reads back as 03:30.
    return wallUs - off2 * usPerSecond;
}

bool inRange(std::int64_t us) {
    return us >= -DateTime::maxMicroseconds && us <= DateTime::maxMicroseconds;
}

// The defaults complete a text that stops early: a date alone means midnight, with no offset.
struct Fields {
    std::int64_t year = 0;
    int month = 1, day = 1, hour = 0, minute = 0, second = 0, microsecond = 0;
    bool hasOffset = false;
    int offsetSeconds = 0;
};

// Wall-clock microseconds of validated fields, or nothing when the day is out of range.
std::optional<std::int64_t> wallMicros(const Fields& f) {
    const std::int64_t days = daysFromCivil(f.year, f.month, f.day);
    // One extra day is allowed on each side because the offset may bring the reading back into
    // range; the exact limit is checked on the instant.
    if (days > maxDays + 1 || days < -maxDays - 1)
        return std::nullopt;
    return days * usPerDay + (f.hour * 3600LL + f.minute * 60LL + f.second) * usPerSecond + f.microsecond;
}

constexpr bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

class Scanner {
public:
    explicit Scanner(std::string_view s) : m_s(s) {}
    bool atEnd() const { return m_i >= m_s.size(); }
    // The NUL returned at the end matches none of the characters the parser asks for, so callers
    // need no separate bounds check.
    char peek() const { return atEnd() ? '\0' : m_s[m_i]; }
    bool accept(char c) {
        if (peek() != c)
            return false;
        ++m_i;
        return true;
    }
    // Exactly n digits.
    bool digits(int n, std::int64_t& out) {
        // The length is checked before any character is read, and on failure neither the position
        // nor the output changes.
        if (m_i + static_cast<std::size_t>(n) > m_s.size())
            return false;
        std::int64_t v = 0;
        for (int k = 0; k < n; ++k) {
            const char c = m_s[m_i + static_cast<std::size_t>(k)];
            if (!isDigit(c))
                return false;
            v = v * 10 + (c - '0');
        }
        m_i += static_cast<std::size_t>(n);
        out = v;
        return true;
    }
    bool digits(int n, int& out) {
        std::int64_t v;
        if (!digits(n, v))
            return false;
        out = static_cast<int>(v);
        return true;
    }

private:
    std::string_view m_s;
    std::size_t m_i = 0;
};

// The form the writer produces: "YYYY-MM-DDTHH:MM:SS.mmmZ" or with six fractional digits.
bool parseFast(std::string_view s, Fields& f) {
    if ((s.size() != 24 && s.size() != 27) || s.back() != 'Z')
        return false;
    const char* p = s.data();
    auto d2 = [&](int i) { return (p[i] - '0') * 10 + (p[i + 1] - '0'); };
    // Digit positions common to both lengths, checked before d2 does arithmetic on them.
    static constexpr int digitPos[] = {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18, 20, 21, 22};
    for (int i : digitPos)
        if (!isDigit(p[i]))
            return false;
    if (p[4] != '-' || p[7] != '-' || p[10] != 'T' || p[13] != ':' || p[16] != ':' || p[19] != '.')
        return false;
    f.year = d2(0) * 100 + d2(2);
    f.month = d2(5);
    f.day = d2(8);
    f.hour = d2(11);
    f.minute = d2(14);
    f.second = d2(17);
    int frac = (p[20] - '0') * 100 + d2(21);
    if (s.size() == 27) {
        // Failing here leaves the fields already filled in, so the caller must reset them before
        // trying another parser.
        if (!isDigit(p[23]) || !isDigit(p[24]) || !isDigit(p[25]))
            return false;
        frac = frac * 1000 + (p[23] - '0') * 100 + d2(24);
    } else {
        frac *= 1000;
    }
    f.microsecond = frac;
    f.hasOffset = true;
    return true;
}

// Checks the shape from left to right and leaves the ranges of the date and time fields to
// validFields.
bool parseGeneral(std::string_view s, Fields& f) {
    Scanner sc(s);
    // Date: YYYY or signed six-digit year, then -MM-DD or MMDD.
    if (sc.peek() == '+' || sc.peek() == '-') {
        const bool negative = sc.peek() == '-';
        sc.accept(sc.peek());
        if (!sc.digits(6, f.year))
            return false;
        if (negative)
            f.year = -f.year;
    } else if (!sc.digits(4, f.year)) {
        return false;
    }
    if (sc.accept('-')) {
        if (!sc.digits(2, f.month) || !sc.accept('-') || !sc.digits(2, f.day))
            return false;
    } else if (!sc.digits(2, f.month) || !sc.digits(2, f.day)) {
        return false;
    }
    if (sc.atEnd())
        return true;
    // Time: HH[:MM[:SS[.fraction]]] or HH[MM[SS[.fraction]]].
    if (!(sc.accept('T') || sc.accept('t') || sc.accept(' ')))
        return false;
    if (!sc.digits(2, f.hour))
        return false;
    // The character after the hour fixes the style for the rest of the time. In "10:3045" the
    // seconds lack their colon, so "45" reaches the zone step and is rejected.
    const bool extended = sc.peek() == ':';
    if (sc.accept(':') || isDigit(sc.peek())) {
        if (!sc.digits(2, f.minute))
            return false;
        if ((extended && sc.accept(':')) || (!extended && isDigit(sc.peek()))) {
            if (!sc.digits(2, f.second))
                return false;
            if (sc.accept('.') || sc.accept(',')) {
                int count = 0;
                int frac = 0;
                while (isDigit(sc.peek())) {
                    // Digits after the sixth are consumed but dropped, so .1234567 gives 123456
                    // without rounding.
                    if (count < 6)
                        frac = frac * 10 + (sc.peek() - '0');
                    ++count;
                    sc.accept(sc.peek());
                }
                if (count == 0)
                    return false;
                // Scales a short fraction up to microseconds: .5 becomes 500000.
                for (int k = count; k < 6; ++k)
                    frac *= 10;
                f.microsecond = frac;
            }
        }
    }
    // Zone: Z, or +HH[[:]MM], optionally after one space.
    sc.accept(' ');
    if (sc.atEnd())
        return true;
    if (sc.accept('Z') || sc.accept('z')) {
        f.hasOffset = true;
    } else if (sc.peek() == '+' || sc.peek() == '-') {
        const int sign = sc.peek() == '-' ? -1 : 1;
        sc.accept(sc.peek());
        int oh = 0, om = 0;
        if (!sc.digits(2, oh))
            return false;
        if (sc.accept(':')) {
            if (!sc.digits(2, om))
                return false;
        } else if (!sc.atEnd() && !sc.digits(2, om)) {
            return false;
        }
        // Checked here because validFields doesn't look at the offset.
        if (oh > 23 || om > 59)
            return false;
        f.hasOffset = true;
        // The sign covers hours and minutes together: -05:30 gives -19800.
        f.offsetSeconds = sign * (oh * 3600 + om * 60);
    } else {
        return false;
    }
    return sc.atEnd();
}

// The month test must come before daysInMonth, which indexes by it. Negative times aren't tested,
// since scanned digits can't produce them; fromFields does that for its callers.
bool validFields(const Fields& f) {
    return f.month >= 1 && f.month <= 12 && f.day >= 1 && f.day <= daysInMonth(f.year, f.month) &&
           f.hour <= 23 && f.minute <= 59 && f.second <= 59;
}

// Expects a non-negative value, as a minus sign would count toward the width. Longer numbers are
// kept whole.
void appendPadded(std::string& out, std::int64_t v, int width) {
    std::string digits = std::to_string(v);
    if (static_cast<int>(digits.size()) < width)
        out.append(static_cast<std::size_t>(width) - digits.size(), '0');
    out += digits;
}

DateTime fromFields(std::int64_t year, int month, int day, int hour, int minute, int second, int ms, int us,
                    bool utc) {
    Fields f;
    f.year = year;
    f.month = month;
    f.day = day;
    f.hour = hour;
    f.minute = minute;
    f.second = second;
    if (ms < 0 || ms > 999 || us < 0 || us > 999 || !validFields(f) || hour < 0 || minute < 0 || second < 0)
        throw ArgumentError("Invalid date-time fields");
    // The two parts are separate, each 0 to 999: 12 ms and 34 us give 12034.
    f.microsecond = ms * 1000 + us;
    const auto wall = wallMicros(f);
    if (!wall)
        throw ArgumentError("Date-time out of range");
    return DateTime::fromMicrosecondsSinceEpoch(utc ? *wall : localWallToInstant(*wall), utc);
}

} // namespace

DateTime DateTime::fromMicrosecondsSinceEpoch(std::int64_t us, bool isUtc) {
    if (!inRange(us))
        throw ArgumentError("Date-time out of range: " + std::to_string(us) +
                            " microseconds since the epoch");
    return {us, isUtc};
}

DateTime DateTime::fromMillisecondsSinceEpoch(std::int64_t ms, bool isUtc) {
    // Compared in milliseconds so that the multiplication below can't overflow.
    if (ms > maxMicroseconds / 1000 || ms < -maxMicroseconds / 1000)
        throw ArgumentError("Date-time out of range: " + std::to_string(ms) +
                            " milliseconds since the epoch");
    return {ms * 1000, isUtc};
}

DateTime DateTime::utc(std::int64_t year, int month, int day, int hour, int minute, int second,
                       int millisecond, int microsecond) {
    return fromFields(year, month, day, hour, minute, second, millisecond, microsecond, true);
}

DateTime DateTime::local(std::int64_t year, int month, int day, int hour, int minute, int second,
                         int millisecond, int microsecond) {
    return fromFields(year, month, day, hour, minute, second, millisecond, microsecond, false);
}

DateTime DateTime::now() {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return {static_cast<std::int64_t>(us), false};
}

std::optional<DateTime> DateTime::tryParse(std::string_view text) {
    Fields f;
    if (!parseFast(text, f)) {
        f = Fields{};
        if (!parseGeneral(text, f))
            return std::nullopt;
    }
    if (!validFields(f))
        return std::nullopt;
    const auto wall = wallMicros(f);
    if (!wall)
        return std::nullopt;
    // 12:00+02:00 becomes 10:00 UTC.
    const std::int64_t us = f.hasOffset ? *wall - f.offsetSeconds * usPerSecond : localWallToInstant(*wall);
    if (!inRange(us))
        return std::nullopt;
    // A text with a zone yields a UTC value; its offset is applied but not kept.
    return DateTime(us, f.hasOffset);
}

DateTime DateTime::parse(std::string_view text) {
    if (auto dt = tryParse(text))
        return *dt;
    throw FormatError("Invalid date format: " + std::string(text));
}

std::int64_t DateTime::millisecondsSinceEpoch() const {
    return floorDiv(m_us, 1000);
}

std::int64_t DateTime::offsetSeconds() const {
    return m_utc ? 0 : localOffsetAt(floorDiv(m_us, usPerSecond));
}

CivilTime DateTime::civil() const {
    const std::int64_t wall = m_us + offsetSeconds() * usPerSecond;
    const std::int64_t days = floorDiv(wall, usPerDay);
    // Floor division keeps this between zero and one day, even before 1970.
    std::int64_t rest = wall - days * usPerDay;
    const Ymd ymd = civilFromDays(days);
    CivilTime c;
    c.year = ymd.y;
    c.month = ymd.m;
    c.day = ymd.d;
    c.hour = static_cast<int>(rest / (3600 * usPerSecond));
    rest %= 3600 * usPerSecond;
    c.minute = static_cast<int>(rest / (60 * usPerSecond));
    rest %= 60 * usPerSecond;
    c.second = static_cast<int>(rest / usPerSecond);
    c.microsecond = static_cast<int>(rest % usPerSecond);
    // Monday is 1. Day 0 gives 10 % 7 + 1 = 4, a Thursday; adding 7 keeps negative days from
    // giving a negative remainder.
    c.weekday = static_cast<int>(((days % 7) + 7 + 3) % 7) + 1;
    return c;
}

std::string DateTime::toIso8601String() const {
    const CivilTime c = civil();
    std::string out;
    out.reserve(32);
    // Years outside four digits get a sign and at least six, the form parseGeneral accepts: 10000
    // becomes +010000.
    if (c.year >= 0 && c.year <= 9999) {
        appendPadded(out, c.year, 4);
    } else {
        out.push_back(c.year < 0 ? '-' : '+');
        appendPadded(out, c.year < 0 ? -c.year : c.year, 6);
    }
    out.push_back('-');
    appendPadded(out, c.month, 2);
    out.push_back('-');
    appendPadded(out, c.day, 2);
    out.push_back('T');
    appendPadded(out, c.hour, 2);
    out.push_back(':');
    appendPadded(out, c.minute, 2);
    out.push_back(':');
    appendPadded(out, c.second, 2);
    out.push_back('.');
    // 5000 prints as .005 and 5001 as .005001, so no microseconds are lost.
    if (c.microsecond % 1000 == 0)
        appendPadded(out, c.microsecond / 1000, 3);
    else
        appendPadded(out, c.microsecond, 6);
    // A local time carries no suffix, so parsing it again reads it as local.
    if (m_utc)
        out.push_back('Z');
    return out;
}

DateTime DateTime::operator+(Duration d) const {
    // The limit is moved by the duration instead of adding first, so the test itself can't
    // overflow.
    if ((d.microseconds > 0 && m_us > maxMicroseconds - d.microseconds) ||
        (d.microseconds < 0 && m_us < -maxMicroseconds - d.microseconds))
        throw ArgumentError("Date-time out of range");
    return {m_us + d.microseconds, m_utc};
}

DateTime DateTime::operator-(Duration d) const {
    // This value has no positive counterpart, so negating it would overflow.
    if (d.microseconds == INT64_MIN)
        throw ArgumentError("Date-time out of range");
    return *this + Duration{-d.microseconds};
}

} // namespace quorvane::serialization
