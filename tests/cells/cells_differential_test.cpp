// Random graphs of settable, derived, asynchronous and notifier cells under random sets, refreshes,
// watches and reads, with listeners that read and set cells; after each few steps every cell is
// checked against a recomputation from scratch, and some sets are measured: a cell may recompute only
// when one of its inputs really changed. The seeds are fixed unless CELLS_DIFFERENTIAL_SEEDS names
// others ("7", "3,9" or "100-199"); a failure prints its seed so that the run can be replayed.

#include "cells/cells.h"
#include "cells_test_support.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr int kError = -1000;   // what an observer records for a cell in its error state
constexpr int kLoading = -2000; // ... and for an asynchronous cell that is loading

enum class Kind { settable, derived, async, notifier };

struct CellShape {
    Kind kind = Kind::settable;
    int a = 0, b = 0, c = 0; // the cells it reads: a, then b when a is even, else c
    int mul = 1;
    bool autoDispose = false;
    bool delayed = false; // asynchronous: completes on a later turn of the event loop
};

struct Failure : std::runtime_error {
    Failure() : std::runtime_error("unlucky value") {}
};

// A notifier cell's object: built from its inputs; touch() publishes the same value again, which
// tells its watchers even though nothing changed.
class CellNotifier : public cells::Notifier<int> {
public:
    explicit CellNotifier(int value) : Notifier(value) {}
    void touch() { setState(state()); }
};

// The formula of every computed cell; nullopt is an error.
std::optional<int> combine(int x, int y, int mul) {
    const int raw = ((x * mul + y) % 23 + 23) % 23;
    if (raw == 11)
        return std::nullopt;
    return raw / 3; // many inputs give the same value: propagation often stops early
}

QCoro::Task<int> finish(int value, bool delayed, int* inFlight) {
    struct Done {
        int* count;
        ~Done() { --*count; }
    } done{inFlight};
    if (delayed)
        co_await cells_test::delay(0ms);
    co_return value;
}

QCoro::Task<int> failWith(std::exception_ptr error) {
    std::rethrow_exception(error);
    co_return 0;
}

class RandomGraph {
public:
    explicit RandomGraph(unsigned seed) : m_rng(seed), m_watchesOutliveStore(seed % 2 == 1) {
        const int count = 18;
        m_names.reserve(count); // the options point into these names
        for (int i = 0; i < count; ++i) {
            CellShape shape;
            const int roll = pick(100);
            shape.kind = i < 3 || roll < 25 ? Kind::settable
                         : roll < 65        ? Kind::derived
                         : roll < 85        ? Kind::async
                                            : Kind::notifier;
            if (shape.kind != Kind::settable) {
                shape.a = pick(i);
                shape.b = pick(i);
                shape.c = pick(i);
                shape.mul = 1 + pick(5);
                shape.autoDispose = pick(100) < 30;
                shape.delayed = shape.kind == Kind::async && pick(2) == 0;
            }
            m_shapes.push_back(shape);
        }
        m_values.resize(count);
        m_settable.resize(count);
        m_derived.resize(count);
        m_async.resize(count);
        m_notifier.resize(count);
        m_computations.resize(count);
        m_changes.resize(count);
        m_lastComputed.resize(count);
        for (int i = 0; i < count; ++i) {
            const CellShape& shape = m_shapes[i];
            const std::string name = "cell" + std::to_string(i);
            m_names.push_back(name);
            const cells::Options options{.autoDispose = shape.autoDispose, .name = m_names.back().c_str()};
            switch (shape.kind) {
            case Kind::settable: {
                const int initial = pick(20);
                m_values[i] = initial;
                m_settable[i] =
                    std::make_unique<cells::StateProvider<int>>([initial] { return initial; }, options);
                break;
            }
            case Kind::derived:
                m_derived[i] = std::make_unique<cells::Provider<int>>(
                    [this, i](cells::Ref& ref) {
                        ++m_started;
                        ref.onDispose([this] { ++m_ended; });
                        return computeCounted(ref, i);
                    },
                    options);
                break;
            case Kind::notifier:
                m_notifier[i] = std::make_unique<cells::NotifierProvider<CellNotifier>>(
                    [this, i](cells::Ref& ref) {
                        ++m_started;
                        ref.onDispose([this] { ++m_ended; });
                        return std::make_unique<CellNotifier>(computeCounted(ref, i));
                    },
                    options);
                break;
            case Kind::async:
                m_async[i] = std::make_unique<cells::FutureProvider<int>>(
                    [this, i](cells::Ref ref) -> QCoro::Task<int> {
                        ++m_started;
                        ++m_computations[i];
                        ref.onDispose([this] { ++m_ended; });
                        ++m_inFlight;
                        try {
                            return finish(compute(ref, i), m_shapes[i].delayed, &m_inFlight);
                        } catch (...) {
                            --m_inFlight;
                            return failWith(std::current_exception());
                        }
                    },
                    options);
                break;
            }
        }
    }

    void run(int steps) {
        {
            cells::Store store;
            m_store = &store;
            for (int step = 0; step < steps && !::testing::Test::HasFailure(); ++step) {
                SCOPED_TRACE("step " + std::to_string(step));
                doRandomStep();
                if (step % 5 == 4)
                    checkAgainstScratch();
            }
            checkAgainstScratch();
            if (!m_watchesOutliveStore)
                m_watches.clear();
            m_store = nullptr;
        }
        m_watches.clear();
        // Let computations still in flight end before the graph goes.
        cells_test::spinUntil([&] { return m_inFlight == 0; });
        EXPECT_EQ(m_inFlight, 0);
        EXPECT_EQ(m_started, m_ended) << "every computation's dispose callbacks run exactly once";
    }

private:
    struct Watch {
        int cell = 0;
        int behaviour = 0; // 0: record, 1: also read another cell, 2: also set a settable cell
        int target = 0;
        int lastSeen = 0;
        int calls = 0;
        cells::Subscription subscription;
    };

    int pick(int bound) { return bound <= 0 ? 0 : std::uniform_int_distribution<int>(0, bound - 1)(m_rng); }

    int readDependency(cells::Ref& ref, int d) {
        switch (m_shapes[d].kind) {
        case Kind::settable:
            return ref.watch(*m_settable[d]);
        case Kind::derived:
            return ref.watch(*m_derived[d]);
        case Kind::notifier:
            return ref.watch(*m_notifier[d]);
        case Kind::async: {
            const auto& value = ref.watch(*m_async[d]);
            if (value.hasError())
                value.error().rethrow();
            return value.hasData() ? value.value() : kLoading;
        }
        }
        return 0;
    }

    int compute(cells::Ref& ref, int i) {
        const CellShape& shape = m_shapes[i];
        const int x = readDependency(ref, shape.a);
        const int y = readDependency(ref, x % 2 == 0 ? shape.b : shape.c);
        auto result = combine(x, y, shape.mul);
        if (!result)
            throw Failure();
        return *result;
    }

    // A derived or notifier computation, counted; `changes` counts the results that are news to the
    // cell's watchers (another value, or an error: each failure is news).
    int computeCounted(cells::Ref& ref, int i) {
        ++m_computations[i];
        int result = kError;
        try {
            result = compute(ref, i);
        } catch (...) {
            ++m_changes[i];
            m_lastComputed[i] = kError;
            throw;
        }
        if (!m_lastComputed[i] || *m_lastComputed[i] != result)
            ++m_changes[i];
        m_lastComputed[i] = result;
        return result;
    }

    // What a watcher sees of a cell right now.
    int observe(int i) {
        cells::Store& store = *m_store;
        switch (m_shapes[i].kind) {
        case Kind::settable:
            return store.read(*m_settable[i]);
        case Kind::derived:
            try {
                return store.read(*m_derived[i]);
            } catch (const Failure&) {
                return kError;
            }
        case Kind::notifier:
            try {
                return store.read(*m_notifier[i]);
            } catch (const Failure&) {
                return kError;
            }
        case Kind::async: {
            const auto& value = store.read(*m_async[i]);
            return value.hasData() ? value.value() : value.hasError() ? kError : kLoading;
        }
        }
        return 0;
    }

    // The value of every cell computed from scratch from the settable values.
    std::optional<int> expected(int i, std::vector<std::optional<std::optional<int>>>& memo) {
        if (memo[i])
            return *memo[i];
        const CellShape& shape = m_shapes[i];
        std::optional<int> result;
        if (shape.kind == Kind::settable) {
            result = m_values[i];
        } else if (auto x = expected(shape.a, memo)) {
            if (auto y = expected(*x % 2 == 0 ? shape.b : shape.c, memo))
                result = combine(*x, *y, shape.mul);
        }
        memo[i] = result;
        return result;
    }

    int randomSettable() {
        for (;;) {
            const int i = pick(static_cast<int>(m_shapes.size()));
            if (m_shapes[i].kind == Kind::settable)
                return i;
        }
    }

    int randomComputed() {
        for (;;) {
            const int i = pick(static_cast<int>(m_shapes.size()));
            if (m_shapes[i].kind != Kind::settable)
                return i;
        }
    }

    void setCell(int i, int value) {
        m_values[i] = value;
        m_store->set(*m_settable[i], value);
    }

    void addWatch() {
        auto watch = std::make_unique<Watch>();
        Watch* w = watch.get();
        w->cell = pick(static_cast<int>(m_shapes.size()));
        w->behaviour = pick(3);
        w->target = w->behaviour == 2 ? randomSettable() : pick(static_cast<int>(m_shapes.size()));
        auto onChange = [this, w] {
            ++w->calls;
            w->lastSeen = observe(w->cell);
            if (w->behaviour == 1)
                (void)observe(w->target);
            if (w->behaviour == 2 && m_budget > 0) {
                --m_budget;
                setCell(w->target, (w->lastSeen + 3 + 20 * 100) % 20);
            }
        };
        w->subscription = listenTo(w->cell, onChange);
        w->lastSeen = observe(w->cell);
        m_watches.push_back(std::move(watch));
    }

    cells::Subscription listenTo(int i, std::function<void()> onChange) {
        switch (m_shapes[i].kind) {
        case Kind::settable:
            return m_store->listen(*m_settable[i], std::move(onChange));
        case Kind::derived:
            return m_store->listen(*m_derived[i], std::move(onChange));
        case Kind::async:
            return m_store->listen(*m_async[i], std::move(onChange));
        case Kind::notifier:
            return m_store->listen(*m_notifier[i], std::move(onChange));
        }
        return {};
    }

    void refresh(int i) {
        if (m_shapes[i].kind == Kind::derived)
            m_store->refresh(*m_derived[i]);
        else if (m_shapes[i].kind == Kind::notifier)
            m_store->refresh(*m_notifier[i]);
        else
            m_store->refresh(*m_async[i]);
    }

    bool contains(int i) const {
        switch (m_shapes[i].kind) {
        case Kind::settable:
            return m_store->contains(*m_settable[i]);
        case Kind::derived:
            return m_store->contains(*m_derived[i]);
        case Kind::async:
            return m_store->contains(*m_async[i]);
        case Kind::notifier:
            return m_store->contains(*m_notifier[i]);
        }
        return false;
    }

    // Publishes a notifier's value again (a notifier in its error state has no object to ask).
    void touchNotifier() {
        std::vector<int> notifiers;
        for (int i = 0; i < static_cast<int>(m_shapes.size()); ++i)
            if (m_shapes[i].kind == Kind::notifier)
                notifiers.push_back(i);
        if (notifiers.empty())
            return;
        try {
            m_store->notifier(*m_notifier[notifiers[pick(static_cast<int>(notifiers.size()))]]).touch();
        } catch (const Failure&) {
        }
    }

    // Watches and reads every cell (downstream first) until nothing loads or runs: every cell is live
    // and up to date while `keep` holds the watches.
    bool settle(std::vector<cells::Subscription>& keep) {
        const int count = static_cast<int>(m_shapes.size());
        for (int i = count - 1; i >= 0; --i)
            keep.push_back(listenTo(i, [] {}));
        for (int round = 0; round < 400; ++round) {
            bool settled = m_inFlight == 0;
            for (int i = count - 1; i >= 0; --i)
                if (observe(i) == kLoading)
                    settled = false;
            if (settled)
                return true;
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
        return false;
    }

    // A set with every cell up to date and listeners that set nothing: a cell that was live before
    // may recompute only if one of its inputs changed: a settable cell got another value, a derived
    // or notifier input computed news, or an asynchronous or notifier input recomputed (a finished
    // computation always tells). Setting a cell to the value it holds recomputes nothing at all.
    void measuredSet() {
        std::vector<cells::Subscription> keep;
        ASSERT_TRUE(settle(keep));
        const int count = static_cast<int>(m_shapes.size());
        std::vector<bool> live(count);
        for (int i = 0; i < count; ++i)
            live[i] = contains(i);
        const auto computationsBefore = m_computations;
        const auto changesBefore = m_changes;
        const auto valuesBefore = m_values;
        const int target = randomSettable();
        const bool same = pick(3) == 0;
        m_budget = 0;
        setCell(target, same ? m_values[target] : pick(20));
        for (int i = 0; i < count; ++i) {
            const CellShape& shape = m_shapes[i];
            if (shape.kind == Kind::settable || !live[i] || m_computations[i] == computationsBefore[i])
                continue;
            bool inputChanged = false;
            for (int d : {shape.a, shape.b, shape.c}) {
                switch (m_shapes[d].kind) {
                case Kind::settable:
                    inputChanged |= m_values[d] != valuesBefore[d];
                    break;
                case Kind::derived:
                    inputChanged |= m_changes[d] != changesBefore[d];
                    break;
                case Kind::async:
                case Kind::notifier:
                    inputChanged |= m_computations[d] != computationsBefore[d];
                    break;
                }
            }
            EXPECT_TRUE(inputChanged) << "cell" << i << " recomputed after cell" << target << " was set to "
                                      << m_values[target] << " (was " << valuesBefore[target]
                                      << ") although none of its inputs changed";
        }
        if (same) {
            EXPECT_EQ(m_computations, computationsBefore)
                << "setting cell" << target << " to the value it holds recomputed a cell";
        }
    }

    void doRandomStep() {
        const int roll = pick(100);
        if (roll < 45) {
            const int budget = pick(2) == 0 ? 0 : pick(4);
            m_budget = budget;
            for (auto& w : m_watches)
                w->calls = 0;
            setCell(randomSettable(), pick(20));
            if (budget == 0) {
                for (auto& w : m_watches) {
                    EXPECT_LE(w->calls, 1) << "a watcher of cell" << w->cell << " heard one change twice";
                }
            }
        } else if (roll < 60) {
            addWatch();
        } else if (roll < 70) {
            if (!m_watches.empty())
                m_watches.erase(m_watches.begin() + pick(static_cast<int>(m_watches.size())));
        } else if (roll < 78) {
            m_budget = pick(3);
            refresh(randomComputed());
        } else if (roll < 88) {
            (void)observe(pick(static_cast<int>(m_shapes.size())));
        } else if (roll < 93) {
            m_budget = pick(3);
            for (int i = 0; i < 3; ++i)
                QCoreApplication::processEvents(QEventLoop::AllEvents);
        } else if (roll < 95) {
            m_budget = pick(3);
            touchNotifier();
        } else if (roll < 97) {
            m_store->flushDisposals();
        } else {
            measuredSet();
        }
        m_budget = 0;
    }

    int expectedObservation(int i, std::vector<std::optional<std::optional<int>>>& memo) {
        const auto want = expected(i, memo);
        return want ? *want : kError;
    }

    // Whether computing the cell from scratch reads an asynchronous cell.
    bool readsAsync(int i, std::vector<std::optional<std::optional<int>>>& memo) {
        const CellShape& shape = m_shapes[i];
        if (shape.kind != Kind::derived && shape.kind != Kind::notifier)
            return shape.kind == Kind::async;
        if (readsAsync(shape.a, memo))
            return true;
        const auto x = expected(shape.a, memo);
        return x && readsAsync(*x % 2 == 0 ? shape.b : shape.c, memo);
    }

    void checkAgainstScratch() {
        std::vector<std::optional<std::optional<int>>> memo(m_shapes.size());
        // Without reading anything (a read would bring cells up to date by itself): once the running
        // computations ended, every watcher has been told its cell's current value.
        for (int round = 0; round < 400 && m_inFlight > 0; ++round)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        ASSERT_EQ(m_inFlight, 0);
        for (auto& w : m_watches) {
            EXPECT_EQ(w->lastSeen, expectedObservation(w->cell, memo))
                << "the watcher of cell" << w->cell << " missed a change";
        }

        // Then every cell is read, downstream ones first so that each read has to pull its inputs up
        // to date. Reading may start computations (cells that were dropped or left stale): wait until
        // none runs. Meanwhile every cell is watched, or an auto-dispose asynchronous cell read once
        // would be dropped before its data arrived.
        const int count = static_cast<int>(m_shapes.size());
        std::vector<int> observed(m_shapes.size());
        for (int i = count - 1; i >= 0; --i)
            observed[i] = observe(i);
        std::vector<cells::Subscription> keep;
        for (int i = count - 1; i >= 0; --i)
            keep.push_back(listenTo(i, [] {}));
        bool settled = false;
        for (int round = 0; round < 400 && !settled; ++round) {
            settled = m_inFlight == 0;
            for (int i = count - 1; i >= 0; --i)
                if (observe(i) == kLoading)
                    settled = false;
            if (!settled)
                QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
        ASSERT_TRUE(settled);
        for (int i = count - 1; i >= 0; --i) {
            // A dropped or stale asynchronous cell starts loading when read: only cells that do not
            // read one must be right at once.
            if (!readsAsync(i, memo)) {
                EXPECT_EQ(observed[i], expectedObservation(i, memo)) << "cell" << i << " read first";
            }
            EXPECT_EQ(observe(i), expectedObservation(i, memo)) << "cell" << i;
        }
        for (auto& w : m_watches) {
            EXPECT_EQ(w->lastSeen, observe(w->cell))
                << "the watcher of cell" << w->cell << " missed a change";
        }
    }

    std::mt19937 m_rng;
    bool m_watchesOutliveStore;
    std::vector<CellShape> m_shapes;
    std::vector<std::string> m_names;
    std::vector<int> m_values; // the model's settable values
    std::vector<std::unique_ptr<cells::StateProvider<int>>> m_settable;
    std::vector<std::unique_ptr<cells::Provider<int>>> m_derived;
    std::vector<std::unique_ptr<cells::FutureProvider<int>>> m_async;
    std::vector<std::unique_ptr<cells::NotifierProvider<CellNotifier>>> m_notifier;
    std::vector<int> m_computations;               // computations started, per cell
    std::vector<int> m_changes;                    // derived and notifier results that were news
    std::vector<std::optional<int>> m_lastComputed; // the latest such result (kError for an error)
    std::vector<std::unique_ptr<Watch>> m_watches;
    cells::Store* m_store = nullptr;
    int m_budget = 0;
    int m_inFlight = 0;
    int m_started = 0;
    int m_ended = 0;
};

// The seeds to run: CELLS_DIFFERENTIAL_SEEDS ("7", "3,9", "100-199"), or 1 to 24.
std::vector<unsigned> seedsToRun() {
    const char* text = std::getenv("CELLS_DIFFERENTIAL_SEEDS");
    std::vector<unsigned> seeds;
    if (!text || !*text) {
        for (unsigned seed = 1; seed <= 24; ++seed)
            seeds.push_back(seed);
        return seeds;
    }
    for (const QString& part : QString::fromUtf8(text).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList range = part.trimmed().split(QLatin1Char('-'));
        bool firstOk = false;
        bool lastOk = range.size() == 1;
        const unsigned first = range[0].toUInt(&firstOk);
        const unsigned last = range.size() == 2 ? range[1].toUInt(&lastOk) : first;
        if (!firstOk || !lastOk || range.size() > 2 || last < first) {
            ADD_FAILURE() << "CELLS_DIFFERENTIAL_SEEDS: \"" << part.toStdString()
                          << "\" is not a seed or a range of seeds such as 100-199";
            return {};
        }
        for (unsigned seed = first; seed <= last; ++seed)
            seeds.push_back(seed);
    }
    return seeds;
}

TEST(CellsDifferential, RandomGraphsAgreeWithRecomputationFromScratch) {
    for (unsigned seed : seedsToRun()) {
        {
            SCOPED_TRACE("seed " + std::to_string(seed));
            RandomGraph graph(seed);
            graph.run(150);
        }
        if (HasFailure()) {
            std::cerr << "The cells differential test failed with seed " << seed
                      << "; replay it with CELLS_DIFFERENTIAL_SEEDS=" << seed << "\n";
            break;
        }
    }
}

} // namespace
