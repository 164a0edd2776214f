#pragma once

// State cells: observable holders of application values.
//
// A provider object describes a cell (how its value is made); a Store holds the live cells, one per
// provider. Kinds:
//   StateProvider<T>    settable cell, seeded by a function
//   Provider<T>         derived cell, recomputed when a watched cell changes
//   FutureProvider<T>   asynchronous derived cell, holding AsyncValue<T> (loading, data or error)
//   NotifierProvider<N> notifier cell, whose value is owned by a Notifier object
// Code inside a compute function watches other cells through Ref::watch (recomputed when they
// change) or reads them once through Ref::read. Auto-dispose cells are dropped on the next turn of
// the event loop once nothing watches them, and start afresh when used again; the others live as
// long as the store.
//
// Semantics:
// - Reads hand out `const T&` into the cell: nothing is copied however many watchers read. The
//   reference stays valid until the cell's value next changes (or the cell is dropped); copy it to
//   keep it across a set, a co_await or a turn of the event loop.
// - A value that views edit in place (the loaded runtime settings) is held through a
//   std::shared_ptr<T> (for example FutureProvider<std::shared_ptr<RuntimeSettings>>): the cell and
//   every editor share one object. Editing it tells nobody; set or refresh the cell to publish.
// - A recomputed value equal to the previous one (where the type has ==) changes nothing: cells
//   downstream are neither recomputed nor notified.
// - A derived or notifier cell whose computation throws holds that error: reading it (Store::read,
//   Ref::watch, Ref::read) rethrows the original exception, and Store::errorOf exposes it without
//   throwing. Store::set never throws because of a computation downstream.
// - Listeners run after the change has propagated, once per change, outside any computation; they
//   may read and set cells. A set made by a listener is propagated after the current round of
//   notifications. Exceptions thrown by a listener are logged and swallowed.
// - A cell watching itself, directly or through others, holds a CycleError naming the cells.
// - An asynchronous cell that recomputes keeps its previous data while loading: isLoading() is
//   true, isRefreshing() tells that previous data exists, and valueOrNull()/previous() give it.

#include <QObject>
#include <QString>
#include <concepts>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace cells {

class Store;
class Ref;
template <class T> class StateProvider;
template <class N> class NotifierProvider;

// Exceptions that know where they were raised expose it through this interface; AsyncValue keeps it.
class HasStackTrace {
public:
    virtual ~HasStackTrace() = default;
    virtual std::string stackTrace() const = 0;
};

// An error caught from a computation, with its text and, where the exception carried one, its stack trace.
struct CaughtError {
    std::exception_ptr exception;
    QString message;
    QString stackTrace;

    static CaughtError fromCurrentException();

    // Rethrows the original exception.
    [[noreturn]] void rethrow() const { std::rethrow_exception(exception); }
};

// Raised when cells watch each other in a loop; the message names the cells of the loop.
class CycleError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

namespace detail {

template <class T>
concept EqualityComparable = requires(const T& a, const T& b) {
    { a == b } -> std::convertible_to<bool>;
};

template <class T> bool sameValue(const T& a, const T& b) {
    if constexpr (EqualityComparable<T>)
        return static_cast<bool>(a == b);
    else
        return false;
}

} // namespace detail

// The state of an asynchronous cell: loading (possibly with the previous data), data or error.
template <class T> class AsyncValue {
public:
    struct Loading {};

    AsyncValue() : m_state(Loading{}) {}
    static AsyncValue loading() { return AsyncValue(); }
    // Loading again after `before`: its data (or the data it still kept) stays available as previous().
    static AsyncValue refreshing(AsyncValue&& before) {
        AsyncValue v;
        if (auto* data = std::get_if<T>(&before.m_state))
            v.m_previous.emplace(std::move(*data));
        else if (before.m_previous)
            v.m_previous = std::move(before.m_previous);
        return v;
    }
    static AsyncValue data(T value) {
        AsyncValue v;
        v.m_state.template emplace<T>(std::move(value));
        return v;
    }
    static AsyncValue error(CaughtError err) {
        AsyncValue v;
        v.m_state = std::move(err);
        return v;
    }

    // A computation is running (with or without previous data).
    bool isLoading() const { return std::holds_alternative<Loading>(m_state); }
    // Loading, with the data of the previous computation still available.
    bool isRefreshing() const { return isLoading() && m_previous.has_value(); }
    // The latest computation finished with data.
    bool hasData() const { return std::holds_alternative<T>(m_state); }
    // The latest computation failed.
    bool hasError() const { return std::holds_alternative<CaughtError>(m_state); }

    // The data; rethrows the error in the error state and throws std::logic_error while loading.
    const T& value() const {
        if (auto* v = std::get_if<T>(&m_state))
            return *v;
        if (auto* e = std::get_if<CaughtError>(&m_state))
            e->rethrow();
        throw std::logic_error("The cell is still loading");
    }
    T& value() { return const_cast<T&>(std::as_const(*this).value()); }
    // The data, or while loading the previous data; null otherwise.
    const T* valueOrNull() const {
        if (auto* v = std::get_if<T>(&m_state))
            return v;
        return previous();
    }
    // While loading, the data of the previous computation; null otherwise.
    const T* previous() const { return isLoading() && m_previous ? &*m_previous : nullptr; }
    const CaughtError& error() const { return std::get<CaughtError>(m_state); }

    // Calls exactly one of the three handlers.
    template <class L, class D, class E> auto when(L&& onLoading, D&& onData, E&& onError) const {
        if (auto* v = std::get_if<T>(&m_state))
            return onData(*v);
        if (auto* e = std::get_if<CaughtError>(&m_state))
            return onError(*e);
        return onLoading();
    }

    // Two errors are never equal: each failure is news.
    bool operator==(const AsyncValue& other) const requires detail::EqualityComparable<T> {
        if (m_state.index() != other.m_state.index())
            return false;
        if (auto* v = std::get_if<T>(&m_state))
            return static_cast<bool>(*v == std::get<T>(other.m_state));
        if (hasError())
            return false;
        return m_previous.has_value() == other.m_previous.has_value() &&
               (!m_previous || static_cast<bool>(*m_previous == *other.m_previous));
    }

private:
    std::variant<Loading, T, CaughtError> m_state;
    std::optional<T> m_previous;
};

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
        // Listeners delivered on leaving may have changed it again.
        for (int round = 0; node->isStale() && round < 8; ++round) {
            Busy busy(*this);
            node->ensureFresh();
        }
        return node;
    }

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

// ---------------------------------------------------------------------------------------------
// Settable cell. The seed function may read other cells once through its Ref (it never watches).

template <class T> class StateProvider : public detail::ProviderBase {
public:
    using Value = T;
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
        if (store.findNode(id()))
            return nodeIn(store);
        return this->template obtain<StateNode>(
            store,
            [this, &value](auto handle, uint64_t id, Options options) {
                auto node = std::make_shared<StateNode>(std::move(handle), id, options, m_initial);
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

    class DerivedNode : public detail::ValueNode<T> {
    public:
        DerivedNode(std::shared_ptr<detail::StoreHandle> handle, uint64_t id, Options options,
                    std::function<T(Ref&)> compute)
            : detail::ValueNode<T>(std::move(handle), id, options, "derived"), m_compute(std::move(compute)) {
        }
        void start() { recompute(); }
        void recompute() override {
            if (this->m_computing)
                throw CycleError("Dependency cycle: " + this->name() + " is refreshed while it computes");
            Ref ref = this->beginComputation();
            std::optional<T> next;
            std::optional<CaughtError> failure;
            {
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

    class AsyncNode : public detail::ValueNode<AsyncValue<T>> {
    public:
        AsyncNode(std::shared_ptr<detail::StoreHandle> handle, uint64_t id, Options options, Compute compute)
            : detail::ValueNode<AsyncValue<T>>(std::move(handle), id, options, "asynchronous"),
              m_compute(std::move(compute)) {}
        void start() {
            this->m_value.emplace();
            recompute();
        }
        void recompute() override {
            if (this->m_computing)
                throw CycleError("Dependency cycle: " + this->name() + " is refreshed while it computes");
            Ref ref = this->beginComputation();
            // Loading again; the data so far stays available as the previous data.
            if (!this->m_value->isLoading()) {
                this->m_value = AsyncValue<T>::refreshing(std::move(*this->m_value));
                this->valueChanged();
            }
            typename detail::Node::Computation computation(*this);
            drive(this->weak_from_this(), this->m_alive, m_compute, std::move(ref));
        }

    private:
        // Runs one computation; its result lands only if no newer computation started meanwhile.
        static QCoro::Task<void> drive(std::weak_ptr<detail::Node> weak, std::shared_ptr<bool> alive,
                                       Compute compute, Ref ref) {
            AsyncValue<T> result;
            try {
                result = AsyncValue<T>::data(co_await compute(std::move(ref)));
            } catch (...) {
                result = AsyncValue<T>::error(CaughtError::fromCurrentException());
            }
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
        auto handle = store.handle();
        for (;;) {
            if (!handle->store)
                throw std::logic_error("The cell store was destroyed while waiting for a cell");
            std::shared_ptr<detail::Node> node;
            {
                const AsyncValue<T>& current = handle->store->read(*this);
                if (current.hasData())
                    co_return current.value();
                if (current.hasError())
                    current.error().rethrow();
                node = nodeIn(*handle->store);
            }
            co_await nextChange(std::move(node));
        }
    }

private:
    // Resolves (on a later turn of the event loop) after the cell's next change or its removal.
    static QCoro::Task<void> nextChange(std::shared_ptr<detail::Node> node) {
        detail::ChangeSignal signal;
        auto wake = [&signal] {
            QMetaObject::invokeMethod(
                &signal, [&signal] { emit signal.fired(); }, Qt::QueuedConnection);
        };
        Subscription subscription(node, node->addListener(wake, true));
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
    const T& state() const { return m_state; }

protected:
    explicit Notifier(T initial) : m_state(std::move(initial)) {}
    // Publishes a new value; watchers are always told.
    void setState(T value) {
        m_state = std::move(value);
        if (m_publish)
            m_publish();
    }

private:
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
                    if (!next)
                        throw std::logic_error("The factory of " + name() + " made no notifier");
                } catch (...) {
                    failure = CaughtError::fromCurrentException();
                }
            }
            // The old notifier may be running a method right now: it goes at the next turn.
            if (m_notifier) {
                m_notifier->m_publish = nullptr;
                if (Store* s = store())
                    s->retire(std::shared_ptr<N>(std::move(m_notifier)));
                m_notifier.reset();
            }
            m_notifier = std::move(next);
            m_error = std::move(failure);
            if (m_notifier)
                m_notifier->m_publish = [this] { valueChanged(); };
            valueChanged();
        }
        const Value& value() const { return notifier().state(); }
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
    Busy busy(*this);
    bool created = false;
    auto node = provider.nodeWith(*this, value, &created);
    scheduleDisposeCheck(node);
    if (!created)
        node->put(std::move(value));
}

template <class N> N& Store::notifier(const NotifierProvider<N>& provider) {
    return freshNode(provider)->notifier();
}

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
