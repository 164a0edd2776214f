/*
 * Keeps a graph of cells current by pushing marks and pulling values. A change raises the cell's
 * version, marks everything downstream stale and queues the cells that have listeners. Once no
 * work is in progress, the store's flush refreshes the queued cells, then calls their listeners.
 * Refreshing walks upstream and recomputes a cell only if the version recorded for an input no
 * longer matches. Each computation drops the old edges and records new ones. Cells, refs and
 * subscriptions reach the store through a shared handle, which the store's destructor sets to null
 * first.
 */
#include "cells/cells.h"

#include <QCoreApplication>
#include <QTimer>
#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

namespace cells {

// Must be called while an exception is being handled: the bare rethrow, used here to find out the
// type, terminates the program when there is none.
CaughtError CaughtError::fromCurrentException() {
    CaughtError caught;
    caught.exception = std::current_exception();
    try {
        throw;
    } catch (const std::exception& e) {
        caught.message = QString::fromUtf8(e.what());
        if (auto* traced = dynamic_cast<const HasStackTrace*>(&e))
            caught.stackTrace = QString::fromStdString(traced->stackTrace());
    } catch (...) {
        caught.message = QStringLiteral("Unknown error");
    }
    return caught;
}

namespace detail {

namespace {
std::atomic<uint64_t> g_nextProviderId{1};
} // namespace

// Runs a callback that must not stop the caller; a failure is logged.
template <class F> void runGuarded(const std::string& cell, const char* what, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        qCritical("A %s of the cell %s threw: %s", what, cell.c_str(), e.what());
    } catch (...) {
        qCritical("A %s of the cell %s threw", what, cell.c_str());
    }
}

// The cells being refreshed or computed, from `closing` to the innermost (then `via`, if it is not
// that one), and `closing` again: the loop a cycle runs through.
std::string loopTo(const Node& closing, const Node* via) {
    // With B, C on the stack after A, closing B and via D, the text is "B -> C -> D -> B". If the
    // closing cell is not on the stack, only its name is returned.
    std::string text;
    if (Store* s = closing.store()) {
        auto& stack = s->computing();
        auto it = std::find(stack.begin(), stack.end(), &closing);
        const Node* last = nullptr;
        for (; it != stack.end(); ++it) {
            text += (*it)->name() + " -> ";
            last = *it;
        }
        if (via && via != last && via != &closing)
            text += via->name() + " -> ";
    }
    return text + closing.name();
}

void popActive(Store& store, const Node& node) {
    auto& stack = store.computing();
    // Searched from the back because a cell can be on the stack more than once; the innermost
    // entry is the one ending.
    auto it = std::find(stack.rbegin(), stack.rend(), &node);
    if (it != stack.rend())
        stack.erase(std::next(it).base());
}

uint64_t nextProviderId() {
    // Relaxed order is enough: the numbers only have to differ, and no other data is published
    // through the counter.
    return g_nextProviderId.fetch_add(1, std::memory_order_relaxed);
}

std::string cellName(const Options& options, const char* kind, uint64_t id) {
    return options.name ? std::string(options.name) : std::string(kind) + " cell #" + std::to_string(id);
}

Node::Node(std::shared_ptr<StoreHandle> handle, uint64_t id, Options options, const char* kind)
    : m_handle(std::move(handle)), m_id(id), m_options(options), m_name(cellName(options, kind, id)) {}

Node::~Node() {
    // Inputs hold raw pointers to their dependents, so this cell must take itself out of their
    // maps. The map is keyed by provider id, and a newer cell of the same provider may already own
    // the entry; hence the comparison with this.
    if (m_alive)
        *m_alive = false;
    for (auto& dependency : m_dependencies) {
        auto it = dependency.node->m_dependents.find(m_id);
        if (it != dependency.node->m_dependents.end() && it->second == this)
            dependency.node->m_dependents.erase(it);
    }
    runDisposeCallbacks();
}

// Example: C watches B, B watches A, and A changes. Refreshing C first refreshes B, which
// recomputes because A's version moved. If B puts an equal value, its version stays, and C merely
// clears its mark without recomputing. When an input throws a cycle error, the mark remains and
// the next request tries again.
void Node::ensureFresh() {
    if (!m_stale)
        return;
    if (m_refreshing || m_computing)
        throw CycleError("Dependency cycle: " + loopTo(*this));
    auto keepAlive = shared_from_this();
    bool changed = false;
    {
        m_refreshing = true;
        Store* s = store();
        if (s)
            s->computing().push_back(this);
        struct Reset {
            Node& node;
            Store* store;
            ~Reset() {
                node.m_refreshing = false;
                // Compares the handle, not store(), because a cell dropped from a living store
                // must still leave the stack, while a destroyed store must not be touched.
                if (store && node.m_handle->store == store)
                    popActive(*store, node);
            }
        } reset{*this, s};
        // A copy: bringing a dependency up to date may change this list.
        const auto dependencies = m_dependencies;
        for (const auto& dependency : dependencies) {
            dependency.node->ensureFresh();
            if (dependency.node->m_version != dependency.version) {
                changed = true;
                // One changed input settles it. Later inputs may have been watched only because of
                // this one's old value, so refreshing them could be wasted work.
                break;
            }
        }
    }
    if (!m_stale)
        return; // recomputed meanwhile
    m_stale = false;
    if (changed)
        recompute();
}

// An input whose version moved is named and not searched further; one that is merely stale is
// searched, since the cause lies above it. The visited set keeps shared inputs from being reported
// twice.
std::vector<std::string> Node::changedInputs() const {
    std::vector<std::string> names;
    std::unordered_set<const Node*> visited;
    std::function<void(const Node&)> visit = [&](const Node& node) {
        for (const auto& dependency : node.m_dependencies) {
            const Node* input = dependency.node.get();
            if (!visited.insert(input).second)
                continue;
            if (input->m_version != dependency.version)
                names.push_back(input->name());
            else if (input->m_stale)
                visit(*input);
        }
    };
    visit(*this);
    return names;
}

void Node::markStale() {
    // A stale cell has already passed the mark on, so stopping here avoids walking shared branches
    // again.
    if (m_stale)
        return;
    m_stale = true;
    // Nobody may ask for a cell that only has listeners, so it is queued for the flush to refresh.
    if (!m_listeners.empty())
        if (Store* s = store())
            s->enqueue(shared_from_this());
    for (auto& [id, dependent] : m_dependents)
        dependent->markStale();
}

// The order matters: listeners may run inside the last call, and by then the version must be
// raised and everything downstream marked, or they could read old values. While the store is busy,
// that call does nothing and the queue waits.
void Node::valueChanged() {
    ++m_version;
    Store* s = store();
    if (!s)
        return;
    auto keepAlive = shared_from_this();
    if (!m_listeners.empty())
        s->enqueue(keepAlive);
    for (auto& [id, dependent] : m_dependents)
        dependent->markStale();
    s->flushIfIdle();
}

void Node::notifyListeners() {
    auto keepAlive = shared_from_this();
    // Only ids are copied, because listeners may add or remove others during the loop; each one is
    // looked up again before its call.
    std::vector<uint64_t> ids;
    ids.reserve(m_listeners.size());
    for (const auto& [id, listener] : m_listeners)
        ids.push_back(id);
    for (uint64_t id : ids) {
        if (!store())
            return;
        // An earlier listener may have changed what this cell depends on: tell the settled value.
        if (m_stale)
            runGuarded(m_name, "refresh before notification", [&] { ensureFresh(); });
        auto it = m_listeners.find(id);
        if (it == m_listeners.end() || it->second.seen == m_version)
            continue;
        // Set before the call, which may invalidate the iterator. Several changes merge: a
        // listener that saw version 3 is called once if the cell is at 5 by now.
        it->second.seen = m_version;
        // Held here: the listener may remove itself.
        auto call = it->second.call;
        runGuarded(m_name, "listener", [&] { (*call)(); });
    }
}

// Starts with the current version as seen, so the listener is not called for the value that
// already exists.
uint64_t Node::addListener(std::function<void()> listener, bool wakeOnDrop) {
    const uint64_t id = m_nextListener++;
    m_listeners.emplace(
        id, Listener{std::make_shared<std::function<void()>>(std::move(listener)), m_version, wakeOnDrop});
    return id;
}

void Node::removeListener(uint64_t id) {
    m_listeners.erase(id);
    if (!isWatched())
        if (Store* s = store())
            s->scheduleDisposeCheck(shared_from_this());
}

// Depth-first search along the inputs. On success the path runs from this cell to the target
// inclusive; on failure every step has been popped again.
bool Node::reaches(const Node* target, std::vector<const Node*>& path) const {
    std::unordered_set<const Node*> visited;
    std::function<bool(const Node*)> visit = [&](const Node* node) {
        if (!visited.insert(node).second)
            return false;
        path.push_back(node);
        if (node == target)
            return true;
        for (const auto& dependency : node->m_dependencies)
            if (visit(dependency.node.get()))
                return true;
        path.pop_back();
        return false;
    };
    return visit(this);
}

void Node::addDependency(const std::shared_ptr<Node>& dependency) {
    if (dependency.get() == this)
        throw CycleError("Dependency cycle: " + m_name + " -> " + m_name);
    // A repeated watch keeps the version recorded first, so a change between the two watches still
    // counts as a change.
    for (const auto& existing : m_dependencies)
        if (existing.node == dependency)
            return;
    if (dependency->m_computing || dependency->m_refreshing) {
        // The loop runs through cells being computed right now: from the dependency up to this cell.
        throw CycleError("Dependency cycle: " + loopTo(*dependency, this));
    }
    // If A is about to watch B, and B reaches A through C, the path is B, C, A and the message
    // reads "A -> B -> C -> A".
    std::vector<const Node*> path;
    if (dependency->reaches(this, path)) {
        std::string text = m_name;
        for (const Node* node : path)
            text += " -> " + node->name();
        throw CycleError("Dependency cycle: " + text);
    }
    // The edge upstream owns the input and keeps it alive; the one back is a raw pointer, so the
    // two never form an ownership loop. The version must belong to the value the computation
    // reads, which is why Ref::watch refreshes the input first.
    m_dependencies.push_back({dependency, dependency->m_version});
    dependency->m_dependents[m_id] = this;
}

void Node::releaseDependencies() {
    auto old = std::move(m_dependencies);
    m_dependencies.clear();
    for (auto& dependency : old) {
        auto it = dependency.node->m_dependents.find(m_id);
        if (it != dependency.node->m_dependents.end() && it->second == this)
            dependency.node->m_dependents.erase(it);
        // Only schedules a check: a recomputation that follows may watch the same input again, and
        // the check then leaves it alone.
        if (!dependency.node->isWatched())
            if (Store* s = store())
                s->scheduleDisposeCheck(dependency.node);
    }
}

Ref Node::beginComputation(bool tracks) {
    // The old flag goes false before the callbacks run, so anything registered through the old Ref
    // from now on runs at once instead of joining the new computation's list. The new computation
    // gets its own flag, leaving older Refs superseded for good.
    if (m_alive)
        *m_alive = false;
    runDisposeCallbacks();
    releaseDependencies();
    m_stale = false;
    m_alive = std::make_shared<bool>(true);
    return Ref(m_handle, weak_from_this(), m_alive, tracks);
}

void Node::addDisposeCallback(std::function<void()> callback) {
    m_onDispose.push_back(std::move(callback));
}

void Node::runDisposeCallbacks() {
    // Taken out of the member first, so each callback runs once even if one of them leads back
    // here.
    auto callbacks = std::move(m_onDispose);
    m_onDispose.clear();
    for (auto& callback : callbacks)
        runGuarded(m_name, "dispose callback", callback);
}

void Node::dispose() {
    if (m_alive)
        *m_alive = false;
    // Must come before the cell is marked detached: store() returns null after that, and inputs
    // left unwatched would not be scheduled for disposal.
    releaseDependencies();
    m_detached = true;
    runDisposeCallbacks();
}

void Node::detach() {
    m_detached = true;
    if (m_alive)
        *m_alive = false;
    // Collected before any is called, since a waiter may remove its own listener and change the
    // map.
    std::vector<std::shared_ptr<std::function<void()>>> waiters;
    for (auto& [id, listener] : m_listeners)
        if (listener.wakeOnDrop)
            waiters.push_back(listener.call);
    for (auto& waiter : waiters)
        runGuarded(m_name, "waiter", [&] { (*waiter)(); });
    runDisposeCallbacks();
}

// Raising the busy count holds listeners back until the computation ends. The second counter
// covers computations alone, so that setting a cell is rejected during them but not during a mere
// refresh or read.
Node::Computation::Computation(Node& n) : node(n), store(n.store()) {
    node.m_computing = true;
    if (store) {
        ++store->m_busy;
        ++store->m_activeComputations;
        store->m_computing.push_back(&node);
    }
}

Node::Computation::~Computation() {
    node.m_computing = false;
    // The computation may have destroyed the store. The counts are lowered without a flush, so
    // queued changes wait for the next flushIfIdle.
    if (store && node.m_handle->store == store) {
        popActive(*store, node);
        --store->m_activeComputations;
        --store->m_busy;
    }
}

} // namespace detail

Store& Ref::store() const {
    if (!m_store || !m_store->store)
        throw std::logic_error("The cell store is gone");
    return *m_store->store;
}

void Ref::onDispose(std::function<void()> callback) {
    auto owner = m_owner.lock();
    // A late callback runs unguarded here, so its exception reaches the caller, unlike those run
    // from the cell's list.
    if (!isCurrent() || !owner) {
        callback(); // this computation is already over
        return;
    }
    owner->addDisposeCallback(std::move(callback));
}

Subscription& Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        // Ends the watch held so far; clearing the other's flag below keeps its destructor from
        // removing the listener that moved here.
        reset();
        m_node = std::move(other.m_node);
        m_id = other.m_id;
        m_active = other.m_active;
        other.m_node.reset();
        other.m_active = false;
    }
    return *this;
}

void Subscription::reset() {
    if (!m_active)
        return;
    m_active = false;
    auto node = m_node.lock();
    m_node.reset();
    if (node)
        node->removeListener(m_id);
}

Store::Store(QObject* parent) : QObject(parent), m_handle(std::make_shared<detail::StoreHandle>()) {
    m_handle->store = this;
}

Store::~Store() {
    // Everything that outlives the store (subscriptions, running computations, waiters) sees it gone.
    m_handle->store = nullptr;
    // The local map keeps the cells alive until all have been detached, so a waiter never meets a
    // half-destroyed graph.
    auto nodes = std::move(m_nodes);
    m_nodes.clear();
    m_pending.clear();
    for (auto& [id, node] : nodes)
        node->detach();
    nodes.clear();
    m_retired.clear();
}

std::shared_ptr<detail::Node> Store::findNode(uint64_t id) const {
    auto it = m_nodes.find(id);
    return it == m_nodes.end() ? nullptr : it->second;
}

void Store::insertNode(const std::shared_ptr<detail::Node>& node) {
    m_nodes[node->id()] = node;
}

std::string Store::unsettledMessage(const detail::Node& node) {
    std::string text = "The cell " + node.name() + " is still out of date after " + std::to_string(kSettleRounds) +
                       " rounds of listeners";
    const auto inputs = node.changedInputs();
    if (!inputs.empty()) {
        text += "; its inputs keep changing: ";
        for (size_t i = 0; i < inputs.size(); ++i)
            text += (i ? ", " : "") + inputs[i];
    }
    return text;
}

void Store::rejectSetDuringComputation(const detail::ProviderBase& provider) const {
    if (m_activeComputations == 0)
        return;
    const auto existing = findNode(provider.id());
    const std::string target = existing ? existing->name() : detail::cellName(provider.options(), "settable", provider.id());
    // The stack cannot be empty here, because each active computation has an entry on it.
    const std::string message = "The cell " + target + " was set while " + m_computing.back()->name() +
                                " computes; set cells from a listener or after the computation";
#ifndef NDEBUG
    qFatal("%s", message.c_str());
#endif
    throw SetDuringComputationError(message);
}

void Store::scheduleDisposeCheck(const std::shared_ptr<detail::Node>& node) {
    if (!node->autoDispose() || node->m_disposeQueued)
        return;
    node->m_disposeQueued = true;
    m_disposeCandidates.push_back(node);
    if (m_disposeScheduled)
        return;
    m_disposeScheduled = true;
    // The store is the timer's context object, so the call is dropped if the store is destroyed
    // first.
    QTimer::singleShot(0, this, [this] { flushDisposals(); });
}

void Store::flushDisposals() {
    m_disposeScheduled = false;
    // Dropping one cell may leave its dependencies unwatched; they join the candidates.
    while (!m_disposeCandidates.empty()) {
        // Disposing adds new candidates to the member, so the batch is moved out. If C watches B
        // and B watches A, all auto-dispose and otherwise unwatched, three rounds drop C, B and A.
        auto candidates = std::move(m_disposeCandidates);
        m_disposeCandidates.clear();
        for (auto& weak : candidates) {
            auto node = weak.lock();
            if (!node)
                continue;
            // Cleared before the check, so a cell that is kept now can be queued again later.
            node->m_disposeQueued = false;
            if (node->isWatched())
                continue;
            auto it = m_nodes.find(node->id());
            if (it == m_nodes.end() || it->second != node)
                continue;
            // Removed before disposal, so a dispose callback that asks for the same provider gets
            // a new cell, not the one going away.
            m_nodes.erase(it);
            node->dispose();
        }
    }
}

void Store::enqueue(const std::shared_ptr<detail::Node>& node) {
    if (node->m_queued)
        return;
    node->m_queued = true;
    m_pending.push_back(node);
}

void Store::flushIfIdle() {
    // A change made by a listener does not start a nested flush; it joins the queue, and the
    // running loop picks it up in its next batch.
    if (m_busy == 0 && !m_flushing && !m_pending.empty())
        flush();
}

void Store::flush() {
    m_flushing = true;
    // A listener may destroy the store: the handle tells, and nothing of `this` is touched after.
    const auto handle = m_handle;
    while (handle->store && !m_pending.empty()) {
        auto batch = std::move(m_pending);
        m_pending.clear();
        // Lets a cell of this batch be queued again if a listener changes it.
        for (auto& node : batch)
            node->m_queued = false;
        // First every watched cell is brought up to date, then the watchers hear of it.
        for (auto& node : batch) {
            // Computations keep their own errors; only a cycle can end up here.
            ++m_busy;
            detail::runGuarded(node->name(), "refresh", [&] { node->ensureFresh(); });
            --m_busy;
        }
        for (auto& node : batch) {
            if (!handle->store)
                return;
            node->notifyListeners();
        }
    }
    if (handle->store)
        m_flushing = false;
}

void Store::retire(std::shared_ptr<void> object) {
    m_retired.push_back(std::move(object));
    if (m_retireScheduled)
        return;
    m_retireScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_retireScheduled = false;
        // Objects die with the local list, after the flag and member are reset, so a destructor
        // that retires something else starts a new timer.
        auto retired = std::move(m_retired);
        m_retired.clear();
    });
}

void Store::addPostFrameCallback(std::function<void()> callback) {
    // Posted events (paint, layout) queued during this frame run first; then the callback.
    QTimer::singleShot(0, QCoreApplication::instance(), std::move(callback));
}

namespace {
// Holds a subscription for as long as its parent QObject lives.
class SubscriptionHolder : public QObject {
public:
    SubscriptionHolder(QObject* owner, Subscription subscription)
        : QObject(owner), m_subscription(std::move(subscription)) {}

private:
    Subscription m_subscription;
};
} // namespace

void Store::keepWith(QObject* owner, Subscription subscription) {
    // The owner, as QObject parent, deletes the holder, whose subscription then removes the
    // listener. The owner must not be null and must live in the calling thread.
    new SubscriptionHolder(owner, std::move(subscription));
}

} // namespace cells
