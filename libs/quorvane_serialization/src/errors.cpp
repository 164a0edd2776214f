/*
 * Keeps an error's message and the path to the failing value, rebuilding the full text after each
 * change. Paths grow from the inside out, so callers prepend the innermost part first.
 */
#include "serialization/errors.h"

namespace quorvane::serialization {

SerializationError::SerializationError(std::string message, bool pathInWhat)
    : m_message(std::move(message)), m_pathInWhat(pathInWhat) {
    update();
}

void SerializationError::prependField(std::string_view key) {
    // A dot goes before a field but not before an index: "items" joins "[2].name" as
    // "items[2].name".
    const bool separate = !m_path.empty() && m_path.front() != '[';
    m_path = std::string(key) + (separate ? "." : "") + m_path;
    update();
}

void SerializationError::prependIndex(std::size_t index) {
    const bool field = !m_path.empty() && m_path.front() != '[';
    std::string prefix = "[";
    prefix += std::to_string(index);
    prefix += field ? "]." : "]";
    m_path = prefix + m_path;
    update();
}

void SerializationError::update() {
    m_what = m_message;
    if (m_pathInWhat && !m_path.empty())
        m_what += " (at " + m_path + ")";
}

} // namespace quorvane::serialization
