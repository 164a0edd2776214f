// One test per fault the cells once had, plus the semantics that replaced them.

#include "cells/cells.h"
#include "cells_test_support.h"

#include <QObject>
#include <array>
#include <functional>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

using namespace cells_test;

// A listener reading a cell whose dependency is being brought up to date used to free the
// dependency list that the refresh was walking.
TEST(CellFaults, ListenerReadingACellDuringItsRefreshIsSafe) {
    cells::StateProvider<int> source([] { return 1; });
    cells::Provider<int> middle([&](cells::Ref& ref) { return ref.watch(source) + 1; });
    cells::Provider<int> bottom([&](cells::Ref& ref) { return ref.watch(middle) * 10 + ref.watch(source); });
    cells::Store store;
    std::vector<std::pair<int, int>> seen; // (middle, bottom) as the middle's listener saw them
    auto middleSub = store.listen(middle, [&] { seen.emplace_back(store.read(middle), store.read(bottom)); });
    std::vector<int> bottomSeen;
    auto bottomSub = store.listen(bottom, [&] { bottomSeen.push_back(store.read(bottom)); });
    for (int v = 2; v <= 5; ++v)
        store.set(source, v);
    ASSERT_EQ(seen.size(), 4u);
    for (size_t i = 0; i < seen.size(); ++i) {
        const int v = static_cast<int>(i) + 2;
        EXPECT_EQ(seen[i], std::make_pair(v + 1, (v + 1) * 10 + v));
    }
    EXPECT_EQ(bottomSeen, (std::vector<int>{32, 43, 54, 65}));
}

// Listeners may set cells; each watcher hears of each change once, after it has propagated.
TEST(CellFaults, ListenersMaySetCellsAndEachWatcherHearsOncePerChange) {
    cells::StateProvider<int> a([] { return 0; });
    cells::StateProvider<int> mirror([] { return 0; });
    cells::Provider<int> left([&](cells::Ref& ref) { return ref.watch(a) * 2; });
    cells::Provider<int> right([&](cells::Ref& ref) { return ref.watch(a) * 3; });
    cells::Provider<int> sum(
        [&](cells::Ref& ref) { return ref.watch(left) + ref.watch(right) + ref.watch(mirror); });
    cells::Store store;
    // The watcher of `a` copies it into `mirror` while the change is being delivered.
    auto copier = store.listen(a, [&] { store.set(mirror, store.read(a)); });
    std::vector<int> sums;
    auto sumSub = store.listen(sum, [&] { sums.push_back(store.read(sum)); });
    store.set(a, 1);
    // The sum's watcher runs after the mirror was set during the same delivery: it hears once, and
    // reads the settled value (never a half-updated sum).
    EXPECT_EQ(sums, (std::vector<int>{6}));
    EXPECT_EQ(store.read(sum), 6);
}

struct Boom : std::runtime_error {
    Boom() : std::runtime_error("boom") {}
};

// A derived cell whose first computation threw left an empty value that the next read dereferenced;
// a later throw escaped Store::set, left the old value in place and starved the watchers after it.
TEST(CellFaults, ThrowingDerivedCellHoldsItsErrorAndSetStaysSafe) {
    cells::StateProvider<int> input([] { return 0; });
    cells::Provider<int> checked([&](cells::Ref& ref) {
        const int v = ref.watch(input);
        if (v % 2 == 0)
            throw Boom();
        return v;
    });
    cells::Provider<int> downstream([&](cells::Ref& ref) { return ref.watch(checked) * 100; });
    cells::Store store;

    EXPECT_THROW(store.read(checked), Boom);
    ASSERT_NE(store.errorOf(checked), nullptr);
    EXPECT_EQ(store.errorOf(checked)->message, "boom");
    EXPECT_THROW(store.read(downstream), Boom); // the error reaches cells that watch it

    int checkedHeard = 0, inputHeard = 0;
    auto checkedSub = store.listen(checked, [&] { ++checkedHeard; });
    auto inputSub = store.listen(input, [&] { ++inputHeard; });
    EXPECT_NO_THROW(store.set(input, 3));
    EXPECT_EQ(store.read(checked), 3);
    EXPECT_EQ(store.errorOf(checked), nullptr);
    EXPECT_EQ(store.read(downstream), 300);

    EXPECT_NO_THROW(store.set(input, 4)); // throws again: kept in the cell, not thrown out of set
    EXPECT_THROW(store.read(checked), Boom);
    EXPECT_EQ(checkedHeard, 2);
    EXPECT_EQ(inputHeard, 2);
    EXPECT_NO_THROW(store.set(input, 5));
    EXPECT_EQ(store.read(downstream), 500);
}

// An asynchronous cell watching a failed derived cell turns into its error state.
TEST(CellFaults, AsynchronousCellWatchingAFailedCellHoldsTheError) {
    cells::Provider<int> failing([](cells::Ref&) -> int { throw Boom(); });
    cells::FutureProvider<int> loader(
        [&](cells::Ref ref) -> QCoro::Task<int> { co_return ref.watch(failing); });
    cells::Store store;
    auto sub = store.listen(loader, [] {});
    ASSERT_TRUE(store.read(loader).hasError());
    EXPECT_EQ(store.read(loader).error().message, "boom");
    EXPECT_THROW(store.read(loader).value(), Boom);
}

// A recomputed value equal to the previous one used to recompute everything downstream: changing the
// run mode with no project selected reloaded every page.
TEST(CellFaults, UnchangedRecomputedValueStopsPropagation) {
    cells::StateProvider<std::shared_ptr<const std::string>> project([] { return nullptr; });
    cells::StateProvider<std::string> runMode([] { return std::string("development"); });
    cells::Provider<std::shared_ptr<const std::string>> connection(
        [&](cells::Ref& ref) -> std::shared_ptr<const std::string> {
            const auto& p = ref.watch(project);
            const auto& mode = ref.watch(runMode);
            if (!p)
                return nullptr;
            return std::make_shared<const std::string>(*p + "/" + mode);
        });
    int fetches = 0;
    cells::FutureProvider<std::string> page([&](cells::Ref ref) -> QCoro::Task<std::string> {
        ++fetches;
        auto c = ref.watch(connection);
        co_return c ? *c : std::string("none");
    });
    int pageHeard = 0;
    cells::Store store;
    auto sub = store.listen(page, [&] { ++pageHeard; });
    ASSERT_EQ(fetches, 1);
    store.set(runMode, "staging");
    store.set(runMode, "production");
    EXPECT_EQ(fetches, 1);
    EXPECT_EQ(pageHeard, 0);

    store.set(project, std::make_shared<const std::string>("shop"));
    EXPECT_EQ(fetches, 2);
    EXPECT_EQ(store.read(page).value(), "shop/production");
}

// set() on an auto-dispose cell that nothing watched was never disposed, so a dialog's selection
// survived to its next opening; the same for a notifier reached through Store::notifier.
TEST(CellFaults, SetOnUnwatchedAutoDisposeCellIsDisposedNextTurn) {
    cells::StateProvider<int> selection([] { return -1; }, {.autoDispose = true});
    cells::Store store;
    store.set(selection, 3);
    EXPECT_EQ(store.read(selection), 3);
    spinEvents();
    EXPECT_FALSE(store.contains(selection));
    EXPECT_EQ(store.read(selection), -1);

    // Watched, it stays; once the dialog closes, it goes.
    auto* dialog = new QObject;
    store.watch(dialog, selection, [] {});
    store.set(selection, 4);
    spinEvents();
    EXPECT_EQ(store.read(selection), 4);
    delete dialog;
    spinEvents();
    EXPECT_FALSE(store.contains(selection));
}

class Tally : public cells::Notifier<int> {
public:
    explicit Tally(int start) : Notifier(start) {}
    void bump() { setState(state() + 1); }
};

TEST(CellFaults, NotifierOfUnwatchedAutoDisposeCellIsDisposedNextTurn) {
    int built = 0;
    cells::NotifierProvider<Tally> tally(
        [&](cells::Ref&) {
            ++built;
            return std::make_unique<Tally>(0);
        },
        {.autoDispose = true});
    cells::Store store;
    store.notifier(tally).bump();
    EXPECT_EQ(store.read(tally), 1);
    spinEvents();
    EXPECT_FALSE(store.contains(tally));
    EXPECT_EQ(store.read(tally), 0);
    EXPECT_EQ(built, 2);
}

// A subscription (or a watch owner, or a running computation) that outlived its store touched the
// destroyed store.
TEST(CellFaults, EverythingThatOutlivesTheStoreIsSafe) {
    cells::StateProvider<int> value([] { return 0; }, {.autoDispose = true});
    cells::Provider<int> derived([&](cells::Ref& ref) { return ref.watch(value) + 1; },
                                 {.autoDispose = true});
    bool lateComputationSawStoreGone = false;
    cells::FutureProvider<int> slow([&](cells::Ref ref) -> QCoro::Task<int> {
        co_await delay(10ms);
        try {
            (void)ref.read(value);
        } catch (const std::logic_error&) {
            lateComputationSawStoreGone = true;
        }
        co_return 1;
    });
    cells::Subscription subscription;
    auto owner = std::make_unique<QObject>();
    std::optional<QCoro::Task<int>> waiting;
    {
        cells::Store store;
        subscription = store.listen(derived, [] {});
        store.watch(owner.get(), value, [] {});
        auto slowSub = store.listen(slow, [] {});
        waiting.emplace(slow.future(store));
        store.set(value, 2);
    }
    EXPECT_TRUE(subscription.active());
    subscription.reset();
    owner.reset();
    EXPECT_TRUE(spinUntil([&] { return lateComputationSawStoreGone; }));
    // A future awaited across the store's end fails instead of hanging.
    EXPECT_THROW(waitOrThrow(std::move(*waiting)), std::logic_error);
}

// A notifier's factory could watch cells but was never rebuilt when they changed.
TEST(CellFaults, NotifierFactoryThatWatchesIsRebuilt) {
    cells::StateProvider<int> start([] { return 10; });
    int disposed = 0;
    cells::NotifierProvider<Tally> tally([&](cells::Ref& ref) {
        ref.onDispose([&] { ++disposed; });
        return std::make_unique<Tally>(ref.watch(start));
    });
    cells::Provider<int> doubled([&](cells::Ref& ref) { return ref.watch(tally) * 2; });
    cells::Store store;
    std::vector<int> heard;
    auto sub = store.listen(doubled, [&] { heard.push_back(store.read(doubled)); });
    store.notifier(tally).bump();
    EXPECT_EQ(store.read(tally), 11);
    store.set(start, 20);
    EXPECT_EQ(store.read(tally), 20);
    EXPECT_EQ(disposed, 1);
    store.notifier(tally).bump();
    EXPECT_EQ(heard, (std::vector<int>{22, 40, 42}));
}

// A notifier replaced while one of its own methods runs stays alive until that method returns.
class SelfResetting : public cells::Notifier<int> {
public:
    SelfResetting(cells::Store& store, const cells::StateProvider<int>& seed)
        : Notifier(0), m_store(store), m_seed(seed), m_marker(std::make_unique<int>(7)) {}
    int resetAndReport() {
        m_store.set(m_seed, m_store.read(m_seed) + 1); // rebuilds this notifier's cell
        setState(*m_marker);
        return *m_marker;
    }

private:
    cells::Store& m_store;
    const cells::StateProvider<int>& m_seed;
    std::unique_ptr<int> m_marker;
};

TEST(CellFaults, NotifierRebuiltDuringItsOwnMethodStaysAliveUntilItReturns) {
    cells::StateProvider<int> seed([] { return 0; });
    cells::NotifierProvider<SelfResetting> cell([&](cells::Ref& ref) {
        (void)ref.watch(seed);
        return std::make_unique<SelfResetting>(ref.store(), seed);
    });
    cells::Store store;
    auto sub = store.listen(cell, [] {});
    EXPECT_EQ(store.notifier(cell).resetAndReport(), 7);
    EXPECT_EQ(store.read(cell), 0); // the new notifier; the old one's publication went nowhere
    spinEvents();
}

// Every read copied the value: a large list was deep-copied per widget per notification.
struct Counted {
    static inline int copies = 0;
    std::vector<int> items;
    explicit Counted(std::vector<int> v) : items(std::move(v)) {}
    Counted(const Counted& other) : items(other.items) { ++copies; }
    Counted& operator=(const Counted& other) {
        items = other.items;
        ++copies;
        return *this;
    }
    Counted(Counted&&) noexcept = default;
    Counted& operator=(Counted&&) noexcept = default;
    bool operator==(const Counted&) const = default;
};

TEST(CellFaults, NotifyingFifteenWatchersCopiesNothing) {
    cells::StateProvider<Counted> sessions([] { return Counted(std::vector<int>(1000, 1)); });
    cells::Provider<size_t> count([&](cells::Ref& ref) { return ref.watch(sessions).items.size(); });
    cells::FutureProvider<Counted> health([&](cells::Ref ref) -> QCoro::Task<Counted> {
        const size_t n = ref.watch(sessions).items.size();
        co_await delay(1ms);
        co_return Counted(std::vector<int>(n, 2));
    });
    cells::Store store;
    std::array<QObject, 15> widgets;
    long total = 0;
    for (auto& widget : widgets) {
        store.watch(&widget, sessions,
                    [&] { total += static_cast<long>(store.read(sessions).items.size()); });
        store.watch(&widget, count, [&] { total += static_cast<long>(store.read(count)); });
        store.watch(&widget, health, [&] {
            if (const Counted* data = store.read(health).valueOrNull())
                total += static_cast<long>(data->items.size());
        });
    }
    ASSERT_TRUE(spinUntil([&] { return store.read(health).hasData(); }));
    total = 0;
    Counted::copies = 0;
    store.set(sessions, Counted(std::vector<int>(2000, 1)));
    ASSERT_TRUE(spinUntil([&] { return store.read(health).hasData(); }));
    EXPECT_EQ(Counted::copies, 0);
    // 15 x (2000 sessions + count 2000 + previous health 1000 while loading + new health 2000).
    EXPECT_EQ(total, 15L * (2000 + 2000 + 1000 + 2000));
}

// There was no cycle detection: a loop of cells hung or crashed.
TEST(CellFaults, DependencyCycleIsAClearError) {
    cells::StateProvider<bool> closeLoop([] { return false; }, {.name = "closeLoop"});
    std::unique_ptr<cells::Provider<int>> b;
    cells::Provider<int> a([&](cells::Ref& ref) { return ref.watch(closeLoop) ? ref.watch(*b) + 1 : 0; },
                           {.name = "a"});
    b = std::make_unique<cells::Provider<int>>([&](cells::Ref& ref) { return ref.watch(a) + 1; },
                                               cells::Options{.name = "b"});
    cells::Store store;
    EXPECT_EQ(store.read(*b), 1);
    auto sub = store.listen(*b, [] {});
    EXPECT_NO_THROW(store.set(closeLoop, true));
    try {
        (void)store.read(a);
        FAIL() << "expected a cycle error";
    } catch (const cells::CycleError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("Dependency cycle"), std::string::npos) << message;
        EXPECT_TRUE(message.find("a -> b -> a") != std::string::npos ||
                    message.find("b -> a -> b") != std::string::npos)
            << message;
    }
    // Breaking the loop recovers.
    store.set(closeLoop, false);
    EXPECT_EQ(store.read(a), 0);
    EXPECT_EQ(store.read(*b), 1);
}

TEST(CellFaults, CycleFormedOnFirstComputationIsAClearError) {
    std::unique_ptr<cells::Provider<int>> second;
    cells::Provider<int> first([&](cells::Ref& ref) { return ref.watch(*second); }, {.name = "first"});
    second = std::make_unique<cells::Provider<int>>([&](cells::Ref& ref) { return ref.watch(first); },
                                                    cells::Options{.name = "second"});
    cells::FutureProvider<int> async([&](cells::Ref ref) -> QCoro::Task<int> { co_return ref.watch(first); });
    cells::Store store;
    EXPECT_THROW(store.read(first), cells::CycleError);
    auto sub = store.listen(async, [] {});
    ASSERT_TRUE(store.read(async).hasError());
    EXPECT_NE(store.read(async).error().message.indexOf(QStringLiteral("first -> second -> first")), -1)
        << store.read(async).error().message.toStdString();
}

// Providers were matched by address with an unchecked cast: a provider made where another one had
// lived picked up the other's cell.
TEST(CellFaults, ProviderAtAReusedAddressGetsItsOwnCell) {
    static_assert(sizeof(cells::Provider<int>) <= 256 && sizeof(cells::StateProvider<std::string>) <= 256);
    alignas(std::max_align_t) unsigned char storage[256];
    cells::Store store;
    auto* first = new (storage) cells::Provider<int>([](cells::Ref&) { return 42; });
    EXPECT_EQ(store.read(*first), 42);
    first->~Provider();
    auto* second = new (storage) cells::StateProvider<std::string>([] { return std::string("fresh"); });
    EXPECT_EQ(store.read(*second), "fresh");
    store.set(*second, "changed");
    EXPECT_EQ(store.read(*second), "changed");
    second->~StateProvider();
}

// A refreshing asynchronous cell keeps its previous data while it loads, so pages need not flash.
TEST(AsyncCellSemantics, RefreshKeepsPreviousDataWhileLoading) {
    cells::StateProvider<int> range([] { return 1; });
    cells::FutureProvider<int> data([&](cells::Ref ref) -> QCoro::Task<int> {
        const int r = ref.watch(range);
        co_await delay(2ms);
        if (r < 0)
            throw Boom();
        co_return r * 10;
    });
    cells::Store store;
    auto sub = store.listen(data, [] {});
    EXPECT_TRUE(store.read(data).isLoading());
    EXPECT_FALSE(store.read(data).isRefreshing());
    EXPECT_EQ(store.read(data).valueOrNull(), nullptr);
    EXPECT_EQ(waitOrThrow(data.future(store)), 10);

    store.set(range, 2);
    const auto& loading = store.read(data);
    EXPECT_TRUE(loading.isLoading());
    EXPECT_TRUE(loading.isRefreshing());
    EXPECT_FALSE(loading.hasData());
    ASSERT_NE(loading.previous(), nullptr);
    EXPECT_EQ(*loading.previous(), 10);
    EXPECT_EQ(*loading.valueOrNull(), 10);
    EXPECT_THROW((void)loading.value(), std::logic_error);
    EXPECT_EQ(waitOrThrow(data.future(store)), 20); // waits for the new data, not the previous

    store.refresh(data);
    EXPECT_TRUE(store.read(data).isRefreshing());
    EXPECT_EQ(waitOrThrow(data.future(store)), 20);

    store.set(range, -1);
    EXPECT_THROW(waitOrThrow(data.future(store)), Boom);
    EXPECT_EQ(store.read(data).valueOrNull(), nullptr);
    store.refresh(data); // after an error there is no previous data to show
    EXPECT_FALSE(store.read(data).isRefreshing());
    EXPECT_THROW(waitOrThrow(data.future(store)), Boom); // nothing left waiting when the test ends
}

// A value that views edit in place is shared by pointer between its cell and its editors.
struct Settings {
    int logLevel = 0;
    std::vector<std::string> overrides;
};

TEST(AsyncCellSemantics, SharedValueIsEditedInPlaceByItsEditors) {
    int loads = 0;
    cells::FutureProvider<std::shared_ptr<Settings>> settings(
        [&](cells::Ref) -> QCoro::Task<std::shared_ptr<Settings>> {
            co_await delay(1ms);
            auto loaded = std::make_shared<Settings>();
            loaded->logLevel = ++loads;
            co_return loaded;
        });
    cells::Store store;
    auto sub = store.listen(settings, [] {});
    std::shared_ptr<Settings> editing = waitOrThrow(settings.future(store));
    editing->logLevel = 5;
    editing->overrides.push_back("insights.getSessionLog");
    EXPECT_EQ(store.read(settings).value().get(), editing.get());
    EXPECT_EQ(store.read(settings).value()->logLevel, 5);
    EXPECT_EQ(store.read(settings).value()->overrides.size(), 1u);
    store.refresh(settings); // reloading replaces the object; the editor's copy is its own now
    EXPECT_EQ(waitOrThrow(settings.future(store))->logLevel, 2);
    EXPECT_EQ(editing->logLevel, 5);
}

// Dispose callbacks run for every computation: on recomputation, on disposal and with the store.
TEST(CellSemantics, DisposeCallbacksRunOncePerComputation) {
    cells::StateProvider<int> input([] { return 0; });
    CountingCell derived(input);
    {
        cells::Store store;
        {
            auto sub = store.listen(derived.provider, [] {});
            store.set(input, 1);
            store.set(input, 2);
            EXPECT_EQ(derived.computed, 3);
            EXPECT_EQ(derived.disposed, 2);
        }
        store.flushDisposals();
        EXPECT_EQ(derived.disposed, 3);
        auto again = store.listen(derived.provider, [] {});
    }
    EXPECT_EQ(derived.computed, 4);
    EXPECT_EQ(derived.disposed, 4);
}

// A settable cell's seed may read other cells once.
TEST(CellSemantics, SeedMayReadOtherCellsOnce) {
    cells::StateProvider<int> current([] { return 3; });
    cells::StateProvider<int> highlighted([&](cells::Ref& ref) { return ref.read(current); },
                                          {.autoDispose = true});
    cells::Store store;
    store.set(current, 5);
    EXPECT_EQ(store.read(highlighted), 5);
    store.set(current, 6); // read once: not followed
    EXPECT_EQ(store.read(highlighted), 5);
}

// A listener that throws is reported and does not keep the other watchers from hearing.
TEST(CellSemantics, ThrowingListenerDoesNotStarveTheOthers) {
    cells::StateProvider<int> value([] { return 0; });
    cells::Store store;
    int heard = 0;
    auto first = store.listen(value, [] { throw Boom(); });
    auto second = store.listen(value, [&] { ++heard; });
    EXPECT_NO_THROW(store.set(value, 1));
    EXPECT_EQ(heard, 1);
}

// A computation that set a cell replaced a value that a caller up the stack could still hold by
// reference. Each way of running code inside a computation is refused and names both cells.
TEST(CellFaults, SetDuringAComputationIsRefused) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    cells::StateProvider<int> target([] { return 1; }, {.name = "target"});
    struct Counter : cells::Notifier<int> {
        Counter() : Notifier(0) {}
    };
    struct Case {
        const char* what;
        std::function<void(cells::Store&)> run;
    };
    cells::Provider<int> derived(
        [&](cells::Ref& ref) {
            ref.store().set(target, 2);
            return 0;
        },
        {.name = "setter"});
    cells::StateProvider<int> seeded(
        [&](cells::Ref& ref) {
            ref.store().set(target, 2);
            return 0;
        },
        {.name = "setter"});
    cells::NotifierProvider<Counter> factory(
        [&](cells::Ref& ref) {
            ref.store().set(target, 2);
            return std::make_unique<Counter>();
        },
        {.name = "setter"});
    const std::vector<Case> cases = {
        {"derived computation", [&](cells::Store& store) { (void)store.errorOf(derived); }},
        {"seed", [&](cells::Store& store) { (void)store.errorOf(seeded); }},
        {"notifier factory", [&](cells::Store& store) { (void)store.errorOf(factory); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
#ifdef NDEBUG
        cells::Store store;
        c.run(store);
        EXPECT_EQ(store.read(target), 1) << "the value held up the stack stays in place";
#else
        EXPECT_DEATH(
            {
                cells::Store store;
                c.run(store);
            },
            "The cell target was set while setter computes");
#endif
    }
#ifdef NDEBUG
    cells::Store store;
    try {
        (void)store.read(derived);
        FAIL() << "expected the set to be refused";
    } catch (const cells::SetDuringComputationError& e) {
        EXPECT_NE(std::string(e.what()).find("target was set while setter computes"), std::string::npos) << e.what();
    }
#endif
}

// A read whose cell kept being made stale by the listeners it woke returned a possibly stale value
// after eight rounds without a word.
TEST(CellFaults, CellThatNeverSettlesIsAnErrorNamingItsInputs) {
    struct Counter : cells::Notifier<int> {
        Counter() : Notifier(0) {}
        void bump() { setState(state() + 1); }
    };
    cells::NotifierProvider<Counter> counter([](cells::Ref&) { return std::make_unique<Counter>(); },
                                             {.name = "counter"});
    // Each computation moves its own input on: the cell is out of date as soon as it is computed.
    cells::Provider<int> restless(
        [&](cells::Ref& ref) {
            const int seen = ref.watch(counter);
            ref.store().notifier(counter).bump();
            return seen;
        },
        {.name = "restless"});
    cells::StateProvider<int> calm([] { return 4; });
    cells::Provider<int> steady([&](cells::Ref& ref) { return ref.watch(calm) * 2; });
    cells::Store store;
    try {
        (void)store.read(restless);
        FAIL() << "expected the read to fail";
    } catch (const cells::UnsettledError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("The cell restless is still out of date after 8 rounds"), std::string::npos)
            << message;
        EXPECT_NE(message.find("its inputs keep changing: counter"), std::string::npos) << message;
    }
    EXPECT_EQ(store.read(steady), 8) << "other cells of the store are unaffected";
}

} // namespace
