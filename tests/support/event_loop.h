#pragma once

// Running the event loop in tests without sleeping.

#include <QCoreApplication>
#include <QEvent>

namespace quorvane::test {

// Delivers what is already queued (layout requests, repaints, deferred deletions, timers that are
// due) and what that delivery queues in turn, and returns without waiting for anything further: for
// checking what a change has done once the event loop has run, or that something did not happen.
inline void deliverQueuedEvents() {
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

} // namespace quorvane::test
