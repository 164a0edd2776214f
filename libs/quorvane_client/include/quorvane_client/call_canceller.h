#pragma once

// Abandoning calls whose answer is no longer wanted (a cell whose computation was superseded by a
// newer one). A call belongs to the canceller whose scope was open when the call was started:
//
//   CallCanceller canceller;                      // kept by the computation
//   QCoro::Task<SessionLogResult> call = [&] {
//       auto scope = canceller.scope();
//       return client.insights.getSessionLog(100, filter);
//   }();
//   ...
//   canceller.cancel();  // or destroy it: the call ends with CallAbortedException
//
// A cancelled call that still waits for a free connection is never sent; one that is running has its
// request aborted. Both end at once, so they never hold a connection that a newer call needs.
// Cancellers are used on one thread (the thread running the calls).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace quorvane::client {

class CallCanceller {
public:
    struct State {
        bool cancelled = false;
        std::uint64_t nextId = 0;
        std::map<std::uint64_t, std::function<void()>> listeners;
    };

    // Makes the calls started on this thread while it lives belong to a canceller.
    class Scope {
    public:
        explicit Scope(std::shared_ptr<State> state);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::shared_ptr<State> m_previous;
    };

    CallCanceller() : m_state(std::make_shared<State>()) {}
    // Cancels what is still outstanding.
    ~CallCanceller() { cancel(); }
    CallCanceller(CallCanceller&&) noexcept = default;
    CallCanceller& operator=(CallCanceller&& other) noexcept;
    CallCanceller(const CallCanceller&) = delete;
    CallCanceller& operator=(const CallCanceller&) = delete;

    [[nodiscard]] Scope scope() const { return Scope(m_state); }
    void cancel();
    bool isCancelled() const noexcept { return m_state && m_state->cancelled; }

    // The canceller whose scope is open on this thread, if any (for the call runtime).
    static std::shared_ptr<State> current();

private:
    std::shared_ptr<State> m_state;
};

} // namespace quorvane::client
