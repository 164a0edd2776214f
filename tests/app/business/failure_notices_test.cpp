/*
 * Exercises the watch that turns polled session lists into notices of new failures, and the stored
 * choice of what to be told of. A watch is given a baseline with start, then a full list on each
 * tick through update, which answers with one notice or nothing. The watch carries what it has
 * already seen from tick to tick, so the order of these calls decides what counts as new. The last
 * test goes through the preferences of the fixture instead and needs no watch.
 */
#include "app_fixture.h"

#include "app/business/failure_notices.h"

#include <qcoro/qcorotask.h>

namespace quorvane::app::testing {
namespace {

using service_client::SessionLogInfo;

// The id is the only thing that orders these sessions, since no time is set. The error text stays
// unset unless the session failed.
SessionLogInfo session(std::int64_t id, const char* endpoint, const char* method, bool failed = false,
                       bool slow = false) {
    SessionLogInfo info;
    info.sessionLogEntry.id = id;
    info.sessionLogEntry.serverId = "default";
    info.sessionLogEntry.endpoint = endpoint;
    info.sessionLogEntry.method = method;
    info.sessionLogEntry.slow = slow;
    if (failed)
        info.sessionLogEntry.error = "StateError: no";
    return info;
}

// Newest first, as the server lists them.
SessionLogList list(std::vector<SessionLogInfo> sessions) {
    // Sorting by descending id lets the tests write sessions in any order while the front of the
    // list is still the newest.
    std::sort(sessions.begin(), sessions.end(), [](const SessionLogInfo& a, const SessionLogInfo& b) {
        return a.sessionLogEntry.id > b.sessionLogEntry.id;
    });
    return std::make_shared<const std::vector<SessionLogInfo>>(std::move(sessions));
}

TEST(NewFailureWatch, OneNoticePerTickNamingTheCountsOfNewFailures) {
    NewFailureWatch watch;
    // Already failed when the watch starts, so it belongs to the baseline and must stay out of
    // every later count.
    const auto old = session(1, "orders", "getOrder", true);
    watch.start(list({old}));

    // A tick with three new failures of two calls and one new success: one notice.
    auto tick = list({old, session(2, "orders", "getOrder", true), session(3, "inventory", "addItem", true),
                      session(4, "orders", "getOrder", true), session(5, "orders", "list")});
    auto notice = watch.update(tick, NotifyOf::failed);
    ASSERT_TRUE(notice);
    // Ids 2 and 4 give orders.getOrder two failures and id 3 gives inventory.addItem one; the call
    // with more failures is named first.
    EXPECT_EQ(notice->text, QStringLiteral("3 new failed sessions — orders.getOrder (2), inventory.addItem (1)"));
    EXPECT_EQ(notice->count, 3);
    ASSERT_TRUE(notice->newest);
    EXPECT_EQ(notice->newest->sessionLogEntry.id, 4);

    // The same list again: nothing new. The session that was there before never counts.
    EXPECT_FALSE(watch.update(tick, NotifyOf::failed));

    // A session first seen open and fine that fails later is noticed then.
    auto later = list({old, session(5, "orders", "list", true), session(6, "orders", "list", false, true)});
    // Id 5 counts now because its state changed from fine to failed. Id 6 is new but merely slow,
    // which this choice ignores, so the total is 1.
    notice = watch.update(later, NotifyOf::failed);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->text, QStringLiteral("1 new failed session — orders.list (1)"));
}

TEST(NewFailureWatch, WhatToBeToldOf) {
    struct Case {
        NotifyOf what;
        std::optional<QString> text;
    };
    const Case cases[] = {
        {NotifyOf::failed, QStringLiteral("1 new failed session — a.b (1)")},
        // Calls with as many sessions each are named newest first, as the list has them.
        {NotifyOf::failedAndSlow, QStringLiteral("2 new failed or slow sessions — c.d (1), a.b (1)")},
        {NotifyOf::nothing, std::nullopt},
    };
    for (const auto& c : cases) {
        NewFailureWatch watch;
        // Starting without a list still starts the watch, with an empty baseline: everything in
        // the first update is new.
        watch.start(nullptr);
        const auto notice = watch.update(list({session(1, "a", "b", true), session(2, "c", "d", false, true)}), c.what);
        EXPECT_EQ(notice ? std::optional<QString>(notice->text) : std::nullopt, c.text);
    }
    NewFailureWatch slowOnly;
    slowOnly.start(nullptr);
    EXPECT_EQ(slowOnly.update(list({session(2, "c", "d", false, true)}), NotifyOf::failedAndSlow)->text,
              QStringLiteral("1 new slow session — c.d (1)"));

    // Stopped (or never started), nothing is noticed.
    NewFailureWatch stopped;
    EXPECT_FALSE(stopped.update(list({session(1, "a", "b", true)}), NotifyOf::failed));
    stopped.start(nullptr);
    stopped.stop();
    EXPECT_FALSE(stopped.update(list({session(1, "a", "b", true)}), NotifyOf::failed));
}

class NotifyOfPreference : public AppFixture {};

TEST_F(NotifyOfPreference, DefaultsToFailedAndIsRemembered) {
    EXPECT_EQ(QCoro::waitFor(loadNotifyOf(preferences())), NotifyOf::failed);
    cells::Store store;
    provide(store);
    QCoro::waitFor(setNotifyOf(store, NotifyOf::failedAndSlow));
    EXPECT_EQ(QCoro::waitFor(loadNotifyOf(preferences())), NotifyOf::failedAndSlow);
    // A stored text that matches no known choice is read back as the default rather than raising
    // an error.
    QCoro::waitFor(preferences().setString(QString::fromLatin1(kNotifyOfKey), QStringLiteral("everything")));
    EXPECT_EQ(QCoro::waitFor(loadNotifyOf(preferences())), NotifyOf::failed);
}

} // namespace
} // namespace quorvane::app::testing
