/*
 * Point and TestFailure describe themselves through a className and a fields() tuple of member
 * pointers, and TestProtocol registers both in its private constructor, so the shared instance()
 * knows them as soon as it exists.
 */
#pragma once

// A small serializer for the call runtime's tests: one plain record and one exception record.

#include <cstdint>
#include <serialization/json_read.h>
#include <serialization/serialization.h>
#include <serialization/table_protocol.h>
#include <string>
#include <tuple>

namespace quorvane::client::test {

struct Point {
    std::int64_t x = 0;
    std::optional<std::string> label;

    static constexpr std::string_view className = "Point";
    static constexpr auto fields() {
        return std::tuple{serialization::field("x", &Point::x), serialization::field("label", &Point::label)};
    }
    bool operator==(const Point&) const = default;
};

struct TestFailure : serialization::SerializableExceptionRecord<TestFailure> {
    std::string message;

    static constexpr std::string_view className = "TestFailure";
    static constexpr auto fields() {
        return std::tuple{serialization::field("message", &TestFailure::message)};
    }
};

class TestProtocol : public serialization::TableProtocol {
public:
    static const TestProtocol& instance() {
        // Built on the first call; the language guarantees a single construction even when several
        // threads make that call at once.
        static const TestProtocol protocol;
        return protocol;
    }

private:
    TestProtocol() {
        addClass<Point>();
        addClass<TestFailure>();
    }
};

} // namespace quorvane::client::test
