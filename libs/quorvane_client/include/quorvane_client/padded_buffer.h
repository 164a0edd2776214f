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

    // Room for `size` bytes of text, so that appending them does not move what came before.
    void reserve(std::size_t size) { m_bytes.reserve(size + kPadding); }

    // Appends what `read(destination, room)` writes, up to `room` bytes; it returns the count written
    // (0 or less: nothing). Reads straight into the buffer, without a copy in between.
    template <class Read> std::size_t appendFrom(std::size_t room, Read&& read) {
        m_bytes.resize(m_size + room + kPadding, '\0');
        const auto got = read(m_bytes.data() + m_size, room);
        const std::size_t added = got > 0 ? static_cast<std::size_t>(got) : 0;
        m_size += added;
        m_bytes.resize(m_size + kPadding);
        std::memset(m_bytes.data() + m_size, 0, kPadding);
        return added;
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
