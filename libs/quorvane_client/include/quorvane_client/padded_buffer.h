#pragma once

// Bytes followed by zeroed padding that a JSON parser may read past the end of the text (the parser
// reads whole blocks, up to 64 bytes beyond the last byte). The buffer owns the padding, so handing
// `readable()` to the parser is within what it may read.

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace quorvane::client {

class PaddedBuffer {
public:
    static constexpr std::size_t kPadding = 64;

    PaddedBuffer() : m_bytes(kPadding, '\0') {}
    explicit PaddedBuffer(std::string_view text) : PaddedBuffer() { append(text.data(), text.size()); }

    void append(const char* data, std::size_t size) {
        if (size == 0)
            return;
        m_bytes.resize(m_size + size + kPadding, '\0');
        std::memcpy(m_bytes.data() + m_size, data, size);
        m_size += size;
    }

    const char* data() const noexcept { return m_bytes.data(); }
    std::size_t size() const noexcept { return m_size; }
    bool empty() const noexcept { return m_size == 0; }
    // How many bytes from data() may be read: the text and its padding.
    std::size_t readable() const noexcept { return m_size + kPadding; }
    std::string_view view() const noexcept { return {m_bytes.data(), m_size}; }
    std::string toString() const { return std::string(view()); }

private:
    std::string m_bytes; // the text, then kPadding zero bytes
    std::size_t m_size = 0;
};

} // namespace quorvane::client
