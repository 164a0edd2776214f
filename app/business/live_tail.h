#pragma once

// Live tail of the session log: when the user turns it on, the sessions page fetches the list again
// every few seconds. Off in every new run; the interval is a preference.

#include "cells/cells.h"
#include "preferences/preference_store.h"

#include <qcoro/qcorotask.h>

namespace quorvane::app {

// The preference holding the interval in whole seconds.
inline constexpr const char* kLiveTailIntervalKey = "live_tail_interval_seconds";
inline constexpr int kDefaultLiveTailInterval = 5;
// The intervals the toggle's menu offers, in seconds.
inline constexpr int kLiveTailIntervals[] = {2, 5, 10, 30};

// Reads the interval: the default when it is absent or outside 1 second to 1 hour.
QCoro::Task<int> loadLiveTailInterval(prefs::PreferenceStore& preferences);

// Whether live tail is on; false at the start of every run.
extern const cells::StateProvider<bool> liveTailProvider;
// The interval in seconds, loaded from the preference store.
extern const cells::FutureProvider<int> liveTailIntervalProvider;
// Remembers a new interval and makes it the current one.
QCoro::Task<void> setLiveTailInterval(cells::Store& store, int seconds);

} // namespace quorvane::app
