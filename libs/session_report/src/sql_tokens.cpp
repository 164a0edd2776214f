#include "session_report/sql_tokens.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace quorvane::session_report {

namespace {

using namespace std::string_view_literals;

// Sorted, for a binary search. Booleans and NULL are keywords too.
constexpr std::array kKeywords = {
    "all"sv, "alter"sv, "and"sv, "any"sv, "array"sv, "as"sv, "asc"sv, "begin"sv, "between"sv, "by"sv,
    "case"sv, "cast"sv, "commit"sv, "conflict"sv, "create"sv, "cross"sv, "default"sv, "delete"sv, "desc"sv,
    "distinct"sv, "do"sv, "drop"sv, "else"sv, "end"sv, "except"sv, "exists"sv, "false"sv, "fetch"sv,
    "first"sv, "for"sv, "from"sv, "full"sv, "group"sv, "having"sv, "ilike"sv, "in"sv, "index"sv, "inner"sv,
    "insert"sv, "intersect"sv, "into"sv, "is"sv, "join"sv, "key"sv, "last"sv, "lateral"sv, "left"sv,
    "like"sv, "limit"sv, "lock"sv, "locked"sv, "next"sv, "not"sv, "nothing"sv, "null"sv, "nulls"sv, "of"sv,
    "offset"sv, "on"sv, "only"sv, "or"sv, "order"sv, "outer"sv, "over"sv, "partition"sv, "primary"sv,
    "recursive"sv, "returning"sv, "right"sv, "rollback"sv, "row"sv, "rows"sv, "select"sv, "set"sv,
    "share"sv, "skip"sv, "table"sv, "then"sv, "true"sv, "union"sv, "update"sv, "using"sv, "values"sv,
    "when"sv, "where"sv, "window"sv, "with"sv,
};

static_assert(std::is_sorted(kKeywords.begin(), kKeywords.end()));

constexpr std::size_t kLongestKeyword = 9;

// A word of up to 16 ASCII letters, lower-cased, packed into two numbers a byte per letter, first
// letter highest: comparing packed words compares the words.
struct PackedWord {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    constexpr bool operator<(const PackedWord& o) const { return low < o.low || (low == o.low && high < o.high); }
    constexpr bool operator==(const PackedWord& o) const = default;
};

constexpr PackedWord pack(std::string_view word) {
    PackedWord p;
    for (std::size_t k = 0; k < word.size(); ++k) {
        const auto c = static_cast<std::uint64_t>(static_cast<unsigned char>(word[k]));
        if (k < 8)
            p.low |= c << (56 - 8 * k);
        else
            p.high |= c << (56 - 8 * (k - 8));
    }
    return p;
}

// The keyword table packed, in the same (sorted) order: packing keeps the order of the letters.
constexpr auto kPackedKeywords = [] {
    std::array<PackedWord, kKeywords.size()> out{};
    for (std::size_t k = 0; k < kKeywords.size(); ++k)
        out[k] = pack(kKeywords[k]);
    return out;
}();

static_assert(std::is_sorted(kPackedKeywords.begin(), kPackedKeywords.end()));

// An open-addressed table of the packed keywords (position + 1, 0 for an empty slot): a lookup is a
// multiplication and a probe or two.
constexpr std::size_t kKeywordSlots = 256;

constexpr std::size_t slotOf(const PackedWord& p) {
    return static_cast<std::size_t>(((p.low ^ (p.high >> 7)) * 0x9E3779B97F4A7C15ull) >> 56);
}

constexpr auto kKeywordTable = [] {
    std::array<std::uint8_t, kKeywordSlots> slots{};
    for (std::size_t k = 0; k < kPackedKeywords.size(); ++k) {
        std::size_t at = slotOf(kPackedKeywords[k]);
        while (slots[at] != 0)
            at = (at + 1) % kKeywordSlots;
        slots[at] = static_cast<std::uint8_t>(k + 1);
    }
    return slots;
}();

static_assert(kPackedKeywords.size() < kKeywordSlots / 2);

// Character classes of the ASCII range; every unit from 0x80 up is a letter (of a name).
enum : std::uint8_t {
    kSpace = 1,
    kDigit = 2,
    kLetter = 4,    // ASCII letters
    kWordStart = 8, // letters, "_"
    kWordChar = 16, // word starts, digits, "$"
    kOperator = 32,
};

constexpr auto kClasses = [] {
    std::array<std::uint8_t, 128> t{};
    for (char c : std::string_view(" \t\n\r\f\v"))
        t[static_cast<std::size_t>(c)] |= kSpace;
    for (char c = '0'; c <= '9'; ++c)
        t[static_cast<std::size_t>(c)] |= kDigit | kWordChar;
    for (char c = 'a'; c <= 'z'; ++c) {
        t[static_cast<std::size_t>(c)] |= kLetter | kWordStart | kWordChar;
        t[static_cast<std::size_t>(c - 'a' + 'A')] |= kLetter | kWordStart | kWordChar;
    }
    t['_'] |= kWordStart | kWordChar;
    t['$'] |= kWordChar;
    for (char c : std::string_view("+-*/<>=~!@#%^&|`:"))
        t[static_cast<std::size_t>(c)] |= kOperator;
    return t;
}();

// What the first ASCII unit of a token says about it; `complex` needs a look further.
enum class Start : std::uint8_t { other, space, word, digit, quote, doubleQuote, dollar, question, complex };

constexpr auto kStarts = [] {
    std::array<Start, 128> t{};
    for (std::size_t c = 0; c < 128; ++c) {
        const std::uint8_t cls = kClasses[c];
        t[c] = cls & kSpace       ? Start::space
               : cls & kDigit     ? Start::digit
               : cls & kWordStart ? Start::word
               : cls & kOperator  ? Start::complex
                                  : Start::other;
    }
    t['\''] = Start::quote;
    t['"'] = Start::doubleQuote;
    t['$'] = Start::dollar;
    t['?'] = Start::question;
    t['.'] = Start::complex;
    return t;
}();

template <class Char> constexpr std::uint32_t unit(Char c) {
    if constexpr (sizeof(Char) == 1)
        return static_cast<unsigned char>(c);
    else
        return static_cast<std::uint32_t>(c);
}

template <class Char> std::uint8_t classOf(Char c) {
    const std::uint32_t u = unit(c);
    return u < 0x80 ? kClasses[u] : static_cast<std::uint8_t>(kWordStart | kWordChar);
}
template <class Char> bool isSpace(Char c) {
    return classOf(c) & kSpace;
}
template <class Char> bool isDigit(Char c) {
    return classOf(c) & kDigit;
}
template <class Char> bool isAsciiLetter(Char c) {
    return classOf(c) & kLetter;
}
// Names may hold letters, digits, underscores, dollars and anything outside ASCII.
template <class Char> bool isWordStart(Char c) {
    return classOf(c) & kWordStart;
}
template <class Char> bool isWordChar(Char c) {
    return classOf(c) & kWordChar;
}
template <class Char> bool isOperatorChar(Char c) {
    return classOf(c) & kOperator;
}
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
template <class Char> std::uint32_t lowerUnit(Char c) {
    const std::uint32_t u = unit(c);
    return u >= 'A' && u <= 'Z' ? u - 'A' + 'a' : u;
}

// Whether the units of `word` (any case) make a keyword; none holds a unit outside ASCII.
template <class Char> bool isKeyword(std::basic_string_view<Char> word) {
    if (word.empty() || word.size() > kLongestKeyword)
        return false;
    PackedWord p;
    for (std::size_t k = 0; k < word.size(); ++k) {
        const std::uint32_t c = lowerUnit(word[k]);
        if (c >= 0x80)
            return false;
        if (k < 8)
            p.low |= static_cast<std::uint64_t>(c) << (56 - 8 * k);
        else
            p.high |= static_cast<std::uint64_t>(c) << (56 - 8 * (k - 8));
    }
    for (std::size_t at = slotOf(p);; at = (at + 1) % kKeywordSlots) {
        const std::uint8_t k = kKeywordTable[at];
        if (k == 0)
            return false;
        if (kPackedKeywords[k - 1u] == p)
            return true;
    }
}

// Reads the tokens of a text of bytes (UTF-8) or of UTF-16 code units; every unit from 0x80 up is part
// of a name, so both read the same text as the same tokens, each in its own units. Tokens go to
// `out`, which is cleared first and keeps its capacity.
template <class Char> class Scanner {
public:
    using View = std::basic_string_view<Char>;
    Scanner(View sql, std::vector<SqlToken>& out, std::uint32_t kinds = kAllSqlTokenKinds)
        : s(sql), tokens(out), kinds(kinds) {}

    void run() {
        tokens.clear();
        if (tokens.capacity() < s.size() / 3 + 1)
            tokens.reserve(s.size() / 3 + 1);
        while (i < s.size()) {
            const std::size_t start = i;
            const SqlTokenKind kind = next();
            if (kinds & sqlTokenKindBit(kind))
                tokens.push_back({kind, start, i - start});
            if (kind != SqlTokenKind::space && kind != SqlTokenKind::comment) {
                lastKind = kind;
                lastUnit = unit(s[start]);
            }
        }
    }

private:
    SqlTokenKind next() {
        const Char c = s[i];
        const std::uint32_t u = unit(c);
        // Most tokens are told by their first unit alone; the commonest, white space and words,
        // before the others (a plain branch predicts better than the jump of a switch).
        const Start start = u < 0x80 ? kStarts[u] : Start::word;
        if (start == Start::space) {
            while (i < s.size() && isSpace(s[i]))
                ++i;
            return SqlTokenKind::space;
        }
        if (start == Start::word)
            return word();
        switch (start) {
        case Start::digit:
            number();
            return SqlTokenKind::number;
        case Start::quote:
            skipString(false);
            return SqlTokenKind::string;
        case Start::doubleQuote:
            quotedName();
            return SqlTokenKind::quotedName;
        case Start::dollar:
            return dollar();
        case Start::question:
            ++i;
            return SqlTokenKind::parameter;
        case Start::other:
            ++i;
            return SqlTokenKind::punct;
        case Start::space: // read above
        case Start::word:
        case Start::complex:
            break;
        }
        // ".", "-", "+", "/" and the other operator characters.
        if (startsComment()) {
            skipComment();
            return SqlTokenKind::comment;
        }
        if (startsNumber(i)) {
            number();
            return SqlTokenKind::number;
        }
        if ((c == Char('-') || c == Char('+')) && startsNumber(i + 1) && !endsOperand()) {
            ++i;
            number();
            return SqlTokenKind::number;
        }
        if (isOperatorChar(c)) {
            op();
            return SqlTokenKind::op;
        }
        ++i;
        return SqlTokenKind::punct;
    }

    bool at(std::size_t k, char c) const { return k < s.size() && s[k] == Char(c); }

    // An operand ends before here: a sign that follows it is a binary operator, not part of a number.
    bool endsOperand() const {
        if (!lastKind)
            return false;
        switch (*lastKind) {
        case SqlTokenKind::word:
        case SqlTokenKind::quotedName:
        case SqlTokenKind::string:
        case SqlTokenKind::number:
        case SqlTokenKind::parameter:
            return true;
        case SqlTokenKind::punct:
            return lastUnit == ')' || lastUnit == ']';
        default:
            return false;
        }
    }

    bool startsComment() const {
        return (at(i, '-') && at(i + 1, '-')) || (at(i, '/') && at(i + 1, '*'));
    }

    bool startsNumber(std::size_t k) const {
        return k < s.size() && (isDigit(s[k]) || (s[k] == Char('.') && k + 1 < s.size() && isDigit(s[k + 1])));
    }

    void skipComment() {
        if (s[i] == Char('-')) {
            while (i < s.size() && s[i] != Char('\n'))
                ++i;
            return;
        }
        // Block comments nest.
        i += 2;
        int depth = 1;
        while (i < s.size() && depth > 0) {
            if (at(i, '/') && at(i + 1, '*')) {
                ++depth;
                i += 2;
            } else if (at(i, '*') && at(i + 1, '/')) {
                --depth;
                i += 2;
            } else {
                ++i;
            }
        }
        i = std::min(i, s.size());
    }

    // From the opening quote to after the closing one (or the end); '' is a quote inside.
    void skipString(bool backslashEscapes) {
        ++i;
        while (i < s.size()) {
            if (backslashEscapes && s[i] == Char('\\')) {
                i += 2;
            } else if (s[i] == Char('\'')) {
                if (at(i + 1, '\'')) {
                    i += 2;
                } else {
                    ++i;
                    return;
                }
            } else {
                ++i;
            }
        }
        i = s.size();
    }

    void quotedName() {
        ++i;
        while (i < s.size()) {
            if (s[i] == Char('"')) {
                if (at(i + 1, '"')) {
                    i += 2;
                    continue;
                }
                ++i;
                return;
            }
            ++i;
        }
    }

    // $1 is a parameter; $tag$ ... $tag$ (or $$ ... $$) a string; a lone $ a punctuation mark.
    SqlTokenKind dollar() {
        std::size_t k = i + 1;
        if (k < s.size() && isDigit(s[k])) {
            while (k < s.size() && isDigit(s[k]))
                ++k;
            i = k;
            return SqlTokenKind::parameter;
        }
        if (k < s.size() && (isAsciiLetter(s[k]) || s[k] == Char('_'))) {
            while (k < s.size() && (isAsciiLetter(s[k]) || s[k] == Char('_') || isDigit(s[k])))
                ++k;
        }
        if (!at(k, '$')) {
            ++i;
            return SqlTokenKind::punct;
        }
        const View tag = s.substr(i, k + 1 - i);
        const std::size_t close = s.find(tag, k + 1);
        i = close == View::npos ? s.size() : close + tag.size();
        return SqlTokenKind::string;
    }

    void number() {
        while (i < s.size() && (isDigit(s[i]) || s[i] == Char('_')))
            ++i;
        if (at(i, '.')) {
            ++i;
            while (i < s.size() && (isDigit(s[i]) || s[i] == Char('_')))
                ++i;
        }
        if (i < s.size() && (s[i] == Char('e') || s[i] == Char('E'))) {
            std::size_t k = i + 1;
            if (at(k, '+') || at(k, '-'))
                ++k;
            if (k < s.size() && isDigit(s[k]))
                i = k;
        }
        // Hexadecimal and other suffixed forms (0x1F) stay one literal.
        while (i < s.size() && (isWordChar(s[i]) && s[i] != Char('$')))
            ++i;
    }

    SqlTokenKind word() {
        const std::size_t start = i;
        while (i < s.size() && isWordChar(s[i]))
            ++i;
        // Prefixed strings: E'..' with backslash escapes; B'..', X'..' and N'..' plain.
        if (at(i, '\'') && i - start == 1) {
            const std::uint32_t p = lowerUnit(s[start]);
            if (p == 'e' || p == 'b' || p == 'x' || p == 'n') {
                skipString(p == 'e');
                return SqlTokenKind::string;
            }
        }
        return isKeyword(s.substr(start, i - start)) ? SqlTokenKind::keyword : SqlTokenKind::word;
    }

    // A run of operator characters, ended before a comment or a signed number.
    void op() {
        const std::size_t start = i;
        while (i < s.size() && isOperatorChar(s[i]) && !startsComment()) {
            if (i > start && (s[i] == Char('-') || s[i] == Char('+')) && startsNumber(i + 1))
                break;
            ++i;
        }
    }

    View s;
    std::size_t i = 0;
    std::vector<SqlToken>& tokens;
    std::uint32_t kinds;
    std::optional<SqlTokenKind> lastKind;
    std::uint32_t lastUnit = 0;
};

// --- Formatting ---

struct Formatter {
    explicit Formatter(std::string_view sql) : s(sql) {
        bool space = false;
        for (const SqlToken& t : tokenizeSql(sql)) {
            if (t.kind == SqlTokenKind::space) {
                space = true;
                continue;
            }
            tokens.push_back({t, space, lowerKeyword(t)});
            space = false;
        }
    }

    struct Tok {
        SqlToken token;
        bool spaceBefore;
        std::string word; // lower-case text of a keyword, else empty
    };

    // One level of parentheses: the statement itself, a subquery (laid out) or any other group (kept
    // on its line).
    struct Level {
        bool laidOut = true;
        std::size_t indent = 0;
        std::string clause;
        bool list = false;
        bool listStartPending = false;
        bool betweenPending = false;
    };

    std::string lowerKeyword(const SqlToken& t) const {
        if (t.kind != SqlTokenKind::keyword)
            return {};
        std::string w(s.substr(t.start, t.length));
        std::transform(w.begin(), w.end(), w.begin(), lower);
        return w;
    }

    std::string_view text(std::size_t k) const { return s.substr(tokens[k].token.start, tokens[k].token.length); }
    bool isPunct(std::size_t k, char c) const {
        return k < tokens.size() && tokens[k].token.kind == SqlTokenKind::punct && s[tokens[k].token.start] == c;
    }
    const std::string& wordAt(std::ptrdiff_t k) const {
        static const std::string none;
        return k >= 0 && static_cast<std::size_t>(k) < tokens.size() ? tokens[static_cast<std::size_t>(k)].word
                                                                       : none;
    }

    // Whether token k begins a clause (at a level that is laid out).
    bool startsClause(std::size_t k) const {
        const std::string& w = tokens[k].word;
        if (w.empty())
            return false;
        const auto p = static_cast<std::ptrdiff_t>(k) - 1;
        const std::string& prev = wordAt(p);
        const std::string& next = wordAt(p + 2);
        if (w == "select" || w == "where" || w == "having" || w == "limit" || w == "offset" || w == "fetch" ||
            w == "returning" || w == "window" || w == "union" || w == "intersect" || w == "except" || w == "set")
            return true;
        if (w == "values")
            return prev != "default";
        if (w == "from")
            return prev != "delete" && prev != "distinct";
        if (w == "join")
            return prev != "inner" && prev != "left" && prev != "right" && prev != "full" && prev != "cross" &&
                   prev != "outer";
        if (w == "inner" || w == "cross")
            return next == "join";
        if (w == "left" || w == "right" || w == "full")
            return next == "join" || next == "outer";
        if (w == "group" || w == "order")
            return next == "by";
        if (w == "on")
            return next == "conflict";
        if (w == "insert" || w == "update" || w == "delete" || w == "with")
            return p < 0 || isPunct(static_cast<std::size_t>(p), '(') || isPunct(static_cast<std::size_t>(p), ')') ||
                   isPunct(static_cast<std::size_t>(p), ';');
        return false;
    }

    static bool isListClause(const std::string& w) {
        return w == "select" || w == "group" || w == "order" || w == "set" || w == "returning" || w == "values";
    }

    // Words that stay on the line of the clause they follow: GROUP BY, SELECT DISTINCT.
    static bool isClauseHead(const std::string& w) { return w == "by" || w == "distinct" || w == "all"; }

    // Whether the clause starting at k has a comma at its own depth before it ends.
    bool hasTopLevelComma(std::size_t k) const {
        int depth = 0;
        for (std::size_t j = k + 1; j < tokens.size(); ++j) {
            if (isPunct(j, '(')) {
                ++depth;
            } else if (isPunct(j, ')')) {
                if (depth-- == 0)
                    return false;
            } else if (depth == 0) {
                if (isPunct(j, ','))
                    return true;
                if (isPunct(j, ';') || startsClause(j))
                    return false;
            }
        }
        return false;
    }

    // A parenthesis that opens a subquery.
    bool opensSubquery(std::size_t k) const {
        return isPunct(k, '(') && (wordAt(static_cast<std::ptrdiff_t>(k) + 1) == "select" ||
                                   wordAt(static_cast<std::ptrdiff_t>(k) + 1) == "with");
    }

    void newline(std::size_t indent) {
        out += '\n';
        out.append(indent, ' ');
    }

    std::string run() {
        std::vector<Level> levels(1);
        std::size_t lineIndent = 0;
        bool afterComma = false;
        for (std::size_t k = 0; k < tokens.size(); ++k) {
            const Tok& t = tokens[k];
            Level& level = levels.back();
            const bool closesSubquery = isPunct(k, ')') && levels.size() > 1 && level.laidOut;
            const bool clause = level.laidOut && startsClause(k);
            std::optional<std::size_t> breakAt;
            if (k > 0 && tokens[k - 1].token.kind == SqlTokenKind::comment && s[tokens[k - 1].token.start] == '-') {
                breakAt = lineIndent; // a line comment ends its line
            }
            if (k > 0 && isPunct(k - 1, ';') && levels.size() == 1) {
                breakAt = 0;
            }
            if (closesSubquery) {
                breakAt = level.indent - 2;
            } else if (clause) {
                breakAt = level.indent;
            } else if (level.laidOut && level.list && level.listStartPending && !isClauseHead(t.word)) {
                breakAt = level.indent + 2;
            } else if (level.laidOut && level.list && afterComma) {
                breakAt = level.indent + 2;
            } else if (level.laidOut && (t.word == "and" || t.word == "or") &&
                       (level.clause == "where" || level.clause == "having")) {
                if (t.word == "and" && level.betweenPending)
                    level.betweenPending = false;
                else
                    breakAt = level.indent + 2;
            }
            if (k == 0) {
                // Nothing before the first token.
            } else if (breakAt) {
                newline(*breakAt);
                lineIndent = *breakAt;
            } else if (t.spaceBefore) {
                out += ' ';
            }
            out += text(k);
            afterComma = false;

            if (clause) {
                level.clause = t.word;
                level.list = isListClause(t.word) && hasTopLevelComma(k);
                level.listStartPending = level.list;
                level.betweenPending = false;
            } else if (level.listStartPending && !isClauseHead(t.word)) {
                level.listStartPending = false;
            }
            if (t.word == "between")
                level.betweenPending = true;
            if (isPunct(k, ','))
                afterComma = true;
            if (isPunct(k, ';') && levels.size() == 1)
                levels.back() = Level{};
            if (isPunct(k, '(')) {
                Level inner;
                inner.laidOut = opensSubquery(k);
                // A subquery is indented under the line that opens it.
                inner.indent = inner.laidOut ? lineIndent + 2 : level.indent;
                levels.push_back(inner);
            } else if (isPunct(k, ')') && levels.size() > 1) {
                levels.pop_back();
            }
        }
        return out;
    }

    std::string_view s;
    std::vector<Tok> tokens;
    std::string out;
};

} // namespace

bool isSqlKeyword(std::string_view word) {
    return isKeyword(word);
}

std::vector<SqlToken> tokenizeSql(std::string_view sql) {
    std::vector<SqlToken> tokens;
    Scanner<char>(sql, tokens).run();
    return tokens;
}

void tokenizeSql(std::string_view sql, std::vector<SqlToken>& out, std::uint32_t kinds) {
    Scanner<char>(sql, out, kinds).run();
}

void tokenizeSql(std::u16string_view sql, std::vector<SqlToken>& out, std::uint32_t kinds) {
    Scanner<char16_t>(sql, out, kinds).run();
}

std::string formatSql(std::string_view sql) {
    return Formatter(sql).run();
}

} // namespace quorvane::session_report
