#pragma once

#include "cells/cells.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>
#include <stdexcept>

namespace cells_test {

inline void spinEvents() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Runs the event loop until `done` holds or about a second passes.
template <class Pred> bool spinUntil(Pred done) {
    for (int i = 0; i < 200 && !done(); ++i) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

inline QCoro::Task<void> delay(std::chrono::milliseconds ms) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

// Waits (up to about ten seconds) for a task and returns its value or rethrows its exception.
template <class T> T waitOrThrow(QCoro::Task<T> task) {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    auto runner = [&]() -> QCoro::Task<void> {
        try {
            value.emplace(co_await std::move(task));
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    auto running = runner();
    for (int i = 0; i < 10 && !done; ++i)
        spinUntil([&] { return done; });
    if (!done)
        throw std::runtime_error("The task did not finish");
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

// An auto-dispose cell that follows `input` and counts its computations and their disposals.
struct CountingCell {
    explicit CountingCell(const cells::StateProvider<int>& input)
        : provider(
              [this, &input](cells::Ref& ref) {
                  ++computed;
                  ref.onDispose([this] { ++disposed; });
                  return ref.watch(input);
              },
              {.autoDispose = true}) {}
    CountingCell(const CountingCell&) = delete;
    CountingCell& operator=(const CountingCell&) = delete;

    int computed = 0;
    int disposed = 0;
    cells::Provider<int> provider;
};

} // namespace cells_test
