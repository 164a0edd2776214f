#pragma once

// Compact JSON writing: no spaces, no line breaks.
//
// Numbers: integers as written; a double so that it reads back as a floating-point number — an integral
// double keeps ".0" (2.0), otherwise the shortest text that reads back to the same value, with an
// exponent below 1e-6 and from 1e21 on (1e-7, 1e+21). NaN and infinities throw EncodingError.

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvane::serialization {

// The shortest round-trip text of a double by the rules above. Non-finite values give "NaN",
// "Infinity" and "-Infinity" (used by text forms; JSON writing refuses them).
std::string formatDouble(double value);
void appendDouble(std::string& out, double value);

class JsonWriter {
public:
    explicit JsonWriter(std::string& out) : m_out(out) {}

    void null();
    void boolean(bool value);
    void integer(std::int64_t value);
    void unsignedInteger(std::uint64_t value);
    void number(double value);          // EncodingError when not finite
    void string(std::string_view utf8); // EncodingError when not valid UTF-8
    void beginObject();
    void endObject();
    // The key of the next value in the current object; escaped like any text.
    void key(std::string_view name);
    void beginArray();
    void endArray();
    // Inserts already-encoded JSON as the next value (trusted: not checked).
    void raw(std::string_view json);

private:
    void separate() {
        if (m_needComma)
            m_out.push_back(',');
        m_needComma = true;
    }
    void appendEscaped(std::string_view utf8);

    std::string& m_out;
    bool m_needComma = false;
};

} // namespace quorvane::serialization
