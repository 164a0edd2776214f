#include "quorvane_client/call_canceller.h"

#include <utility>

namespace quorvane::client {

namespace {

thread_local std::shared_ptr<CallCanceller::State> t_current;

} // namespace

CallCanceller::Scope::Scope(std::shared_ptr<State> state) : m_previous(std::exchange(t_current, std::move(state))) {}

CallCanceller::Scope::~Scope() {
    t_current = std::move(m_previous);
}

CallCanceller& CallCanceller::operator=(CallCanceller&& other) noexcept {
    if (this != &other) {
        cancel();
        m_state = std::move(other.m_state);
    }
    return *this;
}

void CallCanceller::cancel() {
    if (!m_state || m_state->cancelled)
        return;
    m_state->cancelled = true;
    // A listener may end its call at once, which unregisters it: take them all first.
    auto listeners = std::move(m_state->listeners);
    m_state->listeners.clear();
    for (auto& [id, listener] : listeners)
        listener();
}

std::shared_ptr<CallCanceller::State> CallCanceller::current() {
    return t_current;
}

} // namespace quorvane::client
