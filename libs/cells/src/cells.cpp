#include "cells/cells.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

namespace cells {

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

Node::~Node() {
    for (auto& dependency : m_dependencies)
        dependency->m_dependents.erase(this);
    runDisposeCallbacks();
}

void Node::ensureFresh() {
    if (!m_dirty)
        return;
    for (auto& dependency : m_dependencies)
        dependency->ensureFresh();
    // A dependency's refresh may already have recomputed this node.
    if (m_dirty)
        recompute();
}

void Node::markDirty(std::vector<std::shared_ptr<Node>>& watched) {
    if (m_dirty)
        return;
    m_dirty = true;
    if (!m_listeners.empty())
        watched.push_back(shared_from_this());
    const auto dependents = m_dependents;
    for (Node* dependent : dependents)
        dependent->markDirty(watched);
}

void Node::changed() {
    auto keepAlive = shared_from_this();
    // Mark every cell downstream first, then bring the watched ones up to date, so that no watcher
    // sees a mix of old and new values.
    std::vector<std::shared_ptr<Node>> watched;
    const auto dependents = m_dependents;
    for (Node* dependent : dependents)
        dependent->markDirty(watched);
    notifyListeners();
    for (auto& node : watched)
        node->ensureFresh();
}

void Node::notifyListeners() {
    // Copy first: a listener may add or remove listeners.
    std::vector<uint64_t> ids;
    ids.reserve(m_listeners.size());
    for (const auto& [id, _] : m_listeners)
        ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    for (uint64_t id : ids) {
        auto it = m_listeners.find(id);
        if (it != m_listeners.end()) {
            auto listener = it->second;
            listener();
        }
    }
}

uint64_t Node::addListener(std::function<void()> listener) {
    const uint64_t id = m_nextListener++;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

void Node::removeListener(uint64_t id) {
    m_listeners.erase(id);
    if (!isWatched())
        m_store.scheduleDisposeCheck(shared_from_this());
}

void Node::addDependency(const std::shared_ptr<Node>& dependency) {
    if (dependency.get() == this)
        throw std::logic_error("A cell cannot watch itself");
    if (std::find(m_dependencies.begin(), m_dependencies.end(), dependency) != m_dependencies.end())
        return;
    m_dependencies.push_back(dependency);
    dependency->m_dependents.insert(this);
}

void Node::clearDependencies() {
    auto old = std::move(m_dependencies);
    m_dependencies.clear();
    for (auto& dependency : old) {
        dependency->m_dependents.erase(this);
        if (!dependency->isWatched())
            m_store.scheduleDisposeCheck(dependency);
    }
}

void Node::runDisposeCallbacks() {
    auto callbacks = std::move(m_onDispose);
    m_onDispose.clear();
    for (auto& callback : callbacks)
        callback();
}

} // namespace detail

void Ref::onDispose(std::function<void()> callback) {
    if (auto owner = m_owner.lock())
        owner->addDisposeCallback(std::move(callback));
}

Subscription& Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        reset();
        m_node = std::move(other.m_node);
        m_id = other.m_id;
        other.m_node.reset();
    }
    return *this;
}

void Subscription::reset() {
    if (m_node) {
        auto node = std::move(m_node);
        m_node.reset();
        node->removeListener(m_id);
    }
}

Store::Store(QObject* parent) : QObject(parent) {}

Store::~Store() {
    // Drop dependents before their dependencies.
    auto nodes = std::move(m_nodes);
    m_nodes.clear();
    nodes.clear();
}

std::shared_ptr<detail::Node> Store::findNode(const void* key) const {
    auto it = m_nodes.find(key);
    return it == m_nodes.end() ? nullptr : it->second;
}

void Store::insertNode(const std::shared_ptr<detail::Node>& node) {
    m_nodes[node->key()] = node;
}

void Store::scheduleDisposeCheck(const std::shared_ptr<detail::Node>& node) {
    if (!node->autoDispose())
        return;
    m_disposeCandidates.push_back(node);
    if (m_disposeScheduled)
        return;
    m_disposeScheduled = true;
    QTimer::singleShot(0, this, [this] { flushDisposals(); });
}

void Store::flushDisposals() {
    m_disposeScheduled = false;
    // Dropping one cell may leave its dependencies unwatched; they join the candidates.
    while (!m_disposeCandidates.empty()) {
        auto candidates = std::move(m_disposeCandidates);
        m_disposeCandidates.clear();
        for (auto& weak : candidates) {
            auto node = weak.lock();
            if (!node || node->isWatched())
                continue;
            auto it = m_nodes.find(node->key());
            if (it == m_nodes.end() || it->second != node)
                continue;
            m_nodes.erase(it);
            node->clearDependencies();
            node->runDisposeCallbacks();
        }
    }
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
    new SubscriptionHolder(owner, std::move(subscription));
}

} // namespace cells
