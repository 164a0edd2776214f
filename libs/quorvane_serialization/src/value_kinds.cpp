#include "serialization/value_kinds.h"

#include "serialization/errors.h"
#include "utf8/utf8.h"

#include <array>

namespace quorvane::serialization {

namespace {

constexpr bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr char toLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

// ---- UuidValue ----

UuidValue::UuidValue(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        c = toLower(c);
    bool valid = s == "00000000-0000-0000-0000-000000000000";
    if (!valid && s.size() == 36) {
        valid = true;
        for (std::size_t i = 0; i < s.size() && valid; ++i) {
            if (i == 8 || i == 13 || i == 18 || i == 23)
                valid = s[i] == '-';
            else
                valid = isHex(s[i]);
        }
        valid = valid && s[14] >= '0' && s[14] <= '8';
        valid = valid && (s[19] == '8' || s[19] == '9' || s[19] == 'a' || s[19] == 'b');
    }
    if (!valid)
        throw FormatError("Invalid UUID string: " + std::string(text));
    m_uuid = std::move(s);
}

// ---- Uri ----

namespace {

// Characters that may stand in a URI as they are (unreserved, reserved and '%').
constexpr std::array<bool, 256> makeUriAllowed() {
    std::array<bool, 256> t{};
    for (int c = 'a'; c <= 'z'; ++c)
        t[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c)
        t[c] = true;
    for (int c = '0'; c <= '9'; ++c)
        t[c] = true;
    for (char c : std::string_view("-._~:/?#[]@!$&'()*+,;=%"))
        t[static_cast<unsigned char>(c)] = true;
    return t;
}
constexpr std::array<bool, 256> uriAllowed = makeUriAllowed();

// Checks escapes, refuses control characters and percent-encodes the rest of what a URI may not hold.
// `extraEncoded` lists allowed characters that must still be encoded in this component.
std::string normalizeComponent(std::string_view text, std::string_view part, std::string_view extraEncoded,
                               std::string_view whole) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f)
            throw FormatError("Invalid character in URI " + std::string(part) + ": " + std::string(whole));
        if (c == '%') {
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))
                throw FormatError("Invalid percent escape in URI: " + std::string(whole));
            out.append(text.substr(i, 3));
            i += 2;
            continue;
        }
        if (uriAllowed[c] && extraEncoded.find(static_cast<char>(c)) == std::string_view::npos) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

} // namespace

Uri Uri::parse(std::string_view text) {
    Uri uri;
    std::string_view rest = text;
    // Scheme: letters, digits, "+", "-", "." before the first ":" that precedes any "/", "?" or "#".
    const auto colon = rest.find(':');
    const auto delim = rest.find_first_of("/?#");
    if (colon != std::string_view::npos && (delim == std::string_view::npos || colon < delim)) {
        const std::string_view scheme = rest.substr(0, colon);
        bool valid = !scheme.empty() && isAlpha(scheme.front());
        for (char c : scheme)
            valid = valid && (isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.');
        if (!valid)
            throw FormatError("Invalid URI scheme: " + std::string(text));
        for (char c : scheme)
            uri.m_scheme.push_back(toLower(c));
        rest.remove_prefix(colon + 1);
    }
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        uri.m_fragment = normalizeComponent(rest.substr(hash + 1), "fragment", "#[]", text);
        rest = rest.substr(0, hash);
    }
    if (const auto q = rest.find('?'); q != std::string_view::npos) {
        uri.m_query = normalizeComponent(rest.substr(q + 1), "query", "[]", text);
        rest = rest.substr(0, q);
    }
    if (rest.substr(0, 2) == "//") {
        uri.m_hasAuthority = true;
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            uri.m_userInfo = normalizeComponent(authority.substr(0, at), "user info", "[]", text);
            authority.remove_prefix(at + 1);
        }
        std::string_view host = authority;
        std::string_view port;
        if (!authority.empty() && authority.front() == '[') {
            const auto close = authority.find(']');
            if (close == std::string_view::npos)
                throw FormatError("Invalid IPv6 host in URI: " + std::string(text));
            host = authority.substr(0, close + 1);
            const std::string_view after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after.front() != ':')
                    throw FormatError("Invalid URI authority: " + std::string(text));
                port = after.substr(1);
            }
            for (char c : host.substr(1, host.size() - 2))
                if (!isHex(c) && c != ':' && c != '.')
                    throw FormatError("Invalid IPv6 host in URI: " + std::string(text));
            uri.m_host = std::string(host);
        } else {
            if (const auto c = authority.rfind(':'); c != std::string_view::npos) {
                host = authority.substr(0, c);
                port = authority.substr(c + 1);
            }
            if (host.find_first_of(":[]@") != std::string_view::npos)
                throw FormatError("Invalid URI host: " + std::string(text));
            uri.m_host = normalizeComponent(host, "host", "", text);
        }
        if (!port.empty()) {
            std::uint32_t value = 0;
            for (char c : port) {
                if (!isDigit(c) || value > 65535)
                    throw FormatError("Invalid port in URI: " + std::string(text));
                value = value * 10 + static_cast<std::uint32_t>(c - '0');
            }
            if (value > 65535)
                throw FormatError("Invalid port in URI: " + std::string(text));
            uri.m_port = static_cast<std::uint16_t>(value);
        }
    }
    uri.m_path = normalizeComponent(rest, "path", "[]", text);
    // A path without authority that starts with "//" would read back as an authority.
    if (!uri.m_hasAuthority && uri.m_path.substr(0, 2) == "//")
        throw FormatError("Invalid URI path: " + std::string(text));
    return uri;
}

std::string Uri::toString() const {
    std::string out;
    if (!m_scheme.empty())
        out += m_scheme + ":";
    if (m_hasAuthority) {
        out += "//";
        if (!m_userInfo.empty())
            out += m_userInfo + "@";
        out += m_host;
        if (m_port)
            out += ":" + std::to_string(*m_port);
    }
    out += m_path;
    if (m_query)
        out += "?" + *m_query;
    if (m_fragment)
        out += "#" + *m_fragment;
    return out;
}

// ---- BigInt ----

BigInt BigInt::parse(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty())
        throw FormatError("Invalid big integer: " + std::string(text));
    for (char c : digits)
        if (!isDigit(c))
            throw FormatError("Invalid big integer: " + std::string(text));
    while (digits.size() > 1 && digits.front() == '0')
        digits.remove_prefix(1);
    BigInt v;
    v.m_text = (negative && digits != "0" ? "-" : "") + std::string(digits);
    return v;
}

std::optional<std::int64_t> BigInt::toInt64() const {
    if (*this > BigInt(INT64_MAX) || *this < BigInt(INT64_MIN))
        return std::nullopt;
    return std::stoll(m_text);
}

std::strong_ordering BigInt::operator<=>(const BigInt& other) const {
    const bool neg = isNegative();
    if (neg != other.isNegative())
        return neg ? std::strong_ordering::less : std::strong_ordering::greater;
    std::strong_ordering magnitude = m_text.size() <=> other.m_text.size();
    if (magnitude == std::strong_ordering::equal)
        magnitude = m_text.compare(other.m_text) <=> 0;
    if (neg)
        return 0 <=> magnitude;
    return magnitude;
}

// ---- Base64 and ByteData ----

namespace {

constexpr char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> makeBase64Values() {
    std::array<std::int8_t, 256> t{};
    for (auto& v : t)
        v = -1;
    for (int i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(base64Alphabet[i])] = static_cast<std::int8_t>(i);
    return t;
}
constexpr std::array<std::int8_t, 256> base64Values = makeBase64Values();

} // namespace

std::string base64Encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out.push_back(base64Alphabet[(v >> 18) & 63]);
        out.push_back(base64Alphabet[(v >> 12) & 63]);
        out.push_back(base64Alphabet[(v >> 6) & 63]);
        out.push_back(base64Alphabet[v & 63]);
    }
    if (const std::size_t left = bytes.size() - i; left > 0) {
        const std::uint32_t v = (bytes[i] << 16) | (left == 2 ? bytes[i + 1] << 8 : 0);
        out.push_back(base64Alphabet[(v >> 18) & 63]);
        out.push_back(base64Alphabet[(v >> 12) & 63]);
        out.push_back(left == 2 ? base64Alphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

std::string base64Encode(std::string_view bytes) {
    return base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::vector<std::uint8_t> base64Decode(std::string_view text) {
    std::string_view body = text;
    std::size_t padding = 0;
    while (!body.empty() && body.back() == '=' && padding < 2) {
        body.remove_suffix(1);
        ++padding;
    }
    if (body.size() % 4 == 1 || (padding > 0 && (body.size() + padding) % 4 != 0))
        throw FormatError("Invalid Base64 text: wrong length or padding");
    std::vector<std::uint8_t> out;
    out.reserve(body.size() * 3 / 4);
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : body) {
        const int v = base64Values[static_cast<unsigned char>(c)];
        if (v < 0)
            throw FormatError("Invalid character in Base64 text");
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
        }
    }
    return out;
}

std::string ByteData::base64EncodedString() const {
    return "decode('" + base64Encode(bytes) + "', 'base64')";
}

ByteData ByteData::fromBase64EncodedString(std::string_view text) {
    const std::size_t count = utf8::codePointCount(text);
    if (count < 20)
        throw FormatError("Invalid byte buffer text (shorter than its fixed parts): " + std::string(text));
    const std::size_t begin = utf8::codePointOffset(text, 8);
    const std::size_t end = utf8::codePointOffset(text, count - 12);
    return ByteData{base64Decode(text.substr(begin, end - begin))};
}

std::string wrapAsBasicAuthHeaderValue(std::string_view key) {
    return "Basic " + base64Encode(key);
}

} // namespace quorvane::serialization
