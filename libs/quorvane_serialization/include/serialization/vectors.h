#pragma once

// The vector value kinds: dense float vectors (Vector), half-precision vectors (HalfVector), sparse
// vectors (SparseVector) and bit strings (Bit), with their JSON, text and byte forms. The byte forms are
// big-endian and match the binary transfer formats of PostgreSQL's vector extension.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::serialization {

// A dense vector of doubles; its byte form stores 32-bit floats.
class Vector {
public:
    Vector() = default;
    explicit Vector(std::vector<double> values) : m_values(std::move(values)) {}

    const std::vector<double>& values() const { return m_values; }
    std::size_t dimensions() const { return m_values.size(); }

    // Text form: the JSON array, e.g. "[1.0,2.5]" (non-finite elements as NaN/Infinity).
    std::string toString() const;
    // Text that is a JSON array of floating-point numbers (an integer element is a TypeError).
    static Vector parse(std::string_view text);
    // 16-bit dimension count, 16-bit reserved 0, then the 32-bit floats. ArgumentError above 65535 entries.
    std::vector<std::uint8_t> toBinary() const;
    static Vector fromBinary(std::span<const std::uint8_t> bytes); // FormatError when malformed

    bool operator==(const Vector&) const = default;

private:
    std::vector<double> m_values;
};

// A dense vector of doubles whose byte form stores IEEE half-precision floats.
class HalfVector {
public:
    HalfVector() = default;
    explicit HalfVector(std::vector<double> values) : m_values(std::move(values)) {}

    const std::vector<double>& values() const { return m_values; }
    std::size_t dimensions() const { return m_values.size(); }

    std::string toString() const;
    static HalfVector parse(std::string_view text);
    std::vector<std::uint8_t> toBinary() const;
    static HalfVector fromBinary(std::span<const std::uint8_t> bytes);

    bool operator==(const HalfVector&) const = default;

private:
    std::vector<double> m_values;
};

// Conversions between doubles and IEEE half-precision bit patterns (round to nearest, ties to even).
std::uint16_t doubleToHalf(double value);
double halfToDouble(std::uint16_t bits);

// A sparse vector: a dimension count, ascending 0-based indices and one value per index.
class SparseVector {
public:
    // Dense JSON arrays longer than this are refused by the writer (a tiny text form could otherwise ask
    // for gigabytes of output).
    static constexpr std::int64_t maxDenseDimensions = 1 << 24;

    SparseVector() = default;
    // ArgumentError unless 0 <= dimensions <= 2^31-1, indices strictly ascending within [0, dimensions),
    // and one value per index.
    SparseVector(std::int64_t dimensions, std::vector<std::int64_t> indices, std::vector<double> values);
    // Stores every position whose value is not 0.0 (NaN is stored, -0.0 is not).
    static SparseVector fromDense(std::span<const double> values);

    std::int64_t dimensions() const { return m_dimensions; }
    const std::vector<std::int64_t>& indices() const { return m_indices; }
    const std::vector<double>& values() const { return m_values; }
    std::vector<double> toDense() const;

    // Text form: "{" + (index + 1) ":" value, joined by "," + "}/" + dimensions, e.g. "{1:1.5,3:2.0}/5".
    std::string toString() const;
    // The text form above when the text begins with "{" and contains "}/", else a dense JSON array.
    static SparseVector parse(std::string_view text);
    std::vector<std::uint8_t> toBinary() const;
    static SparseVector fromBinary(std::span<const std::uint8_t> bytes);

    bool operator==(const SparseVector&) const = default;

private:
    std::int64_t m_dimensions = 0;
    std::vector<std::int64_t> m_indices;
    std::vector<double> m_values;
};

// A string of bits; bit i is bit (7 - i mod 8) of byte i / 8, so the first bit is the most significant
// bit of the first byte. Bits beyond the length in the last byte are zero.
class Bit {
public:
    Bit() = default;
    // ArgumentError when the byte count is not ceil(length / 8); trailing bits are cleared.
    Bit(std::int64_t length, std::vector<std::uint8_t> bytes);
    static Bit fromBools(const std::vector<bool>& bits);

    std::int64_t length() const { return m_length; }
    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }
    bool operator[](std::int64_t i) const {
        return (m_bytes[static_cast<std::size_t>(i / 8)] >> (7 - i % 8)) & 1;
    }
    std::vector<bool> toBools() const;

    // Text form: one "0" or "1" per bit, first bit first.
    std::string toString() const;
    // The bit-string form when the text contains "0" or "1", else a JSON array (bit set for 1 or true).
    static Bit parse(std::string_view text);
    // 32-bit bit count, then the bytes.
    std::vector<std::uint8_t> toBinary() const;
    static Bit fromBinary(std::span<const std::uint8_t> bytes);

    bool operator==(const Bit&) const = default;

private:
    std::int64_t m_length = 0;
    std::vector<std::uint8_t> m_bytes;
};

} // namespace quorvane::serialization
