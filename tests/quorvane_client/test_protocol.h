#pragma once

// A small serializer for the call runtime's tests: one plain record and one exception record.

#include <cstdint>
#include <serialization/json_read.h>
#include <serialization/serialization.h>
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

class TestProtocol : public serialization::SerializationManager {
public:
    static const TestProtocol& instance() {
        static const TestProtocol protocol;
        return protocol;
    }

    serialization::DecodedValue deserialize(const simdjson::dom::element& data,
                                            std::string_view type) const override {
        if (auto reader = m_types.find(type))
            return reader(data);
        return SerializationManager::deserialize(data, type);
    }

    serialization::DecodedValue deserializeByClassName(const simdjson::dom::element& wrapper) const override {
        const auto name = classNameOf(wrapper);
        if (name && !name->ends_with("?") && m_types.find(*name))
            return deserialize(dataOf(wrapper), *name);
        return SerializationManager::deserializeByClassName(wrapper);
    }

private:
    TestProtocol() {
        m_types.addWithNullable<Point>();
        m_types.addWithNullable<TestFailure>();
    }

    serialization::TypeTable m_types;
};

} // namespace quorvane::client::test
