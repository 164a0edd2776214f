/*
 * Exercises reactive cells through a Store: tests define providers, subscribe with listen or
 * watch, change inputs and then check values, notification counts and computation counts. The
 * subscription returned by listen keeps a cell watched until it is reset or goes out of scope, so
 * the inner blocks in these tests decide when a cell loses its watcher. Synchronous cells are
 * checked right after set, while async cells need the Qt event loop to run, through spinUntil,
 * spinEvents or waitOrThrow, before a result can arrive.
 */
#include "cells/cells.h"
#include "cells_test_support.h"

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;

namespace {

using namespace cells_test;

struct Counters {
    int derivedRuns = 0;
    int disposed = 0;
};

TEST(StateCells, SettableCellNotifiesOnlyOnRealChange) {
    cells::StateProvider<int> counter([] { return 1; });
    cells::Store store;
    int heard = 0;
    // Subscribing does not call the callback for the initial value: heard is still 0 after the set
    // to an equal value below.
    auto sub = store.listen(counter, [&] { ++heard; });
    EXPECT_EQ(store.read(counter), 1);
    store.set(counter, 1);
    EXPECT_EQ(heard, 0);
    store.set(counter, 2);
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(store.read(counter), 2);
}

TEST(StateCells, DerivedCellTracksWatchedCellsAndNotReadOnes) {
    cells::StateProvider<int> a([] { return 2; });
    cells::StateProvider<int> b([] { return 10; });
    Counters c;
    cells::Provider<int> sum([&](cells::Ref& ref) {
        ++c.derivedRuns;
        return ref.watch(a) + ref.read(b);
    });
    cells::Store store;
    std::vector<int> seen;
    // The callback reads the cell again, so seen holds the value a listener gets during the
    // notification, not one read later.
    auto sub = store.listen(sum, [&] { seen.push_back(store.read(sum)); });
    EXPECT_EQ(store.read(sum), 12);
    store.set(a, 3);
    EXPECT_EQ(seen, std::vector<int>{13});
    store.set(b, 100); // read once: no recomputation
    EXPECT_EQ(seen, std::vector<int>{13});
    // One run gave 2 + 10 = 12 and one gave 3 + 10 = 13; the change of b added none.
    EXPECT_EQ(c.derivedRuns, 2);
    // The new b comes in only with this recomputation, which a triggers: 4 + 100 = 104.
    store.set(a, 4);
    EXPECT_EQ(seen, (std::vector<int>{13, 104}));
}

TEST(StateCells, DiamondDependencyRecomputesOnceWithConsistentInputs) {
    cells::StateProvider<int> source([] { return 1; });
    cells::Provider<int> left([&](cells::Ref& ref) { return ref.watch(source) * 2; });
    cells::Provider<int> right([&](cells::Ref& ref) { return ref.watch(source) * 3; });
    std::vector<std::pair<int, int>> computed;
    cells::Provider<int> bottom([&](cells::Ref& ref) {
        int l = ref.watch(left), r = ref.watch(right);
        computed.emplace_back(l, r);
        return l + r;
    });
    cells::Store store;
    auto sub = store.listen(bottom, [] {});
    // Drops the pair (2, 3) from the first computation, so that only the recomputation is counted.
    computed.clear();
    store.set(source, 5);
    // The change reaches bottom by two paths. A run per path would leave two entries, and a run
    // made too early would mix old and new inputs, such as (10, 3).
    ASSERT_EQ(computed.size(), 1u);
    EXPECT_EQ(computed[0], std::make_pair(10, 15));
}

TEST(StateCells, DependenciesAreReRecordedOnEachComputation) {
    cells::StateProvider<bool> useA([] { return true; });
    cells::StateProvider<int> a([] { return 1; });
    cells::StateProvider<int> b([] { return 2; });
    int runs = 0;
    cells::Provider<int> pick([&](cells::Ref& ref) {
        ++runs;
        // Only the branch taken is watched: the first run records useA and a, the run after useA
        // turns false records useA and b.
        return ref.watch(useA) ? ref.watch(a) : ref.watch(b);
    });
    cells::Store store;
    auto sub = store.listen(pick, [] {});
    store.set(useA, false);
    EXPECT_EQ(store.read(pick), 2);
    // Taken after the switch to b, so the check below sees only runs caused by a.
    const int before = runs;
    store.set(a, 50); // no longer watched
    EXPECT_EQ(runs, before);
    store.set(b, 7);
    EXPECT_EQ(store.read(pick), 7);
}

TEST(StateCells, AutoDisposeCellIsDroppedWhenUnwatchedAndFreshWhenWatchedAgain) {
    cells::StateProvider<int> base([] { return 1; });
    CountingCell derived(base);
    cells::Store store;
    {
        auto sub = store.listen(derived.provider, [] {});
        EXPECT_EQ(derived.computed, 1);
    }
    // The only subscription ended with the block. Flushing carries out the pending removal now,
    // without running the event loop.
    store.flushDisposals();
    EXPECT_EQ(derived.disposed, 1);
    EXPECT_FALSE(store.contains(derived.provider));
    // The dropped cell kept no cached value, so watching it again computes a second time.
    auto sub = store.listen(derived.provider, [] {});
    EXPECT_EQ(derived.computed, 2);
}

TEST(StateCells, AutoDisposeSurvivesUnwatchRewatchInTheSameFrame) {
    int created = 0;
    cells::Provider<int> derived(
        [&](cells::Ref&) {
            ++created;
            return 1;
        },
        {.autoDispose = true});
    cells::Store store;
    auto first = store.listen(derived, [] {});
    // For a moment the cell has no watcher, but no events run before the next listen, so it is
    // watched again before a disposal can happen.
    first.reset();
    auto second = store.listen(derived, [] {});
    // Gives a scheduled disposal its chance to run; without this the checks below would prove
    // nothing.
    spinEvents();
    EXPECT_EQ(created, 1);
    EXPECT_TRUE(store.contains(derived));
}

TEST(StateCells, KeptCellsLiveWithoutWatchers) {
    int created = 0;
    // The value is the number of the computation: reading 1 at the end means the first result was
    // kept, while 2 would mean the cell had been rebuilt.
    cells::Provider<int> kept([&](cells::Ref&) { return ++created; });
    cells::Store store;
    {
        auto sub = store.listen(kept, [] {});
    }
    store.flushDisposals();
    EXPECT_TRUE(store.contains(kept));
    EXPECT_EQ(store.read(kept), 1);
}

TEST(StateCells, ReadOnceOfAutoDisposeCellDoesNotKeepIt) {
    cells::Provider<int> derived([](cells::Ref&) { return 3; }, {.autoDispose = true});
    cells::Store store;
    // A read without a listener still computes the value, but does not count as watching, so the
    // flush removes the cell.
    EXPECT_EQ(store.read(derived), 3);
    store.flushDisposals();
    EXPECT_FALSE(store.contains(derived));
}

// Holds a list as its state. add changes a copy and hands it to setState, which is the step that
// publishes; changing the list in place would leave the notifier with no new state to announce.
class Counter : public cells::Notifier<std::vector<int>> {
public:
    Counter() : Notifier({}) {}
    void add(int v) {
        auto copy = state();
        copy.push_back(v);
        setState(std::move(copy));
    }
};

TEST(StateCells, NotifierCellPublishesEveryChange) {
    cells::NotifierProvider<Counter> list([](cells::Ref&) { return std::make_unique<Counter>(); });
    cells::Provider<size_t> size([&](cells::Ref& ref) { return ref.watch(list).size(); });
    cells::Store store;
    int heard = 0;
    auto sub = store.listen(list, [&] { ++heard; });
    store.notifier(list).add(4);
    // The same number again still makes a different list, {4, 4} after {4}, so it counts as a
    // second change.
    store.notifier(list).add(4);
    EXPECT_EQ(heard, 2);
    EXPECT_EQ(store.read(list), (std::vector<int>{4, 4}));
    // Nobody listens to size; it is computed from the current list when read.
    EXPECT_EQ(store.read(size), 2u);
}

TEST(AsyncCells, GoesFromLoadingToDataAndTellsWatchers) {
    // The coroutine takes Ref by value, so its own copy lives in the coroutine frame across the
    // co_await.
    cells::FutureProvider<int> answer([](cells::Ref) -> QCoro::Task<int> {
        co_await delay(5ms);
        co_return 42;
    });
    cells::Store store;
    int heard = 0;
    auto sub = store.listen(answer, [&] { ++heard; });
    EXPECT_TRUE(store.read(answer).isLoading());
    ASSERT_TRUE(spinUntil([&] { return store.read(answer).hasData(); }));
    EXPECT_EQ(store.read(answer).value(), 42);
    // Only a lower bound, so the test does not fix how many notifications a load produces.
    EXPECT_GE(heard, 1);
}

// Supplies the message through std::runtime_error and the trace through HasStackTrace. The
// exception is thrown as one object, and the error in the cell is expected to carry both texts.
struct TracedError : std::runtime_error, cells::HasStackTrace {
    TracedError() : std::runtime_error("broken") {}
    std::string stackTrace() const override { return "#0 somewhere"; }
};

TEST(AsyncCells, ErrorKeepsMessageAndStackTrace) {
    cells::FutureProvider<int> failing([](cells::Ref) -> QCoro::Task<int> {
        co_await delay(1ms);
        throw TracedError();
    });
    cells::Store store;
    auto sub = store.listen(failing, [] {});
    ASSERT_TRUE(spinUntil([&] { return store.read(failing).hasError(); }));
    EXPECT_EQ(store.read(failing).error().message, "broken");
    EXPECT_EQ(store.read(failing).error().stackTrace, "#0 somewhere");
}

TEST(AsyncCells, NewerComputationSupersedesOlderResult) {
    cells::StateProvider<int> input([] { return 1; });
    // The first computation is slow, the second fast: the slow one's result must be dropped.
    int finished = 0;
    cells::FutureProvider<int> echo([&](cells::Ref ref) -> QCoro::Task<int> {
        // The input is watched before the first suspension, so the set below starts a second
        // computation while the first is still waiting out its 80 ms.
        const int v = ref.watch(input);
        co_await delay(v == 1 ? 80ms : 5ms);
        ++finished;
        co_return v;
    });
    cells::Store store;
    std::vector<int> values;
    auto sub = store.listen(echo, [&] {
        auto v = store.read(echo);
        // A notification can also announce a state without data, where there is no value to
        // record.
        if (v.hasData())
            values.push_back(v.value());
    });
    store.set(input, 2);
    ASSERT_TRUE(spinUntil([&] { return finished == 2; })); // both, the slow one last
    // Lets a late delivery of the slow result run, so that a wrongly accepted 1 would show up in
    // values.
    QCoreApplication::processEvents();
    EXPECT_EQ(values, std::vector<int>{2});
    EXPECT_EQ(store.read(echo).value(), 2);
}

TEST(AsyncCells, RefreshRecomputesAndFutureWaitsForData) {
    int runs = 0;
    cells::FutureProvider<int> counter([&](cells::Ref) -> QCoro::Task<int> {
        co_await delay(1ms);
        co_return ++runs;
    });
    cells::Store store;
    auto sub = store.listen(counter, [] {});
    EXPECT_EQ(waitOrThrow(counter.future(store)), 1);
    // The state goes back to loading at once, and future then waits for the new run's 2 instead of
    // returning the earlier 1.
    store.refresh(counter);
    EXPECT_TRUE(store.read(counter).isLoading());
    EXPECT_EQ(waitOrThrow(counter.future(store)), 2);
}

TEST(AsyncCells, DroppedCellDiscardsPendingResult) {
    int delivered = 0;
    cells::FutureProvider<int> slow(
        [&](cells::Ref) -> QCoro::Task<int> {
            co_await delay(10ms);
            ++delivered;
            co_return 1;
        },
        {.autoDispose = true});
    cells::Store store;
    {
        auto sub = store.listen(slow, [] {});
    }
    store.flushDisposals();
    // The outcome is ignored on purpose: whether or not the coroutine runs to its end, the cell
    // has to stay absent from the store.
    spinUntil([&] { return delivered == 1; });
    EXPECT_FALSE(store.contains(slow));
}

TEST(StateCells, WatchIsTiedToOwnerLifetime) {
    cells::StateProvider<int> value([] { return 0; });
    cells::Store store;
    int heard = 0;
    auto* owner = new QObject;
    // There is no subscription object here; the callback lives as long as owner. Deleting owner
    // ends it, so the second set is not heard.
    store.watch(owner, value, [&] { ++heard; });
    store.set(value, 1);
    delete owner;
    store.set(value, 2);
    EXPECT_EQ(heard, 1);
}

TEST(StateCells, PostFrameCallbackRunsAfterCurrentWork) {
    bool ran = false;
    // The function is static and needs no Store. The callback is queued, not called inline, and
    // runs once events are processed.
    cells::Store::addPostFrameCallback([&] { ran = true; });
    EXPECT_FALSE(ran);
    spinEvents();
    EXPECT_TRUE(ran);
}

} // namespace
