#pragma once

// The live cells: a node per cell, the store that holds them, the Ref through which computations
// reach other cells and the subscriptions of listeners.

#include "cells/async_value.h"
#include "cells/errors.h"

#include <QObject>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace cells {

class Store;
class Ref;
template <class T> class StateProvider;
template <class N> class NotifierProvider;

struct Options {
    bool autoDispose = false;
    // Shown in error messages (dependency cycles); defaults to the kind of cell and a number.
    const char* name = nullptr;
};

namespace detail {

// Shared between a store and everything that may outlive it; `store` is null once it is gone.
struct StoreHandle {
    Store* store = nullptr;
};

// Emits `fired` when a cell changes; lets a coroutine wait for the next change.
class ChangeSignal : public QObject {
    Q_OBJECT
signals:
    void fired();
};

// One live cell inside a store.
class Node : public std::enable_shared_from_this<Node> {
public:
    Node(std::shared_ptr<StoreHandle> handle, uint64_t id, Options options, const char* kind);
    virtual ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // The store, or null once the store is gone or this cell was dropped from it.
    Store* store() const { return m_detached ? nullptr : m_handle->store; }
    const std::shared_ptr<StoreHandle>& handle() const { return m_handle; }
    uint64_t id() const { return m_id; }
    bool autoDispose() const { return m_options.autoDispose; }
    const std::string& name() const { return m_name; }
    uint64_t version() const { return m_version; }
    bool isStale() const { return m_stale; }

    // Brings the value up to date: recomputes if a watched cell's value really changed.
    void ensureFresh();
    // Recomputes from scratch (refresh of a derived, asynchronous or notifier cell).
    virtual void recompute() {}
    // The error held by a derived or notifier cell whose computation threw; null otherwise.
    virtual const CaughtError* error() const { return nullptr; }

    // `wakeOnDrop` listeners are also called once when the cell leaves its store.
    uint64_t addListener(std::function<void()> listener, bool wakeOnDrop = false);
    void removeListener(uint64_t id);
    bool isWatched() const { return !m_listeners.empty() || !m_dependents.empty(); }

    // The cells upstream whose value changed since this cell last computed, through stale cells.
    std::vector<std::string> changedInputs() const;

    // Records that the computation running in this cell watches `dependency`; throws CycleError
    // (without recording it) when that would close a loop.
    void addDependency(const std::shared_ptr<Node>& dependency);
    void addDisposeCallback(std::function<void()> callback);

    // Store internals.
    void markStale();
    void notifyListeners();
    void dispose();
    void detach();
    bool m_queued = false;
    bool m_disposeQueued = false;

    struct Computation;

protected:
    // Starts a computation: the previous one is superseded (its Ref stops being current, its
    // dispose callbacks run) and its dependencies are released.
    Ref beginComputation(bool tracks = true);
    // The value changed: bumps the version, marks everything downstream and queues listeners.
    void valueChanged();
    bool m_computing = false;
    std::shared_ptr<bool> m_alive;

private:
    struct Dependency {
        std::shared_ptr<Node> node;
        uint64_t version;
    };
    struct Listener {
        std::shared_ptr<std::function<void()>> call;
        uint64_t seen;
        bool wakeOnDrop;
    };
    void releaseDependencies();
    void runDisposeCallbacks();
    bool reaches(const Node* target, std::vector<const Node*>& path) const;

    std::shared_ptr<StoreHandle> m_handle;
    uint64_t m_id;
    Options m_options;
    std::string m_name;
    bool m_detached = false;
    bool m_stale = false;
    bool m_refreshing = false;
    uint64_t m_version = 1;
    std::vector<Dependency> m_dependencies;
    std::map<uint64_t, Node*> m_dependents;
    std::map<uint64_t, Listener> m_listeners;
    uint64_t m_nextListener = 1;
    std::vector<std::function<void()>> m_onDispose;
};

// Marks a cell as computing (for cycle detection) and the store as busy for the duration.
struct Node::Computation {
    explicit Computation(Node& node);
    ~Computation();
    Computation(const Computation&) = delete;
    Computation& operator=(const Computation&) = delete;
    Node& node;
    Store* store;
};

// A cell with a value of its own (settable, derived, asynchronous).
template <class V> class ValueNode : public Node {
public:
    using Node::Node;
    const V& value() const {
        if (m_error)
            m_error->rethrow();
        if (!m_value)
            throw std::logic_error("The cell " + name() + " has no value");
        return *m_value;
    }
    const CaughtError* error() const override { return m_error ? &*m_error : nullptr; }

    // Stores a value; tells watchers when it differs from the previous one (or always when `force`).
    void put(V value, bool force = false) {
        const bool differs = force || m_error || !m_value || !sameValue(*m_value, value);
        m_error.reset();
        m_value.emplace(std::move(value));
        if (differs)
            valueChanged();
    }
    void fail(CaughtError error) {
        m_value.reset();
        m_error = std::move(error);
        valueChanged();
    }

protected:
    std::optional<V> m_value;
    std::optional<CaughtError> m_error;
};

uint64_t nextProviderId();
// The name a cell shows in messages: its given name, or its kind and number.
std::string cellName(const Options& options, const char* kind, uint64_t id);
std::string loopTo(const Node& closing, const Node* via = nullptr);
void popActive(Store& store, const Node& node);

// Identity of a provider: a number unique in the process (a copy is another provider).
class ProviderBase {
public:
    uint64_t id() const { return m_id; }
    const Options& options() const { return m_options; }

protected:
    explicit ProviderBase(Options options) : m_id(nextProviderId()), m_options(options) {}
    ProviderBase(const ProviderBase& other) : m_id(nextProviderId()), m_options(other.m_options) {}
    ProviderBase& operator=(const ProviderBase&) = delete;
    ~ProviderBase() = default;

    // The live node of this provider in `store`, made by `make` (then `start`ed) if there is none.
    template <class NodeT, class Make>
    std::shared_ptr<NodeT> obtain(Store& store, Make&& make, bool* created) const;

private:
    uint64_t m_id;
    Options m_options;
};

} // namespace detail

// Access to other cells from inside a compute function or a notifier.
class Ref {
public:
    Ref(std::shared_ptr<detail::StoreHandle> store, std::weak_ptr<detail::Node> owner,
        std::shared_ptr<bool> alive, bool tracks = true)
        : m_store(std::move(store)), m_owner(std::move(owner)), m_alive(std::move(alive)), m_tracks(tracks) {}

    // Reads a cell and recomputes the owner when it changes. Rethrows the cell's error.
    template <class P> const typename P::Value& watch(const P& provider);
    // Reads a cell once, without a dependency. Rethrows the cell's error.
    template <class P> const typename P::Value& read(const P& provider);
    // Runs when the owning cell is recomputed or dropped (at once if this computation is superseded).
    void onDispose(std::function<void()> callback);
    // False once the computation this Ref belongs to was superseded or the cell dropped.
    bool isCurrent() const { return m_alive && *m_alive; }

    // The store; throws std::logic_error once it is gone.
    Store& store() const;

private:
    std::shared_ptr<detail::StoreHandle> m_store;
    std::weak_ptr<detail::Node> m_owner;
    std::shared_ptr<bool> m_alive;
    bool m_tracks;
};

// Keeps a watch alive; the listener is removed when this is destroyed. Safe to outlive the store.
class Subscription {
public:
    Subscription() = default;
    Subscription(const std::shared_ptr<detail::Node>& node, uint64_t id)
        : m_node(node), m_id(id), m_active(true) {}
    Subscription(Subscription&& other) noexcept { *this = std::move(other); }
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }
    void reset();
    bool active() const { return m_active; }

private:
    std::weak_ptr<detail::Node> m_node;
    uint64_t m_id = 0;
    bool m_active = false;
};

// The application-wide cell store.
class Store : public QObject {
    Q_OBJECT
public:
    explicit Store(QObject* parent = nullptr);
    ~Store() override;

    // The current value (see the reference rules at the top). Rethrows a derived cell's error.
    template <class P> const typename P::Value& read(const P& provider) {
        auto node = freshNode(provider);
        return node->value();
    }

    // The error a derived or notifier cell holds, or null.
    template <class P> const CaughtError* errorOf(const P& provider) { return freshNode(provider)->error(); }

    // Calls `onChange` once per change of the cell's value, until the subscription is dropped.
    template <class P> [[nodiscard]] Subscription listen(const P& provider, std::function<void()> onChange) {
        auto node = freshNode(provider);
        auto id = node->addListener(std::move(onChange));
        return Subscription(node, id);
    }

    // Ties a watch to a QObject's lifetime: `onChange` runs on every change until `owner` is destroyed.
    template <class P> void watch(QObject* owner, const P& provider, std::function<void()> onChange) {
        keepWith(owner, listen(provider, std::move(onChange)));
    }

    template <class T> void set(const StateProvider<T>& provider, std::type_identity_t<T> value);

    // The notifier of a notifier cell (rebuilt when a cell its factory watches changed). The reference
    // is valid until the notifier is rebuilt or the cell dropped: ask again rather than keeping it.
    template <class N> N& notifier(const NotifierProvider<N>& provider);

    // Recomputes a derived, asynchronous or notifier cell.
    template <class P> void refresh(const P& provider) {
        Busy busy(*this);
        bool created = false;
        auto node = provider.nodeIn(*this, &created);
        scheduleDisposeCheck(node);
        if (!created)
            node->recompute();
    }

    // Runs pending disposals of auto-dispose cells that nothing watches (normally done on the next
    // turn of the event loop).
    void flushDisposals();

    // Runs `callback` once the current frame is done (after pending paint and layout events).
    static void addPostFrameCallback(std::function<void()> callback);

    // Whether the provider has a live cell in this store.
    template <class P> bool contains(const P& provider) const { return findNode(provider.id()) != nullptr; }

    // Internals used by the providers and nodes.
    std::shared_ptr<detail::Node> findNode(uint64_t id) const;
    void insertNode(const std::shared_ptr<detail::Node>& node);
    void scheduleDisposeCheck(const std::shared_ptr<detail::Node>& node);
    const std::shared_ptr<detail::StoreHandle>& handle() const { return m_handle; }
    void enqueue(const std::shared_ptr<detail::Node>& node);
    void flushIfIdle();
    // Keeps an object alive until the next turn of the event loop (a replaced notifier whose method
    // may still be running).
    void retire(std::shared_ptr<void> object);
    // The cells being brought up to date or computed right now, outermost first.
    std::vector<detail::Node*>& computing() { return m_computing; }

    // While one exists, changes are queued and listeners wait; the last one to go delivers them.
    class Busy {
    public:
        explicit Busy(Store& store) : m_store(store) { ++m_store.m_busy; }
        ~Busy() {
            --m_store.m_busy;
            m_store.flushIfIdle();
        }
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

    private:
        Store& m_store;
    };

private:
    friend struct detail::Node::Computation;

    template <class P> auto freshNode(const P& provider) {
        decltype(provider.nodeIn(*this)) node;
        {
            Busy busy(*this);
            node = provider.nodeIn(*this);
            scheduleDisposeCheck(node);
            node->ensureFresh();
        }
        // Listeners delivered on leaving may have changed it again; a cell that never settles is an error
        // rather than a stale value.
        for (int round = 0; node->isStale(); ++round) {
            if (round == kSettleRounds)
                throw UnsettledError(unsettledMessage(*node));
            Busy busy(*this);
            node->ensureFresh();
        }
        return node;
    }

    static constexpr int kSettleRounds = 8;
    static std::string unsettledMessage(const detail::Node& node);
    void rejectSetDuringComputation(const detail::ProviderBase& provider) const;

    void keepWith(QObject* owner, Subscription subscription);
    void flush();

    std::shared_ptr<detail::StoreHandle> m_handle;
    std::unordered_map<uint64_t, std::shared_ptr<detail::Node>> m_nodes;
    std::vector<std::weak_ptr<detail::Node>> m_disposeCandidates;
    bool m_disposeScheduled = false;
    std::vector<std::shared_ptr<detail::Node>> m_pending;
    std::vector<std::shared_ptr<void>> m_retired;
    bool m_retireScheduled = false;
    std::vector<detail::Node*> m_computing;
    int m_busy = 0;
    int m_activeComputations = 0;
    bool m_flushing = false;
};

namespace detail {

template <class NodeT, class Make>
std::shared_ptr<NodeT> ProviderBase::obtain(Store& store, Make&& make, bool* created) const {
    if (created)
        *created = false;
    if (auto existing = store.findNode(m_id)) {
        auto typed = std::dynamic_pointer_cast<NodeT>(existing);
        if (!typed)
            throw std::logic_error("The cell " + existing->name() + " belongs to another kind of provider");
        return typed;
    }
    std::shared_ptr<NodeT> node = make(store.handle(), m_id, m_options);
    store.insertNode(node);
    if (created)
        *created = true;
    Store::Busy busy(store);
    node->start();
    return node;
}

} // namespace detail

template <class P> const typename P::Value& Ref::watch(const P& provider) {
    if (!m_tracks)
        return read(provider);
    Store& s = store();
    decltype(provider.nodeIn(s)) node;
    {
        Store::Busy busy(s);
        node = provider.nodeIn(s);
        node->ensureFresh();
        if (isCurrent())
            if (auto owner = m_owner.lock())
                owner->addDependency(node);
    }
    return node->value();
}

template <class P> const typename P::Value& Ref::read(const P& provider) {
    return store().read(provider);
}

} // namespace cells
