/*
 * Guards the live tail interval with one range check on both reading and writing, and makes a
 * saved interval current by refreshing the provider that reads it back.
 */
#include "app/business/live_tail.h"

#include "app/business/app_services.h"

#include <QPointer>

namespace quorvane::app {

namespace {

bool validInterval(qint64 seconds) {
    return seconds >= 1 && seconds <= 3600;
}

} // namespace

QCoro::Task<int> loadLiveTailInterval(prefs::PreferenceStore& preferences) {
    const auto stored = co_await preferences.getInt(QString::fromLatin1(kLiveTailIntervalKey));
    // The range check comes before the cast, so the 64-bit value is known to fit an int; a stored
    // 7200 gives 5.
    co_return stored && validInterval(*stored) ? static_cast<int>(*stored) : kDefaultLiveTailInterval;
}

const cells::StateProvider<bool> liveTailProvider([] { return false; });

const cells::FutureProvider<int> liveTailIntervalProvider([](cells::Ref ref) -> QCoro::Task<int> {
    auto preferences = appServices(ref.store()).preferences;
    co_return co_await loadLiveTailInterval(*preferences);
});

QCoro::Task<void> setLiveTailInterval(cells::Store& store, int seconds) {
    if (!validInterval(seconds))
        co_return;
    auto preferences = appServices(store).preferences;
    QPointer<cells::Store> alive(&store);
    // The write must finish before the refresh, which reads the interval back from the
    // preferences.
    co_await preferences->setInt(QString::fromLatin1(kLiveTailIntervalKey), seconds);
    // The store may be gone once the write is done.
    if (alive)
        alive->refresh(liveTailIntervalProvider);
}

} // namespace quorvane::app
