#pragma once

// Time source of the server. Stored timestamps are microseconds since the Unix epoch in UTC; the
// simulation and the health sampler read the time only through a Clock so that tests can set it.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace quorvane::dev_server {

using Micros = std::chrono::microseconds;
using TimePoint = std::chrono::sys_time<Micros>;

inline std::int64_t toMicros(TimePoint t) {
    return t.time_since_epoch().count();
}
inline TimePoint fromMicros(std::int64_t us) {
    return TimePoint(Micros(us));
}

class Clock {
public:
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
};

class SystemClock final : public Clock {
public:
    TimePoint now() const override {
        return std::chrono::time_point_cast<Micros>(std::chrono::system_clock::now());
    }
};

// A clock that only moves when told to; safe to read from several threads.
class ManualClock final : public Clock {
public:
    explicit ManualClock(TimePoint start) : m_now(toMicros(start)) {}
    TimePoint now() const override { return fromMicros(m_now.load()); }
    void set(TimePoint t) { m_now.store(toMicros(t)); }
    void advance(Micros by) { m_now.fetch_add(by.count()); }

private:
    std::atomic<std::int64_t> m_now;
};

} // namespace quorvane::dev_server
