#pragma once

// Rounding date-times to whole minutes, hours and days. Every result keeps the input's UTC-or-local
// flag and is built from the input's calendar fields in that same zone.

#include "serialization/value_kinds.h"

namespace quorvane::app {

using serialization::DateTime;

DateTime floorMinute(const DateTime& t);
DateTime floorHour(const DateTime& t);
DateTime floorDay(const DateTime& t);
// The input itself when it is a whole hour (day), else the next whole hour (day).
DateTime ceilHour(const DateTime& t);
DateTime ceilDay(const DateTime& t);
// False when the flags differ; else whether the calendar hour (day) is the same.
bool isSameHour(const DateTime& a, const DateTime& b);
bool isSameDay(const DateTime& a, const DateTime& b);

} // namespace quorvane::app
