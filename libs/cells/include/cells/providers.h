/*
 * Turns provider objects into live cells of four kinds. A provider keeps only the function that
 * makes a value; its nodeIn goes through obtain with a factory that copies that function into a
 * new node. A node's start gives it its first value or error, and all but settable nodes compute
 * again through recompute, which calls beginComputation, runs the user's function under a
 * Computation object and publishes the outcome to watchers. Store::set and Store::notifier are
 * defined at the end because they need the complete provider types.
 */
#pragma once

// The kinds of cell: settable, derived, asynchronous and notifier.

#include "cells/async_value.h"
#include "cells/store.h"

#include <QMetaObject>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace cells {

// ---------------------------------------------------------------------------------------------
// Settable cell. The seed function may read other cells once through its Ref (it never watches).

template <class T> class StateProvider : public detail::ProviderBase {
public:
    using Value = T;
    // Wraps a seed that takes no Ref, so that the node deals with one function type only.
    explicit StateProvider(std::function<T()> initial, Options options = {})
        : ProviderBase(options), m_initial([initial = std::move(initial)](Ref&) { return initial(); }) {}
    explicit StateProvider(std::function<T(Ref&)> initial, Options options = {})
        : ProviderBase(options), m_initial(std::move(initial)) {}

    class StateNode : public detail::ValueNode<T> {
    public:
        StateNode(std::shared_ptr<detail::StoreHandle> handle, uint64_t id, Options options,
                  std::function<T(Ref&)> initial)
            : detail::ValueNode<T>(std::move(handle), id, options, "settable"),
              m_initial(std::move(initial)) {}
        // Runs the seed function unless the node already holds a value. A seed that throws leaves
        // the value empty and its error recorded, so the node exists either way.
        void start() {
            if (this->m_value)
                return; // created by a set
            Ref ref = this->beginComputation(false);
            typename detail::Node::Computation computation(*this);
            try {
                this->m_value.emplace(m_initial(ref));
            } catch (...) {
                this->m_error = CaughtError::fromCurrentException();
            }
        }
        // Fills a node that is still being made, before start runs; nobody can be watching it yet,
        // so nothing is published.
        void seed(T value) { this->m_value.emplace(std::move(value)); }

    private:
        std::function<T(Ref&)> m_initial;
    };

    std::shared_ptr<StateNode> nodeIn(Store& store, bool* created = nullptr) const {
        return this->template obtain<StateNode>(
            store,
            [this](auto handle, uint64_t id, Options options) {
                return std::make_shared<StateNode>(std::move(handle), id, options, m_initial);
            },
            created);
    }

    // The node, created holding `value` (without running the seed) if it did not exist.
    std::shared_ptr<StateNode> nodeWith(Store& store, T& value, bool* created) const {
        *created = false;
        // For an existing node, value is not moved from and created stays false, which tells
        // Store::set that it still has to put the value.
        if (store.findNode(id()))
            return nodeIn(store);
        return this->template obtain<StateNode>(
            store,
            [this, &value](auto handle, uint64_t id, Options options) {
                auto node = std::make_shared<StateNode>(std::move(handle), id, options, m_initial);
                // The only place where value is moved from; the caller may use it afterwards only
                // if created came back false.
                node->seed(std::move(value));
                return node;
            },
            created);
    }

private:
    std::function<T(Ref&)> m_initial;
};

// ---------------------------------------------------------------------------------------------
// Derived cell.

template <class T> class Provider : public detail::ProviderBase {
public:
    using Value = T;
    explicit Provider(std::function<T(Ref&)> compute, Options options = {})
        : ProviderBase(options), m_compute(std::move(compute)) {}

    // Keeps a computed value or the error of its computation; the first computation and later ones
    // take the same path.
    class DerivedNode : public detail::ValueNode<T> {
    public:
        DerivedNode(std::shared_ptr<detail::StoreHandle> handle, uint64_t id, Options options,
                    std::function<T(Ref&)> compute)
            : detail::ValueNode<T>(std::move(handle), id, options, "derived"), m_compute(std::move(compute)) {
        }
        void start() { recompute(); }
        void recompute() override {
            // Catches a compute function that refreshes its own cell, which would otherwise start
            // a second computation inside the first.
            if (this->m_computing)
                throw CycleError("Dependency cycle: " + this->name() + " is refreshed while it computes");
            Ref ref = this->beginComputation();
            // The outcome is collected in locals, so the old value stays in place while the
            // function runs and a throw halfway cannot damage it.
            std::optional<T> next;
            std::optional<CaughtError> failure;
            {
                // The inner block destroys the Computation object before fail or put publishes the
                // outcome.
                typename detail::Node::Computation computation(*this);
                try {
                    next.emplace(m_compute(ref));
                } catch (...) {
                    failure = CaughtError::fromCurrentException();
                }
            }
            if (failure)
                this->fail(std::move(*failure));
            else
                this->put(std::move(*next));
        }

    private:
        std::function<T(Ref&)> m_compute;
    };

    std::shared_ptr<DerivedNode> nodeIn(Store& store, bool* created = nullptr) const {
        return this->template obtain<DerivedNode>(
            store,
            [this](auto handle, uint64_t id, Options options) {
                return std::make_shared<DerivedNode>(std::move(handle), id, options, m_compute);
            },
            created);
    }

private:
    std::function<T(Ref&)> m_compute;
};

// ---------------------------------------------------------------------------------------------
// Asynchronous derived cell. A newer computation supersedes an older one: the older result is
// discarded when it arrives. While a computation runs, the previous data stays available.

template <class T> class FutureProvider : public detail::ProviderBase {
public:
    using Value = AsyncValue<T>;
    using Compute = std::function<QCoro::Task<T>(Ref)>;
    explicit FutureProvider(Compute compute, Options options = {})
        : ProviderBase(options), m_compute(std::move(compute)) {}

    // Holds an AsyncValue at all times after start, since a failed computation is stored as an
    // error value inside it instead of as an error of the node.
    class AsyncNode : public detail::ValueNode<AsyncValue<T>> {
    public:
        AsyncNode(std::shared_ptr<detail::StoreHandle> handle, uint64_t id, Options options, Compute compute)
            : detail::ValueNode<AsyncValue<T>>(std::move(handle), id, options, "asynchronous"),
              m_compute(std::move(compute)) {}
        void start() {
            // Puts the cell in the loading state first, because recompute dereferences the value.
            // As it is already loading, the first recompute does not announce a change.
            this->m_value.emplace();
            recompute();
        }
        void recompute() override {
            if (this->m_computing)
                throw CycleError("Dependency cycle: " + this->name() + " is refreshed while it computes");
            Ref ref = this->beginComputation();
            // Loading again; the data so far stays available as the previous data.
            if (!this->m_value->isLoading()) {
                // Done only when leaving data or an error. With data 5, the first recompute
                // publishes loading with previous 5; a second one before the result arrives leaves
                // that value untouched and tells nobody.
                this->m_value = AsyncValue<T>::refreshing(std::move(*this->m_value));
                this->valueChanged();
            }
            // Covers only the part of the computation that runs before its first suspension; the
            // rest runs on later turns, after this object is gone.
            typename detail::Node::Computation computation(*this);
            // The coroutine starts at once and takes its arguments by value. Its own copy of the
            // compute function keeps the captures of a lambda alive across suspensions even if the
            // node is dropped, and the weak pointer lets the node be dropped meanwhile.
            drive(this->weak_from_this(), this->m_alive, m_compute, std::move(ref));
        }

    private:
        // Runs one computation; its result lands only if no newer computation started meanwhile.
        static QCoro::Task<void> drive(std::weak_ptr<detail::Node> weak, std::shared_ptr<bool> alive,
                                       Compute compute, Ref ref) {
            AsyncValue<T> result;
            try {
                // Whether compute throws at once or its task fails later, the exception ends up in
                // the result; nobody awaits drive, so it would otherwise be lost.
                result = AsyncValue<T>::data(co_await compute(std::move(ref)));
            } catch (...) {
                result = AsyncValue<T>::error(CaughtError::fromCurrentException());
            }
            // A superseded computation stops here: if an older one finishes after a newer one, its
            // flag is already false and its result is discarded. The lock below covers a node that
            // no longer exists.
            if (!*alive)
                co_return;
            if (auto node = weak.lock())
                static_cast<AsyncNode&>(*node).put(std::move(result), true);
        }

        Compute m_compute;
    };

    std::shared_ptr<AsyncNode> nodeIn(Store& store, bool* created = nullptr) const {
        return this->template obtain<AsyncNode>(
            store,
            [this](auto handle, uint64_t id, Options options) {
                return std::make_shared<AsyncNode>(std::move(handle), id, options, m_compute);
            },
            created);
    }

    // Waits until the cell holds data or an error and returns the data (or throws the error).
    // Throws std::logic_error if the store is destroyed meanwhile.
    QCoro::Task<T> future(Store& store) const {
        // The handle, not the store reference, is used after each wait, because the store may be
        // destroyed while this coroutine is suspended.
        auto handle = store.handle();
        for (;;) {
            if (!handle->store)
                throw std::logic_error("The cell store was destroyed while waiting for a cell");
            std::shared_ptr<detail::Node> node;
            {
                // Read anew in each round, and the reference ends with this block: it is valid
                // only until the cell's next change, so it must not be held across the co_await.
                // Finished data is copied out by co_return.
                const AsyncValue<T>& current = handle->store->read(*this);
                if (current.hasData())
                    co_return current.value();
                if (current.hasError())
                    current.error().rethrow();
                node = nodeIn(*handle->store);
            }
            // No turn of the event loop passes between the read above and the listener being
            // added, so a change in between cannot be missed. The loop is needed because a change
            // may only be another loading state.
            co_await nextChange(std::move(node));
        }
    }

private:
    // Resolves (on a later turn of the event loop) after the cell's next change or its removal.
    static QCoro::Task<void> nextChange(std::shared_ptr<detail::Node> node) {
        detail::ChangeSignal signal;
        auto wake = [&signal] {
            // Queued, so that the waiting coroutine resumes on a later turn and not in the middle
            // of the store's notifications. Qt drops the queued call if the signal object is
            // destroyed first.
            QMetaObject::invokeMethod(
                &signal, [&signal] { emit signal.fired(); }, Qt::QueuedConnection);
        };
        Subscription subscription(node, node->addListener(wake, true));
        // Gives up this coroutine's own strong reference before the wait.
        node.reset();
        co_await qCoro(&signal, &detail::ChangeSignal::fired);
    }

    Compute m_compute;
};

// ---------------------------------------------------------------------------------------------
// Notifier cell: an object owns the value and replaces it through setState. A factory that watches
// cells is run again (a new notifier replaces the old one) when one of them changes.

template <class T> class Notifier {
public:
    using State = T;
    virtual ~Notifier() = default;
    // The reference is to the stored value, which the next setState overwrites; copy it to keep
    // the old one.
    const T& state() const { return m_state; }

protected:
    explicit Notifier(T initial) : m_state(std::move(initial)) {}
    // Publishes a new value; watchers are always told.
    void setState(T value) {
        // Stored before publishing, since watchers told of the change read state(). There is no
        // comparison with the old value, so setting an equal one is published too.
        m_state = std::move(value);
        // Empty until the node attaches it after the factory returns, and again once the notifier
        // is replaced; setState then only stores the value.
        if (m_publish)
            m_publish();
    }

private:
    // Lets the provider's node attach and detach m_publish, which notifiers themselves cannot
    // reach.
    template <class N> friend class NotifierProvider;
    T m_state;
    std::function<void()> m_publish;
};

template <class N> class NotifierProvider : public detail::ProviderBase {
public:
    using Value = typename N::State;
    using Factory = std::function<std::unique_ptr<N>(Ref&)>;
    explicit NotifierProvider(Factory create, Options options = {})
        : ProviderBase(options), m_create(std::move(create)) {}

    // Owns the current notifier and reads the value through it, so the value is not kept twice.
    // After a recompute it holds either a notifier or an error, never both.
    class NotifierNode : public detail::Node {
    public:
        NotifierNode(std::shared_ptr<detail::StoreHandle> handle, uint64_t id, Options options,
                     Factory create)
            : detail::Node(std::move(handle), id, options, "notifier"), m_create(std::move(create)) {}
        void start() { recompute(); }
        void recompute() override {
            if (m_computing)
                throw CycleError("Dependency cycle: " + name() + " is refreshed while it computes");
            Ref ref = beginComputation();
            std::unique_ptr<N> next;
            std::optional<CaughtError> failure;
            {
                Computation computation(*this);
                try {
                    next = m_create(ref);
                    // A null result is treated like a throwing factory, so that value() never
                    // meets a missing notifier without an error to rethrow.
                    if (!next)
                        throw std::logic_error("The factory of " + name() + " made no notifier");
                } catch (...) {
                    failure = CaughtError::fromCurrentException();
                }
            }
            // The old notifier may be running a method right now: it goes at the next turn.
            if (m_notifier) {
                // Detached first: the old object may still call setState until it is destroyed,
                // and that must not announce a change of the new value.
                m_notifier->m_publish = nullptr;
                if (Store* s = store())
                    s->retire(std::shared_ptr<N>(std::move(m_notifier)));
                m_notifier.reset();
            }
            // Notifier and error are both replaced before valueChanged, so that watchers reading
            // the cell see the new outcome. A failed factory leaves no notifier, even if an
            // earlier one worked.
            m_notifier = std::move(next);
            m_error = std::move(failure);
            // Attached only now, so setState calls made inside the factory shape the initial value
            // without announcing it.
            if (m_notifier)
                m_notifier->m_publish = [this] { valueChanged(); };
            valueChanged();
        }
        const Value& value() const { return notifier().state(); }
        // Rethrows the factory's error, and value() does the same because it goes through here.
        N& notifier() const {
            if (m_error)
                m_error->rethrow();
            return *m_notifier;
        }
        const CaughtError* error() const override { return m_error ? &*m_error : nullptr; }

    private:
        Factory m_create;
        std::unique_ptr<N> m_notifier;
        std::optional<CaughtError> m_error;
    };

    std::shared_ptr<NotifierNode> nodeIn(Store& store, bool* created = nullptr) const {
        return this->template obtain<NotifierNode>(
            store,
            [this](auto handle, uint64_t id, Options options) {
                return std::make_shared<NotifierNode>(std::move(handle), id, options, m_create);
            },
            created);
    }

private:
    Factory m_create;
};

// ---------------------------------------------------------------------------------------------

template <class T> void Store::set(const StateProvider<T>& provider, std::type_identity_t<T> value) {
    // Comes first, so a rejected set changes nothing. The value's type is not deduced from the
    // argument but taken from the provider, so an int can be passed for a cell of double.
    rejectSetDuringComputation(provider);
    Busy busy(*this);
    bool created = false;
    // Setting 7 on a cell that does not exist yet creates it holding 7, without running the seed,
    // and skips the put; on an existing cell, created is false and the put below replaces the
    // value.
    auto node = provider.nodeWith(*this, value, &created);
    // A set does not watch the cell, so an auto-dispose cell that nobody watches has to be
    // considered for removal here.
    scheduleDisposeCheck(node);
    if (!created)
        node->put(std::move(value));
}

template <class N> N& Store::notifier(const NotifierProvider<N>& provider) {
    // Brings the cell up to date first and throws if its factory failed. The reference is good
    // only until the factory runs again or the cell is dropped, so fetch the notifier anew instead
    // of storing it.
    return freshNode(provider)->notifier();
}

} // namespace cells
