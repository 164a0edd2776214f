#pragma once

// Bytes followed by zeroed padding that a JSON parser may read past the end of the text (the parser
// reads whole blocks, up to 64 bytes beyond the last byte). The buffer owns the padding, so handing
// `readable()` to the parser is within what it may read.
//
// The bytes live in one block from malloc that grows with realloc: a large block is then moved by
// remapping its pages rather than by copying, so a body of N bytes never needs the memory of two
// copies while it grows, and room reserved but not yet written costs no memory.

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace quorvane::client {

class PaddedBuffer {
public:
    static constexpr std::size_t kPadding = 64;

    PaddedBuffer() { grow(0); }
    explicit PaddedBuffer(std::string_view text) : PaddedBuffer() { append(text.data(), text.size()); }
    PaddedBuffer(const PaddedBuffer& other) : PaddedBuffer() { append(other.data(), other.size()); }
    PaddedBuffer(PaddedBuffer&& other) noexcept
        : m_bytes(std::exchange(other.m_bytes, nullptr)), m_size(std::exchange(other.m_size, 0)),
          m_capacity(std::exchange(other.m_capacity, 0)) {}
    PaddedBuffer& operator=(PaddedBuffer other) noexcept {
        std::swap(m_bytes, other.m_bytes);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
        return *this;
    }
    ~PaddedBuffer() { std::free(m_bytes); }

    void append(const char* data, std::size_t size) {
        if (size == 0)
            return;
        makeRoom(size);
        std::memcpy(m_bytes + m_size, data, size);
        m_size += size;
        std::memset(m_bytes + m_size, 0, kPadding);
    }

    // Room for `size` bytes of text, so that appending them does not move what came before.
    void reserve(std::size_t size) {
        if (size > m_capacity)
            grow(size);
    }

    // Appends what `read(destination, room)` writes, up to `room` bytes; it returns the count written
    // (0 or less: nothing). Reads straight into the buffer, without a copy in between.
    template <class Read> std::size_t appendFrom(std::size_t room, Read&& read) {
        makeRoom(room);
        const auto got = read(m_bytes + m_size, room);
        const std::size_t added = got > 0 ? std::min(static_cast<std::size_t>(got), room) : 0;
        m_size += added;
        std::memset(m_bytes + m_size, 0, kPadding);
        return added;
    }

    // A moved-from buffer reads as empty text.
    const char* data() const noexcept { return m_bytes ? m_bytes : kEmpty; }
    std::size_t size() const noexcept { return m_size; }
    bool empty() const noexcept { return m_size == 0; }
    // How many bytes from data() may be read: the text and its padding.
    std::size_t readable() const noexcept { return m_size + kPadding; }
    std::string_view view() const noexcept { return {data(), m_size}; }
    std::string toString() const { return std::string(view()); }

private:
    static constexpr char kEmpty[kPadding] = {};

    // Room for `more` bytes after the text: at least double the capacity, so appends stay amortised.
    void makeRoom(std::size_t more) {
        if (more > m_capacity - m_size)
            grow(std::max(m_size + more, m_capacity * 2));
    }
    void grow(std::size_t capacity) {
        void* bytes = std::realloc(m_bytes, capacity + kPadding);
        if (!bytes)
            throw std::bad_alloc();
        m_bytes = static_cast<char*>(bytes);
        m_capacity = capacity;
        std::memset(m_bytes + m_size, 0, kPadding);
    }

    char* m_bytes = nullptr; // the text, then kPadding zero bytes
    std::size_t m_size = 0;
    std::size_t m_capacity = 0; // of text, not counting the padding
};

} // namespace quorvane::client
