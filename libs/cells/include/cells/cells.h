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
// change) or reads them once through Ref::read. Auto-dispose cells are dropped when nothing watches
// them any more and start afresh when watched again; the others live as long as the store.

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <any>
#include <concepts>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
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
template <class T>
class StateProvider;
template <class N>
class NotifierProvider;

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

// The state of an asynchronous cell.
template <class T>
class AsyncValue {
public:
    struct Loading {};

    AsyncValue() : m_state(Loading{}) {}
    static AsyncValue loading() { return AsyncValue(); }
    static AsyncValue data(T value) {
        AsyncValue v;
        v.m_state = std::move(value);
        return v;
    }
    static AsyncValue error(CaughtError err) {
        AsyncValue v;
        v.m_state = std::move(err);
        return v;
    }

    bool isLoading() const { return std::holds_alternative<Loading>(m_state); }
    bool hasData() const { return std::holds_alternative<T>(m_state); }
    bool hasError() const { return std::holds_alternative<CaughtError>(m_state); }

    const T& value() const { return std::get<T>(m_state); }
    T& value() { return std::get<T>(m_state); }
    const T* valueOrNull() const { return std::get_if<T>(&m_state); }
    const CaughtError& error() const { return std::get<CaughtError>(m_state); }

    // Calls exactly one of the three handlers.
    template <class L, class D, class E>
    auto when(L&& onLoading, D&& onData, E&& onError) const {
        if (auto* v = std::get_if<T>(&m_state))
            return onData(*v);
        if (auto* e = std::get_if<CaughtError>(&m_state))
            return onError(*e);
        return onLoading();
    }

private:
    std::variant<Loading, T, CaughtError> m_state;
};

struct Options {
    bool autoDispose = false;
};

namespace detail {

template <class T>
concept EqualityComparable = requires(const T& a, const T& b) {
    { a == b } -> std::convertible_to<bool>;
};

template <class T>
bool sameValue(const T& a, const T& b) {
    if constexpr (EqualityComparable<T>)
        return a == b;
    else
        return false;
}

// Emits `fired` when a cell changes; lets a coroutine wait for the next change.
class ChangeSignal : public QObject {
    Q_OBJECT
signals:
    void fired();
};

// One live cell inside a store.
class Node : public std::enable_shared_from_this<Node> {
public:
    Node(Store& store, const void* key, Options options) : m_store(store), m_key(key), m_options(options) {}
    virtual ~Node();

    Store& store() const { return m_store; }
    const void* key() const { return m_key; }
    bool autoDispose() const { return m_options.autoDispose; }

    // Brings the value up to date if something it watches changed.
    void ensureFresh();
    // Something this cell watches changed; collects the watched cells that need a refresh.
    void markDirty(std::vector<std::shared_ptr<Node>>& watched);
    // The value changed: tell listeners and mark dependents dirty.
    void changed();
    void notifyListeners();

    // Recomputes from scratch (refresh of a derived or asynchronous cell).
    virtual void recompute() = 0;
    virtual bool isDerived() const { return false; }

    uint64_t addListener(std::function<void()> listener);
    void removeListener(uint64_t id);
    bool isWatched() const { return !m_listeners.empty() || !m_dependents.empty(); }

    // Resolves on the next change of this cell's value.
    QCoro::Task<void> nextChange() {
        ChangeSignal signal;
        auto id = addListener([&signal] { emit signal.fired(); });
        co_await qCoro(&signal, &ChangeSignal::fired);
        removeListener(id);
    }

    void addDependency(const std::shared_ptr<Node>& dependency);
    void clearDependencies();

    void addDisposeCallback(std::function<void()> callback) { m_onDispose.push_back(std::move(callback)); }
    void runDisposeCallbacks();

protected:
    bool m_dirty = false;

private:
    friend class cells::Store;
    Store& m_store;
    const void* m_key;
    Options m_options;
    std::vector<std::shared_ptr<Node>> m_dependencies;
    std::set<Node*> m_dependents;
    std::unordered_map<uint64_t, std::function<void()>> m_listeners;
    uint64_t m_nextListener = 1;
    std::vector<std::function<void()>> m_onDispose;
};

template <class T>
class ValueNode : public Node {
public:
    using Node::Node;
    const T& get() {
        ensureFresh();
        return *m_value;
    }
    // Stores a value; tells watchers when it differs from the previous one (or always when `force`).
    void put(T value, bool force = false) {
        const bool differs = force || !m_value || !sameValue(*m_value, value);
        m_value = std::move(value);
        if (differs)
            changed();
    }
    bool hasValue() const { return m_value.has_value(); }

protected:
    std::optional<T> m_value;
};

} // namespace detail

// Access to other cells from inside a compute function or a notifier.
class Ref {
public:
    Ref(Store& store, std::weak_ptr<detail::Node> owner, std::shared_ptr<bool> alive)
        : m_store(&store), m_owner(std::move(owner)), m_alive(std::move(alive)) {}

    // Reads a cell and recomputes the owner when it changes.
    template <class P>
    auto watch(const P& provider) -> decltype(provider.readFrom(std::declval<Store&>()));
    // Reads a cell once, without a dependency.
    template <class P>
    auto read(const P& provider) -> decltype(provider.readFrom(std::declval<Store&>()));
    // Runs when the owning cell is recomputed or dropped.
    void onDispose(std::function<void()> callback);
    // False once the computation this Ref belongs to was superseded or the cell dropped.
    bool isCurrent() const { return m_alive && *m_alive; }

    Store& store() const { return *m_store; }

private:
    Store* m_store;
    std::weak_ptr<detail::Node> m_owner;
    std::shared_ptr<bool> m_alive;
};

// Keeps a watch alive; the listener is removed when this is destroyed.
class Subscription {
public:
    Subscription() = default;
    Subscription(std::shared_ptr<detail::Node> node, uint64_t id) : m_node(std::move(node)), m_id(id) {}
    Subscription(Subscription&& other) noexcept { *this = std::move(other); }
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }
    void reset();
    bool active() const { return m_node != nullptr; }

private:
    std::shared_ptr<detail::Node> m_node;
    uint64_t m_id = 0;
};

// The application-wide cell store.
class Store : public QObject {
    Q_OBJECT
public:
    explicit Store(QObject* parent = nullptr);
    ~Store() override;

    template <class P>
    auto read(const P& provider) {
        auto node = provider.nodeIn(*this);
        auto value = provider.readFrom(*this);
        scheduleDisposeCheck(node);
        return value;
    }

    // Calls `onChange` every time the cell's value changes, until the subscription is dropped.
    template <class P>
    [[nodiscard]] Subscription listen(const P& provider, std::function<void()> onChange) {
        auto node = provider.nodeIn(*this);
        node->ensureFresh();
        auto id = node->addListener(std::move(onChange));
        return Subscription(node, id);
    }

    // Ties a watch to a QObject's lifetime: `onChange` runs on every change until `owner` is destroyed.
    template <class P>
    void watch(QObject* owner, const P& provider, std::function<void()> onChange) {
        keepWith(owner, listen(provider, std::move(onChange)));
    }

    template <class T>
    void set(const StateProvider<T>& provider, T value);

    template <class N>
    N& notifier(const NotifierProvider<N>& provider);

    // Recomputes a derived or asynchronous cell.
    template <class P>
    void refresh(const P& provider) {
        provider.nodeIn(*this)->recompute();
    }

    // Runs pending disposals of auto-dispose cells that nothing watches (normally done on the next
    // turn of the event loop).
    void flushDisposals();

    // Runs `callback` once the current frame is done (after pending paint and layout events).
    static void addPostFrameCallback(std::function<void()> callback);

    // Internal: the live node for a key, or null.
    std::shared_ptr<detail::Node> findNode(const void* key) const;
    void insertNode(const std::shared_ptr<detail::Node>& node);
    void scheduleDisposeCheck(const std::shared_ptr<detail::Node>& node);
    bool contains(const void* key) const { return findNode(key) != nullptr; }

private:
    void keepWith(QObject* owner, Subscription subscription);

    std::unordered_map<const void*, std::shared_ptr<detail::Node>> m_nodes;
    std::vector<std::weak_ptr<detail::Node>> m_disposeCandidates;
    bool m_disposeScheduled = false;
};

// ---------------------------------------------------------------------------------------------
// Settable cell.

template <class T>
class StateProvider {
public:
    using Value = T;
    explicit StateProvider(std::function<T()> initial, Options options = {})
        : m_initial(std::move(initial)), m_options(options) {}

    std::shared_ptr<detail::ValueNode<T>> nodeIn(Store& store) const {
        if (auto existing = store.findNode(this))
            return std::static_pointer_cast<detail::ValueNode<T>>(existing);
        auto node = std::make_shared<StateNode>(store, this, m_options, m_initial);
        store.insertNode(node);
        return node;
    }
    T readFrom(Store& store) const { return nodeIn(store)->get(); }

private:
    class StateNode : public detail::ValueNode<T> {
    public:
        StateNode(Store& store, const void* key, Options options, const std::function<T()>& initial)
            : detail::ValueNode<T>(store, key, options) {
            this->m_value = initial();
        }
        void recompute() override {}
    };
    std::function<T()> m_initial;
    Options m_options;
};

template <class T>
void Store::set(const StateProvider<T>& provider, T value) {
    provider.nodeIn(*this)->put(std::move(value));
}

// ---------------------------------------------------------------------------------------------
// Derived cell.

template <class T>
class Provider {
public:
    using Value = T;
    explicit Provider(std::function<T(Ref&)> compute, Options options = {})
        : m_compute(std::move(compute)), m_options(options) {}

    std::shared_ptr<detail::ValueNode<T>> nodeIn(Store& store) const {
        if (auto existing = store.findNode(this))
            return std::static_pointer_cast<detail::ValueNode<T>>(existing);
        auto node = std::make_shared<DerivedNode>(store, this, m_options, m_compute);
        store.insertNode(node);
        node->recompute();
        return node;
    }
    T readFrom(Store& store) const { return nodeIn(store)->get(); }

private:
    class DerivedNode : public detail::ValueNode<T> {
    public:
        DerivedNode(Store& store, const void* key, Options options, const std::function<T(Ref&)>& compute)
            : detail::ValueNode<T>(store, key, options), m_compute(compute) {}
        ~DerivedNode() override {
            if (m_alive)
                *m_alive = false;
        }
        bool isDerived() const override { return true; }
        void recompute() override {
            if (m_alive)
                *m_alive = false;
            this->runDisposeCallbacks();
            this->clearDependencies();
            this->m_dirty = false;
            m_alive = std::make_shared<bool>(true);
            Ref ref(this->store(), this->weak_from_this(), m_alive);
            this->put(m_compute(ref));
        }

    private:
        std::function<T(Ref&)> m_compute;
        std::shared_ptr<bool> m_alive;
    };
    std::function<T(Ref&)> m_compute;
    Options m_options;
};

// ---------------------------------------------------------------------------------------------
// Asynchronous derived cell. A newer computation supersedes an older one: the older result is
// discarded when it arrives.

template <class T>
class FutureProvider {
public:
    using Value = AsyncValue<T>;
    using Compute = std::function<QCoro::Task<T>(Ref)>;
    explicit FutureProvider(Compute compute, Options options = {})
        : m_compute(std::move(compute)), m_options(options) {}

    std::shared_ptr<detail::ValueNode<AsyncValue<T>>> nodeIn(Store& store) const {
        if (auto existing = store.findNode(this))
            return std::static_pointer_cast<detail::ValueNode<AsyncValue<T>>>(existing);
        auto node = std::make_shared<AsyncNode>(store, this, m_options, m_compute);
        store.insertNode(node);
        node->recompute();
        return node;
    }
    AsyncValue<T> readFrom(Store& store) const { return nodeIn(store)->get(); }

    // Waits until the cell holds data or an error and returns the data (or throws the error).
    QCoro::Task<T> future(Store& store) const {
        auto node = nodeIn(store);
        for (;;) {
            AsyncValue<T> current = node->get();
            if (current.hasData())
                co_return current.value();
            if (current.hasError())
                current.error().rethrow();
            co_await node->nextChange();
        }
    }

private:
    class AsyncNode : public detail::ValueNode<AsyncValue<T>> {
    public:
        AsyncNode(Store& store, const void* key, Options options, const Compute& compute)
            : detail::ValueNode<AsyncValue<T>>(store, key, options), m_compute(compute) {}
        ~AsyncNode() override {
            if (m_alive)
                *m_alive = false;
        }
        bool isDerived() const override { return true; }

        void recompute() override {
            if (m_alive)
                *m_alive = false;
            this->runDisposeCallbacks();
            this->clearDependencies();
            this->m_dirty = false;
            m_alive = std::make_shared<bool>(true);
            Ref ref(this->store(), this->weak_from_this(), m_alive);
            this->put(AsyncValue<T>::loading(), true);
            drive(this->weak_from_this(), m_alive, m_compute, std::move(ref));
        }

    private:
        // Runs one computation; its result lands only if no newer computation started meanwhile.
        static QCoro::Task<void> drive(std::weak_ptr<detail::Node> weak, std::shared_ptr<bool> alive,
                                      Compute compute, Ref ref) {
            AsyncValue<T> result;
            try {
                result = AsyncValue<T>::data(co_await compute(ref));
            } catch (...) {
                result = AsyncValue<T>::error(CaughtError::fromCurrentException());
            }
            if (!*alive)
                co_return;
            if (auto node = weak.lock())
                std::static_pointer_cast<AsyncNode>(node)->put(std::move(result), true);
        }

        Compute m_compute;
        std::shared_ptr<bool> m_alive;
    };
    Compute m_compute;
    Options m_options;
};

// ---------------------------------------------------------------------------------------------
// Notifier cell: an object owns the value and replaces it through setState.

template <class T>
class Notifier {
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
    template <class N>
    friend class NotifierProvider;
    T m_state;
    std::function<void()> m_publish;
};

template <class N>
class NotifierProvider {
public:
    using Value = typename N::State;
    explicit NotifierProvider(std::function<std::unique_ptr<N>(Ref&)> create, Options options = {})
        : m_create(std::move(create)), m_options(options) {}

    std::shared_ptr<detail::Node> nodeIn(Store& store) const {
        if (auto existing = store.findNode(this))
            return existing;
        auto node = std::make_shared<NotifierNode>(store, this, m_options);
        store.insertNode(node);
        node->create(m_create);
        return node;
    }
    Value readFrom(Store& store) const {
        auto node = std::static_pointer_cast<NotifierNode>(nodeIn(store));
        node->ensureFresh();
        return node->notifier->state();
    }
    N& notifierIn(Store& store) const { return *std::static_pointer_cast<NotifierNode>(nodeIn(store))->notifier; }

private:
    class NotifierNode : public detail::Node {
    public:
        using detail::Node::Node;
        ~NotifierNode() override {
            if (m_alive)
                *m_alive = false;
        }
        void create(const std::function<std::unique_ptr<N>(Ref&)>& factory) {
            m_alive = std::make_shared<bool>(true);
            Ref ref(store(), weak_from_this(), m_alive);
            notifier = factory(ref);
            notifier->m_publish = [this] { changed(); };
        }
        void recompute() override {}
        std::unique_ptr<N> notifier;

    private:
        std::shared_ptr<bool> m_alive;
    };
    std::function<std::unique_ptr<N>(Ref&)> m_create;
    Options m_options;
};

template <class N>
N& Store::notifier(const NotifierProvider<N>& provider) {
    return provider.notifierIn(*this);
}

// ---------------------------------------------------------------------------------------------

template <class P>
auto Ref::watch(const P& provider) -> decltype(provider.readFrom(std::declval<Store&>())) {
    auto dependency = provider.nodeIn(*m_store);
    if (isCurrent())
        if (auto owner = m_owner.lock())
            owner->addDependency(dependency);
    return provider.readFrom(*m_store);
}

template <class P>
auto Ref::read(const P& provider) -> decltype(provider.readFrom(std::declval<Store&>())) {
    return m_store->read(provider);
}

} // namespace cells
