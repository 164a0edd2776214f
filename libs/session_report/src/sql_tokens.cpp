#include "session_report/sql_tokens.h"

#include <algorithm>
#include <array>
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

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// Names may hold letters, digits, underscores, dollars and any byte outside ASCII.
bool isWordStart(char c) {
    return isAsciiLetter(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
bool isWordChar(char c) {
    return isWordStart(c) || isDigit(c) || c == '$';
}
bool isOperatorChar(char c) {
    return std::string_view("+-*/<>=~!@#%^&|`:").find(c) != std::string_view::npos;
}
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

class Scanner {
public:
    explicit Scanner(std::string_view sql) : s(sql) {}

    std::vector<SqlToken> run() {
        tokens.reserve(s.size() / 3 + 1);
        while (i < s.size()) {
            const std::size_t start = i;
            const SqlTokenKind kind = next();
            tokens.push_back({kind, start, i - start});
            if (kind != SqlTokenKind::space && kind != SqlTokenKind::comment)
                lastSignificant = tokens.size() - 1;
        }
        return std::move(tokens);
    }

private:
    SqlTokenKind next() {
        const char c = s[i];
        if (isSpace(c)) {
            while (i < s.size() && isSpace(s[i]))
                ++i;
            return SqlTokenKind::space;
        }
        if (startsComment()) {
            skipComment();
            return SqlTokenKind::comment;
        }
        if (c == '\'') {
            skipString(false);
            return SqlTokenKind::string;
        }
        if (c == '"') {
            quotedName();
            return SqlTokenKind::quotedName;
        }
        if (c == '$')
            return dollar();
        if (startsNumber(i)) {
            number();
            return SqlTokenKind::number;
        }
        if ((c == '-' || c == '+') && startsNumber(i + 1) && !endsOperand()) {
            ++i;
            number();
            return SqlTokenKind::number;
        }
        if (isWordStart(c))
            return word();
        if (c == '?') {
            ++i;
            return SqlTokenKind::parameter;
        }
        if (isOperatorChar(c)) {
            op();
            return SqlTokenKind::op;
        }
        ++i;
        return SqlTokenKind::punct;
    }

    bool at(std::size_t k, char c) const { return k < s.size() && s[k] == c; }

    // An operand ends before here: a sign that follows it is a binary operator, not part of a number.
    bool endsOperand() const {
        if (lastSignificant == npos)
            return false;
        const SqlToken& t = tokens[lastSignificant];
        switch (t.kind) {
        case SqlTokenKind::word:
        case SqlTokenKind::quotedName:
        case SqlTokenKind::string:
        case SqlTokenKind::number:
        case SqlTokenKind::parameter:
            return true;
        case SqlTokenKind::punct:
            return s[t.start] == ')' || s[t.start] == ']';
        default:
            return false;
        }
    }

    bool startsComment() const {
        return (at(i, '-') && at(i + 1, '-')) || (at(i, '/') && at(i + 1, '*'));
    }

    bool startsNumber(std::size_t k) const {
        return k < s.size() && (isDigit(s[k]) || (s[k] == '.' && k + 1 < s.size() && isDigit(s[k + 1])));
    }

    void skipComment() {
        if (s[i] == '-') {
            while (i < s.size() && s[i] != '\n')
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
            if (backslashEscapes && s[i] == '\\') {
                i += 2;
            } else if (s[i] == '\'') {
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
            if (s[i] == '"') {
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
        if (k < s.size() && (isAsciiLetter(s[k]) || s[k] == '_')) {
            while (k < s.size() && (isAsciiLetter(s[k]) || s[k] == '_' || isDigit(s[k])))
                ++k;
        }
        if (!at(k, '$')) {
            ++i;
            return SqlTokenKind::punct;
        }
        const std::string_view tag = s.substr(i, k + 1 - i);
        const std::size_t close = s.find(tag, k + 1);
        i = close == std::string_view::npos ? s.size() : close + tag.size();
        return SqlTokenKind::string;
    }

    void number() {
        while (i < s.size() && (isDigit(s[i]) || s[i] == '_'))
            ++i;
        if (at(i, '.')) {
            ++i;
            while (i < s.size() && (isDigit(s[i]) || s[i] == '_'))
                ++i;
        }
        if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
            std::size_t k = i + 1;
            if (at(k, '+') || at(k, '-'))
                ++k;
            if (k < s.size() && isDigit(s[k]))
                i = k;
        }
        // Hexadecimal and other suffixed forms (0x1F) stay one literal.
        while (i < s.size() && (isWordChar(s[i]) && s[i] != '$'))
            ++i;
    }

    SqlTokenKind word() {
        const std::size_t start = i;
        while (i < s.size() && isWordChar(s[i]))
            ++i;
        // Prefixed strings: E'..' with backslash escapes; B'..', X'..' and N'..' plain.
        if (at(i, '\'') && i - start == 1) {
            const char p = lower(s[start]);
            if (p == 'e' || p == 'b' || p == 'x' || p == 'n') {
                skipString(p == 'e');
                return SqlTokenKind::string;
            }
        }
        return isSqlKeyword(s.substr(start, i - start)) ? SqlTokenKind::keyword : SqlTokenKind::word;
    }

    // A run of operator characters, ended before a comment or a signed number.
    void op() {
        const std::size_t start = i;
        while (i < s.size() && isOperatorChar(s[i]) && !startsComment()) {
            if (i > start && (s[i] == '-' || s[i] == '+') && startsNumber(i + 1))
                break;
            ++i;
        }
    }

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    std::string_view s;
    std::size_t i = 0;
    std::vector<SqlToken> tokens;
    std::size_t lastSignificant = npos;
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
    if (word.size() > kLongestKeyword)
        return false;
    char buffer[kLongestKeyword];
    for (std::size_t k = 0; k < word.size(); ++k)
        buffer[k] = lower(word[k]);
    return std::binary_search(kKeywords.begin(), kKeywords.end(), std::string_view(buffer, word.size()));
}

std::vector<SqlToken> tokenizeSql(std::string_view sql) {
    return Scanner(sql).run();
}

std::string formatSql(std::string_view sql) {
    return Formatter(sql).run();
}

} // namespace quorvane::session_report
