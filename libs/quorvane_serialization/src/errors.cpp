#include "serialization/errors.h"

namespace quorvane::serialization {

SerializationError::SerializationError(std::string message, bool pathInWhat)
    : m_message(std::move(message)), m_pathInWhat(pathInWhat) {
    update();
}

void SerializationError::prependField(std::string_view key) {
    if (m_path.empty() || m_path.front() == '[')
        m_path.insert(0, key);
    else
        m_path.insert(0, std::string(key) + ".");
    update();
}

void SerializationError::prependIndex(std::size_t index) {
    const bool field = !m_path.empty() && m_path.front() != '[';
    m_path.insert(0, "[" + std::to_string(index) + "]" + (field ? "." : ""));
    update();
}

void SerializationError::update() {
    m_what = m_message;
    if (m_pathInWhat && !m_path.empty())
        m_what += " (at " + m_path + ")";
}

} // namespace quorvane::serialization
