#include "serialization/json_writer.h"

#include "serialization/errors.h"
#include "utf8/utf8.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace quorvane::serialization {

namespace {

// Shortest round-trip digits and decimal exponent: value = 0.d1d2...dk × 10^point (d1 != 0).
struct Digits {
    char digits[32];
    int count = 0;
    int point = 0;
};

Digits shortestDigits(double value) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    // Form: d[.ddd]e[+-]xx
    Digits d;
    const char* p = buf;
    const char* end = res.ptr;
    while (p < end && *p != 'e') {
        if (*p != '.')
            d.digits[d.count++] = *p;
        ++p;
    }
    int exp = 0;
    if (p < end) {
        ++p;
        std::from_chars(p + (*p == '+' ? 1 : 0), end, exp);
    }
    // Drop trailing zeros of the digit string (to_chars may give "1e+21" already minimal).
    while (d.count > 1 && d.digits[d.count - 1] == '0')
        --d.count;
    d.point = exp + 1;
    return d;
}

} // namespace

void appendDouble(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-Infinity" : "Infinity";
        return;
    }
    if (value == 0) {
        out += std::signbit(value) ? "-0.0" : "0.0";
        return;
    }
    if (value < 0)
        out.push_back('-');
    const Digits d = shortestDigits(std::fabs(value));
    const int k = d.count;
    const int n = d.point;
    if (k <= n && n <= 21) {
        out.append(d.digits, k);
        out.append(n - k, '0');
        out += ".0";
    } else if (0 < n && n <= 21) {
        out.append(d.digits, n);
        out.push_back('.');
        out.append(d.digits + n, k - n);
    } else if (-6 < n && n <= 0) {
        out += "0.";
        out.append(-n, '0');
        out.append(d.digits, k);
    } else {
        out.push_back(d.digits[0]);
        if (k > 1) {
            out.push_back('.');
            out.append(d.digits + 1, k - 1);
        }
        out.push_back('e');
        const int e = n - 1;
        out.push_back(e < 0 ? '-' : '+');
        out += std::to_string(e < 0 ? -e : e);
    }
}

std::string formatDouble(double value) {
    std::string s;
    appendDouble(s, value);
    return s;
}

void JsonWriter::null() {
    separate();
    m_out += "null";
}

void JsonWriter::boolean(bool value) {
    separate();
    m_out += value ? "true" : "false";
}

void JsonWriter::integer(std::int64_t value) {
    separate();
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    m_out.append(buf, res.ptr);
}

void JsonWriter::unsignedInteger(std::uint64_t value) {
    separate();
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    m_out.append(buf, res.ptr);
}

void JsonWriter::number(double value) {
    if (!std::isfinite(value))
        throw EncodingError("Cannot encode the non-finite double " + formatDouble(value) + " as JSON");
    separate();
    appendDouble(m_out, value);
}

void JsonWriter::string(std::string_view utf8) {
    separate();
    appendEscaped(utf8);
}

void JsonWriter::beginObject() {
    separate();
    m_out.push_back('{');
    m_needComma = false;
}

void JsonWriter::endObject() {
    m_out.push_back('}');
    m_needComma = true;
}

void JsonWriter::key(std::string_view name) {
    separate();
    appendEscaped(name);
    m_out.push_back(':');
    m_needComma = false;
}

void JsonWriter::beginArray() {
    separate();
    m_out.push_back('[');
    m_needComma = false;
}

void JsonWriter::endArray() {
    m_out.push_back(']');
    m_needComma = true;
}

void JsonWriter::raw(std::string_view json) {
    separate();
    m_out += json;
}

namespace {

constexpr std::array<char, 256> makeEscapeTable() {
    std::array<char, 256> t{};
    for (int c = 0; c < 0x20; ++c)
        t[c] = 'u';
    t['"'] = '"';
    t['\\'] = '\\';
    t['\b'] = 'b';
    t['\f'] = 'f';
    t['\n'] = 'n';
    t['\r'] = 'r';
    t['\t'] = 't';
    return t;
}

constexpr std::array<char, 256> escapeTable = makeEscapeTable();

} // namespace

void JsonWriter::appendEscaped(std::string_view s) {
    if (!utf8::isValid(s))
        throw EncodingError("Cannot encode text that is not valid UTF-8 as JSON");
    m_out.reserve(m_out.size() + s.size() + 2);
    m_out.push_back('"');
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char esc = escapeTable[static_cast<unsigned char>(s[i])];
        if (esc == 0)
            continue;
        m_out.append(s.data() + runStart, i - runStart);
        if (esc == 'u') {
            static constexpr char hex[] = "0123456789abcdef";
            const auto c = static_cast<unsigned char>(s[i]);
            const char u[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
            m_out.append(u, 6);
        } else {
            m_out.push_back('\\');
            m_out.push_back(esc);
        }
        runStart = i + 1;
    }
    m_out.append(s.data() + runStart, s.size() - runStart);
    m_out.push_back('"');
}

} // namespace quorvane::serialization
