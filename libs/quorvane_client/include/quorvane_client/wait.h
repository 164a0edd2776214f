#pragma once

// Runs a task to completion in a nested event loop, for code outside coroutines (the command-line
// tool, tests). Unlike QCoro::waitFor it hands on the task's exception instead of waiting forever.

#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <type_traits>

namespace quorvane::client {

// Thrown by waitForTask when the task has not finished within the given limit.
class WaitLimitExceeded : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace detail {

template <typename T> struct WaitState {
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
    bool done = false;
    QEventLoop* loop = nullptr;
};

template <typename T> QCoro::Task<> runCapturing(QCoro::Task<T> task, std::shared_ptr<WaitState<T>> state) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
        } else {
            state->value.emplace(co_await task);
        }
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    if (state->loop)
        state->loop->quit();
}

} // namespace detail

// Returns the task's result or rethrows its exception. With a limit, a task still running after it
// makes this throw WaitLimitExceeded (the task itself keeps running).
template <typename T>
T waitForTask(QCoro::Task<T> task, std::optional<std::chrono::milliseconds> limit = std::nullopt) {
    auto state = std::make_shared<detail::WaitState<T>>();
    auto runner = detail::runCapturing<T>(std::move(task), state);
    if (!state->done) {
        QEventLoop loop;
        state->loop = &loop;
        QTimer guard;
        if (limit) {
            guard.setSingleShot(true);
            QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
            guard.start(*limit);
        }
        loop.exec();
        state->loop = nullptr;
        if (!state->done)
            throw WaitLimitExceeded("the task did not finish within " + std::to_string(limit->count()) +
                                    " ms");
    }
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->value);
}

} // namespace quorvane::client
