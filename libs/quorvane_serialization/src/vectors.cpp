#include "serialization/vectors.h"

#include "serialization/json_read.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

namespace quorvane::serialization {

namespace {

// ---- big-endian byte helpers ----

void putU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> s));
}
std::uint16_t getU16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}
std::uint32_t getU32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 |
           b[at + 3];
}
void putF32(std::vector<std::uint8_t>& out, double v) {
    putU32(out, std::bit_cast<std::uint32_t>(static_cast<float>(v)));
}
double getF32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::bit_cast<float>(getU32(b, at));
}

void requireSize(std::span<const std::uint8_t> bytes, std::size_t expected, std::string_view kind) {
    if (bytes.size() != expected)
        throw FormatError("Invalid " + std::string(kind) + " bytes: expected " + std::to_string(expected) +
                          " bytes, got " + std::to_string(bytes.size()));
}

// ---- JSON helpers ----

std::string arrayText(const std::vector<double>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i)
            out.push_back(',');
        appendDouble(out, values[i]);
    }
    out.push_back(']');
    return out;
}

[[noreturn]] void throwNoDeserialization(const JsonElement& e) {
    throw DeserializationTypeNotFoundException("No deserialization found for type " + dataTypeName(e));
}

// Elements of a JSON array that must all be floating-point numbers.
std::vector<double> floatElements(const simdjson::dom::array& arr) {
    // A large array left out of the parse is an array of objects (see ParsedJson).
    if (detail::splitArrayOf(arr)) {
        TypeError err("expected double, found Map");
        err.prependIndex(0);
        throw err;
    }
    std::vector<double> values;
    values.reserve(arr.size());
    std::size_t i = 0;
    for (const JsonElement item : arr) {
        // An integer literal beyond 64 bits is parsed as a double but is still an integer element.
        if (item.type() != simdjson::dom::element_type::DOUBLE || isWideIntegerLiteral(item)) {
            TypeError err("expected double, found " + std::string(jsonKindName(item)));
            err.prependIndex(i);
            throw err;
        }
        values.push_back(item.get_double().value_unsafe());
        ++i;
    }
    return values;
}

// Parses text as JSON that must be an array, and reads it with `fromArray`.
template <class Fn> auto fromJsonArrayText(std::string_view text, Fn fromArray) {
    ParsedJson doc(text);
    simdjson::dom::array arr;
    if (doc.root().get_array().get(arr) != simdjson::SUCCESS)
        throwTypeMismatch("List", doc.root());
    auto value = fromArray(arr);
    doc.checkUnread();
    return value;
}

bool parseInt64(std::string_view s, std::int64_t& out) {
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    auto res = std::from_chars(s.data(), s.data() + s.size(), out);
    return !s.empty() && res.ec == std::errc() && res.ptr == s.data() + s.size();
}

// A double in text: the forms the writer produces, plus NaN and Infinity with an optional sign.
bool parseDoubleText(std::string_view s, double& out) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    bool negative = false;
    std::string_view body = s;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (body == "NaN") {
        out = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    if (body == "Infinity") {
        out = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return true;
    }
    if (body.empty() || !((body.front() >= '0' && body.front() <= '9') || body.front() == '.'))
        return false;
    double v = 0;
    auto res = std::from_chars(body.data(), body.data() + body.size(), v);
    if (res.ptr != body.data() + body.size() ||
        (res.ec != std::errc() && res.ec != std::errc::result_out_of_range))
        return false;
    if (res.ec == std::errc::result_out_of_range) {
        // Overflow reads as infinity, underflow as zero.
        const bool tiny =
            body.find_first_of("eE") != std::string_view::npos && body[body.find_first_of("eE") + 1] == '-';
        v = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    out = negative ? -v : v;
    return true;
}

} // namespace

// ---- Vector ----

std::string Vector::toString() const {
    return arrayText(m_values);
}

Vector Vector::parse(std::string_view text) {
    return fromJsonArrayText(text, [](const simdjson::dom::array& a) { return Vector(floatElements(a)); });
}

std::vector<std::uint8_t> Vector::toBinary() const {
    if (m_values.size() > 0xFFFF)
        throw ArgumentError("A Vector of " + std::to_string(m_values.size()) +
                            " dimensions has no byte form");
    std::vector<std::uint8_t> out;
    out.reserve(4 + 4 * m_values.size());
    putU16(out, static_cast<std::uint16_t>(m_values.size()));
    putU16(out, 0);
    for (double v : m_values)
        putF32(out, v);
    return out;
}

Vector Vector::fromBinary(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4)
        requireSize(bytes, 4, "Vector");
    const std::size_t dim = getU16(bytes, 0);
    if (getU16(bytes, 2) != 0)
        throw FormatError("Expected unused byte to be 0.");
    requireSize(bytes, 4 + 4 * dim, "Vector");
    std::vector<double> values(dim);
    for (std::size_t i = 0; i < dim; ++i)
        values[i] = getF32(bytes, 4 + 4 * i);
    return Vector(std::move(values));
}

// ---- HalfVector ----

std::uint16_t doubleToHalf(double value) {
    const auto f = std::bit_cast<std::uint32_t>(static_cast<float>(value));
    const std::uint16_t sign = static_cast<std::uint16_t>((f >> 16) & 0x8000);
    const std::uint32_t exp = (f >> 23) & 0xFF;
    std::uint32_t mant = f & 0x7FFFFF;
    if (exp == 0xFF) // infinity or NaN (keep NaN a NaN)
        return static_cast<std::uint16_t>(sign | 0x7C00 | (mant ? 0x200 | (mant >> 13) : 0));
    const int e = static_cast<int>(exp) - 127 + 15;
    if (e >= 31)
        return static_cast<std::uint16_t>(sign | 0x7C00);
    if (e <= 0) {
        if (e < -10)
            return sign;
        mant |= 0x800000;
        const int shift = 14 - e;
        std::uint32_t half = mant >> shift;
        const std::uint32_t rem = mant & ((1u << shift) - 1);
        const std::uint32_t halfway = 1u << (shift - 1);
        if (rem > halfway || (rem == halfway && (half & 1)))
            ++half;
        return static_cast<std::uint16_t>(sign | half);
    }
    std::uint32_t half = (static_cast<std::uint32_t>(e) << 10) | (mant >> 13);
    const std::uint32_t rem = mant & 0x1FFF;
    if (rem > 0x1000 || (rem == 0x1000 && (half & 1)))
        ++half; // may carry into the exponent, up to infinity: correct rounding
    return static_cast<std::uint16_t>(sign | half);
}

double halfToDouble(std::uint16_t bits) {
    const int sign = bits >> 15;
    const int exp = (bits >> 10) & 0x1F;
    const int frac = bits & 0x3FF;
    double v;
    if (exp == 0)
        v = std::ldexp(frac, -24);
    else if (exp == 31)
        v = frac ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity();
    else
        v = std::ldexp(frac + 1024, exp - 25);
    return sign ? -v : v;
}

std::string HalfVector::toString() const {
    return arrayText(m_values);
}

HalfVector HalfVector::parse(std::string_view text) {
    return fromJsonArrayText(text,
                             [](const simdjson::dom::array& a) { return HalfVector(floatElements(a)); });
}

std::vector<std::uint8_t> HalfVector::toBinary() const {
    if (m_values.size() > 0xFFFF)
        throw ArgumentError("A HalfVector of " + std::to_string(m_values.size()) +
                            " dimensions has no byte form");
    std::vector<std::uint8_t> out;
    out.reserve(4 + 2 * m_values.size());
    putU16(out, static_cast<std::uint16_t>(m_values.size()));
    putU16(out, 0);
    for (double v : m_values)
        putU16(out, doubleToHalf(v));
    return out;
}

HalfVector HalfVector::fromBinary(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4)
        requireSize(bytes, 4, "HalfVector");
    const std::size_t dim = getU16(bytes, 0);
    if (getU16(bytes, 2) != 0)
        throw FormatError("expected unused to be 0");
    requireSize(bytes, 4 + 2 * dim, "HalfVector");
    std::vector<double> values(dim);
    for (std::size_t i = 0; i < dim; ++i)
        values[i] = halfToDouble(getU16(bytes, 4 + 2 * i));
    return HalfVector(std::move(values));
}

// ---- SparseVector ----

SparseVector::SparseVector(std::int64_t dimensions, std::vector<std::int64_t> indices,
                           std::vector<double> values)
    : m_dimensions(dimensions), m_indices(std::move(indices)), m_values(std::move(values)) {
    if (dimensions < 0 || dimensions > std::numeric_limits<std::int32_t>::max())
        throw ArgumentError("SparseVector dimension count out of range: " + std::to_string(dimensions));
    if (m_indices.size() != m_values.size())
        throw ArgumentError("SparseVector needs one value per index");
    for (std::size_t i = 0; i < m_indices.size(); ++i) {
        if (m_indices[i] < 0 || m_indices[i] >= dimensions || (i > 0 && m_indices[i] <= m_indices[i - 1]))
            throw ArgumentError("SparseVector indices must ascend within 0.." +
                                std::to_string(dimensions - 1));
    }
}

SparseVector SparseVector::fromDense(std::span<const double> values) {
    std::vector<std::int64_t> indices;
    std::vector<double> stored;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i] != 0.0) { // NaN != 0.0 is stored; -0.0 == 0.0 is not
            indices.push_back(static_cast<std::int64_t>(i));
            stored.push_back(values[i]);
        }
    }
    return SparseVector(static_cast<std::int64_t>(values.size()), std::move(indices), std::move(stored));
}

std::vector<double> SparseVector::toDense() const {
    std::vector<double> dense(static_cast<std::size_t>(m_dimensions), 0.0);
    for (std::size_t i = 0; i < m_indices.size(); ++i)
        dense[static_cast<std::size_t>(m_indices[i])] = m_values[i];
    return dense;
}

std::string SparseVector::toString() const {
    std::string out = "{";
    for (std::size_t i = 0; i < m_indices.size(); ++i) {
        if (i)
            out.push_back(',');
        out += std::to_string(m_indices[i] + 1);
        out.push_back(':');
        appendDouble(out, m_values[i]);
    }
    out += "}/" + std::to_string(m_dimensions);
    return out;
}

SparseVector SparseVector::parse(std::string_view text) {
    if (text.empty() || text.front() != '{' || text.find("}/") == std::string_view::npos) {
        return fromJsonArrayText(text, [](const simdjson::dom::array& a) {
            const std::vector<double> dense = floatElements(a);
            return fromDense(dense);
        });
    }
    auto invalid = [&] { return FormatError("Invalid sparse vector string: " + std::string(text)); };
    const std::string_view first = text.substr(0, text.find('/'));
    const std::string_view last = text.substr(text.rfind('/') + 1);
    if (first.size() < 2)
        throw invalid();
    const std::string_view entries = first.substr(1, first.size() - 2);
    std::int64_t dimensions = 0;
    if (!parseInt64(last, dimensions))
        throw invalid();
    std::map<std::int64_t, double> byIndex;
    if (!entries.empty()) {
        std::size_t start = 0;
        while (start <= entries.size()) {
            const std::size_t comma = std::min(entries.find(',', start), entries.size());
            const std::string_view entry = entries.substr(start, comma - start);
            const std::string_view indexText = entry.substr(0, entry.find(':'));
            const auto lastColon = entry.rfind(':');
            const std::string_view valueText =
                lastColon == std::string_view::npos ? entry : entry.substr(lastColon + 1);
            std::int64_t index = 0;
            if (!parseInt64(indexText, index))
                throw invalid();
            double value = 0;
            if (!parseDoubleText(valueText, value))
                throw FormatError("Invalid double");
            if (index == 0)
                throw ArgumentError("SparseVector map is 1-indexed, but 0 was used.");
            byIndex[index] = value;
            start = comma + 1;
        }
    }
    if (dimensions < 0 || dimensions > std::numeric_limits<std::int32_t>::max())
        throw invalid();
    std::vector<std::int64_t> indices;
    std::vector<double> values;
    for (const auto& [index, value] : byIndex) {
        if (value == 0.0)
            continue;
        if (index < 1 || index > dimensions)
            throw invalid();
        indices.push_back(index - 1);
        values.push_back(value);
    }
    return SparseVector(dimensions, std::move(indices), std::move(values));
}

std::vector<std::uint8_t> SparseVector::toBinary() const {
    std::vector<std::uint8_t> out;
    out.reserve(12 + 8 * m_indices.size());
    putU32(out, static_cast<std::uint32_t>(m_dimensions));
    putU32(out, static_cast<std::uint32_t>(m_indices.size()));
    putU32(out, 0);
    for (std::int64_t i : m_indices)
        putU32(out, static_cast<std::uint32_t>(i));
    for (double v : m_values)
        putF32(out, v);
    return out;
}

SparseVector SparseVector::fromBinary(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 12)
        requireSize(bytes, 12, "SparseVector");
    const std::int64_t dim = static_cast<std::int32_t>(getU32(bytes, 0));
    const std::size_t nnz = getU32(bytes, 4);
    if (getU32(bytes, 8) != 0)
        throw FormatError("Expected unused to be 0.");
    requireSize(bytes, 12 + 8 * nnz, "SparseVector");
    std::vector<std::int64_t> indices(nnz);
    std::vector<double> values(nnz);
    for (std::size_t i = 0; i < nnz; ++i) {
        indices[i] = static_cast<std::int32_t>(getU32(bytes, 12 + 4 * i));
        values[i] = getF32(bytes, 12 + 4 * nnz + 4 * i);
    }
    try {
        return SparseVector(dim, std::move(indices), std::move(values));
    } catch (const ArgumentError& e) {
        throw FormatError("Invalid SparseVector bytes: " + e.message());
    }
}

// ---- Bit ----

Bit::Bit(std::int64_t length, std::vector<std::uint8_t> bytes) : m_length(length), m_bytes(std::move(bytes)) {
    if (length < 0 || static_cast<std::uint64_t>(length) > std::numeric_limits<std::uint32_t>::max() ||
        m_bytes.size() != static_cast<std::size_t>((length + 7) / 8))
        throw ArgumentError("A Bit of length " + std::to_string(length) + " needs " +
                            std::to_string((length + 7) / 8) + " bytes");
    if (length % 8 != 0)
        m_bytes.back() &= static_cast<std::uint8_t>(0xFF << (8 - length % 8));
}

Bit Bit::fromBools(const std::vector<bool>& bits) {
    std::vector<std::uint8_t> bytes((bits.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < bits.size(); ++i)
        if (bits[i])
            bytes[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
    return Bit(static_cast<std::int64_t>(bits.size()), std::move(bytes));
}

std::vector<bool> Bit::toBools() const {
    std::vector<bool> out(static_cast<std::size_t>(m_length));
    for (std::int64_t i = 0; i < m_length; ++i)
        out[static_cast<std::size_t>(i)] = (*this)[i];
    return out;
}

std::string Bit::toString() const {
    std::string out(static_cast<std::size_t>(m_length), '0');
    for (std::int64_t i = 0; i < m_length; ++i)
        if ((*this)[i])
            out[static_cast<std::size_t>(i)] = '1';
    return out;
}

namespace {

Bit bitFromArray(const simdjson::dom::array& arr) {
    std::vector<bool> bits;
    bits.reserve(detail::elementCount(arr));
    detail::forEachElement(arr, [&](const JsonElement& item, std::size_t) {
        bool set = false;
        switch (item.type()) {
        case simdjson::dom::element_type::BOOL:
            set = item.get_bool().value_unsafe();
            break;
        case simdjson::dom::element_type::INT64:
            set = item.get_int64().value_unsafe() == 1;
            break;
        case simdjson::dom::element_type::UINT64:
            set = item.get_uint64().value_unsafe() == 1;
            break;
        case simdjson::dom::element_type::DOUBLE:
            set = item.get_double().value_unsafe() == 1.0;
            break;
        default:
            break;
        }
        bits.push_back(set);
    });
    return Bit::fromBools(bits);
}

} // namespace

Bit Bit::parse(std::string_view text) {
    if (text.find_first_of("01") != std::string_view::npos) {
        if (text.find_first_not_of("01") != std::string_view::npos)
            throw FormatError("Invalid bit string: " + std::string(text));
        std::vector<bool> bits(text.size());
        for (std::size_t i = 0; i < text.size(); ++i)
            bits[i] = text[i] == '1';
        return fromBools(bits);
    }
    return fromJsonArrayText(text, bitFromArray);
}

std::vector<std::uint8_t> Bit::toBinary() const {
    std::vector<std::uint8_t> out;
    out.reserve(4 + m_bytes.size());
    putU32(out, static_cast<std::uint32_t>(m_length));
    out.insert(out.end(), m_bytes.begin(), m_bytes.end());
    return out;
}

Bit Bit::fromBinary(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4)
        requireSize(bytes, 4, "Bit");
    const std::int64_t length = getU32(bytes, 0);
    requireSize(bytes, 4 + static_cast<std::size_t>((length + 7) / 8), "Bit");
    return Bit(length, std::vector<std::uint8_t>(bytes.begin() + 4, bytes.end()));
}

// ---- JSON readers and writers ----

Vector readVector(const JsonElement& e) {
    simdjson::dom::array arr;
    if (e.is_string())
        return Vector::parse(e.get_string().value_unsafe());
    if (e.get_array().get(arr) == simdjson::SUCCESS)
        return Vector(floatElements(arr));
    if (e.is_null())
        throwTypeMismatch("Vector", e);
    throwNoDeserialization(e);
}

HalfVector readHalfVector(const JsonElement& e) {
    simdjson::dom::array arr;
    if (e.is_string())
        return HalfVector::parse(e.get_string().value_unsafe());
    if (e.get_array().get(arr) == simdjson::SUCCESS)
        return HalfVector(floatElements(arr));
    if (e.is_null())
        throwTypeMismatch("HalfVector", e);
    throwNoDeserialization(e);
}

SparseVector readSparseVector(const JsonElement& e) {
    simdjson::dom::array arr;
    if (e.is_string())
        return SparseVector::parse(e.get_string().value_unsafe());
    if (e.get_array().get(arr) == simdjson::SUCCESS) {
        const std::vector<double> dense = floatElements(arr);
        return SparseVector::fromDense(dense);
    }
    if (e.is_null())
        throwTypeMismatch("SparseVector", e);
    throwNoDeserialization(e);
}

Bit readBit(const JsonElement& e) {
    simdjson::dom::array arr;
    if (e.is_string())
        return Bit::parse(e.get_string().value_unsafe());
    if (e.get_array().get(arr) == simdjson::SUCCESS)
        return bitFromArray(arr);
    if (e.is_null())
        throwTypeMismatch("Bit", e);
    throwNoDeserialization(e);
}

void writeValue(JsonWriter& w, const Vector& v) {
    w.beginArray();
    for (double d : v.values())
        w.number(d);
    w.endArray();
}

void writeValue(JsonWriter& w, const HalfVector& v) {
    w.beginArray();
    for (double d : v.values())
        w.number(d);
    w.endArray();
}

void writeValue(JsonWriter& w, const SparseVector& v) {
    if (v.dimensions() > SparseVector::maxDenseDimensions)
        throw EncodingError("A SparseVector of " + std::to_string(v.dimensions()) +
                            " dimensions is too large to write as a dense JSON array");
    w.beginArray();
    std::size_t next = 0;
    for (std::int64_t i = 0; i < v.dimensions(); ++i) {
        if (next < v.indices().size() && v.indices()[next] == i)
            w.number(v.values()[next++]);
        else
            w.raw("0.0");
    }
    w.endArray();
}

void writeValue(JsonWriter& w, const Bit& v) {
    w.beginArray();
    for (std::int64_t i = 0; i < v.length(); ++i)
        w.boolean(v[i]);
    w.endArray();
}

} // namespace quorvane::serialization
