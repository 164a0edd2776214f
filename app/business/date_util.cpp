/*
 * Rounds date-times to minutes, hours and days, and compares them by calendar hour or day. UTC
 * values are floored by integer arithmetic on the microseconds since the epoch, local ones by
 * rebuilding them from their calendar fields. The ceiling functions start from the matching floor
 * and add a fixed number of seconds unless the input is already whole.
 */
#include "app/business/date_util.h"

namespace quorvane::app {

namespace {

using serialization::CivilTime;
using serialization::Duration;

// UTC values are whole multiples of the unit since the epoch, so they round arithmetically; local
// values go through their calendar fields (an offset need not be a whole number of hours).
constexpr std::int64_t kMinute = 60'000'000, kHour = 3'600'000'000, kDay = 86'400'000'000;

// Integer division truncates towards zero, which would round times before 1970 up, so a negative
// value with a remainder goes one unit further down. For -90'000'000 and a unit of one minute, q
// is first -1, then -2, and the result is -120'000'000. The unit must be positive.
std::int64_t floorTo(std::int64_t us, std::int64_t unit) {
    std::int64_t q = us / unit;
    if (us % unit != 0 && us < 0)
        --q;
    return q * unit;
}

// Only the zone flag comes from t; the date comes from c, which callers take from t itself.
DateTime fromFields(const DateTime& t, const CivilTime& c, int hour, int minute) {
    return t.isUtc() ? DateTime::utc(c.year, c.month, c.day, hour, minute)
                     : DateTime::local(c.year, c.month, c.day, hour, minute);
}

} // namespace

DateTime floorMinute(const DateTime& t) {
    if (t.isUtc())
        return DateTime::fromMicrosecondsSinceEpoch(floorTo(t.microsecondsSinceEpoch(), kMinute), true);
    const CivilTime c = t.civil();
    return fromFields(t, c, c.hour, c.minute);
}

DateTime floorHour(const DateTime& t) {
    if (t.isUtc())
        return DateTime::fromMicrosecondsSinceEpoch(floorTo(t.microsecondsSinceEpoch(), kHour), true);
    const CivilTime c = t.civil();
    return fromFields(t, c, c.hour, 0);
}

DateTime floorDay(const DateTime& t) {
    if (t.isUtc())
        return DateTime::fromMicrosecondsSinceEpoch(floorTo(t.microsecondsSinceEpoch(), kDay), true);
    return fromFields(t, t.civil(), 0, 0);
}

// A UTC time of 10:20 has the floor 10:00 and gives 11:00, while exactly 10:00 is returned
// unchanged.
DateTime ceilHour(const DateTime& t) {
    const DateTime floor = floorHour(t);
    return floor == t ? t : floor + Duration::fromSeconds(3600);
}

DateTime ceilDay(const DateTime& t) {
    const DateTime floor = floorDay(t);
    return floor == t ? t : floor + Duration::fromSeconds(86400);
}

// The date fields count as well, so 10:15 on two different days is not the same hour.
bool isSameHour(const DateTime& a, const DateTime& b) {
    if (a.isUtc() != b.isUtc())
        return false;
    const CivilTime x = a.civil(), y = b.civil();
    return x.year == y.year && x.month == y.month && x.day == y.day && x.hour == y.hour;
}

bool isSameDay(const DateTime& a, const DateTime& b) {
    if (a.isUtc() != b.isUtc())
        return false;
    const CivilTime x = a.civil(), y = b.civil();
    return x.year == y.year && x.month == y.month && x.day == y.day;
}

} // namespace quorvane::app
