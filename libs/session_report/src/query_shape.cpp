#include "session_report/query_shape.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace quorvane::session_report {

namespace {

enum class Kind { word, keyword, quotedName, placeholder, op, punct };

struct Token {
    Kind kind;
    std::string text;
};

// Words written in upper case in a shape. Booleans and NULL are kept as words: they are rarely what
// varies between the runs of one query. Sorted, for a binary search.
using namespace std::string_view_literals;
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

bool isKeyword(std::string_view lower) {
    return std::binary_search(kKeywords.begin(), kKeywords.end(), lower);
}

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
char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// An operand ends here: a sign that follows it is a binary operator, not part of a number.
bool endsOperand(const std::vector<Token>& tokens) {
    if (tokens.empty())
        return false;
    const Token& last = tokens.back();
    return last.kind == Kind::word || last.kind == Kind::quotedName || last.kind == Kind::placeholder ||
           (last.kind == Kind::punct && (last.text == ")" || last.text == "]"));
}

class Scanner {
public:
    explicit Scanner(std::string_view sql) : s(sql) {}

    std::vector<Token> run() {
        while (i < s.size()) {
            const char c = s[i];
            if (isSpace(c)) {
                ++i;
            } else if (startsComment()) {
                skipComment();
            } else if (c == '\'') {
                skipString(false);
                placeholder();
            } else if (c == '"') {
                quotedName();
            } else if (c == '$') {
                dollar();
            } else if (startsNumber(i)) {
                number();
            } else if ((c == '-' || c == '+') && startsNumber(i + 1) && !endsOperand(tokens)) {
                ++i;
                number();
            } else if (isWordStart(c)) {
                word();
            } else if (c == '?') {
                ++i;
                placeholder();
            } else if (isOperatorChar(c)) {
                op();
            } else {
                tokens.push_back({Kind::punct, std::string(1, c)});
                ++i;
            }
        }
        return std::move(tokens);
    }

private:
    bool at(std::size_t k, char c) const { return k < s.size() && s[k] == c; }

    bool startsComment() const {
        return (at(i, '-') && at(i + 1, '-')) || (at(i, '/') && at(i + 1, '*'));
    }

    bool startsNumber(std::size_t k) const {
        return k < s.size() && (isDigit(s[k]) || (s[k] == '.' && k + 1 < s.size() && isDigit(s[k + 1])));
    }

    void placeholder() { tokens.push_back({Kind::placeholder, "?"}); }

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
        const std::size_t start = i++;
        while (i < s.size()) {
            if (s[i] == '"') {
                if (at(i + 1, '"')) {
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            ++i;
        }
        tokens.push_back({Kind::quotedName, std::string(s.substr(start, i - start))});
    }

    // $1 is a parameter; $tag$ ... $tag$ (or $$ ... $$) a string; a lone $ a punctuation mark.
    void dollar() {
        std::size_t k = i + 1;
        if (k < s.size() && isDigit(s[k])) {
            while (k < s.size() && isDigit(s[k]))
                ++k;
            i = k;
            placeholder();
            return;
        }
        if (k < s.size() && (isAsciiLetter(s[k]) || s[k] == '_')) {
            while (k < s.size() && (isAsciiLetter(s[k]) || s[k] == '_' || isDigit(s[k])))
                ++k;
        }
        if (!at(k, '$')) {
            tokens.push_back({Kind::punct, "$"});
            ++i;
            return;
        }
        const std::string_view tag = s.substr(i, k + 1 - i);
        const std::size_t close = s.find(tag, k + 1);
        i = close == std::string_view::npos ? s.size() : close + tag.size();
        placeholder();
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
        placeholder();
    }

    void word() {
        const std::size_t start = i;
        while (i < s.size() && isWordChar(s[i]))
            ++i;
        std::string text(s.substr(start, i - start));
        // Prefixed strings: E'..' with backslash escapes; B'..', X'..' and N'..' plain.
        if (at(i, '\'') && text.size() == 1) {
            const char p = lower(text[0]);
            if (p == 'e' || p == 'b' || p == 'x' || p == 'n') {
                skipString(p == 'e');
                placeholder();
                return;
            }
        }
        std::transform(text.begin(), text.end(), text.begin(), lower);
        if (isKeyword(text)) {
            std::transform(text.begin(), text.end(), text.begin(), upper);
            tokens.push_back({Kind::keyword, std::move(text)});
        } else {
            tokens.push_back({Kind::word, std::move(text)});
        }
    }

    // A run of operator characters, ended before a comment or a signed number.
    void op() {
        const std::size_t start = i;
        while (i < s.size() && isOperatorChar(s[i]) && !startsComment()) {
            if (i > start && (s[i] == '-' || s[i] == '+') && startsNumber(i + 1))
                break;
            ++i;
        }
        tokens.push_back({Kind::op, std::string(s.substr(start, i - start))});
    }

    std::string_view s;
    std::size_t i = 0;
    std::vector<Token> tokens;
};

// IN (?, ?, ?) becomes IN (?).
std::vector<Token> collapseInLists(std::vector<Token> tokens) {
    std::vector<Token> out;
    out.reserve(tokens.size());
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        out.push_back(std::move(tokens[k]));
        if (!(out.back().kind == Kind::keyword && out.back().text == "IN"))
            continue;
        if (k + 2 >= tokens.size() || tokens[k + 1].text != "(" || tokens[k + 1].kind != Kind::punct)
            continue;
        std::size_t j = k + 2;
        bool list = false;
        while (j < tokens.size() && tokens[j].kind == Kind::placeholder) {
            ++j;
            if (j < tokens.size() && tokens[j].kind == Kind::punct && tokens[j].text == ",") {
                ++j;
                continue;
            }
            list = j < tokens.size() && tokens[j].kind == Kind::punct && tokens[j].text == ")";
            break;
        }
        if (!list)
            continue;
        out.push_back({Kind::punct, "("});
        out.push_back({Kind::placeholder, "?"});
        out.push_back({Kind::punct, ")"});
        k = j;
    }
    return out;
}

bool noSpaceAfter(const Token& t) {
    return t.kind == Kind::punct && (t.text == "(" || t.text == "[" || t.text == ".");
}
bool noSpaceBefore(const Token& t) {
    return t.kind == Kind::punct && (t.text == ")" || t.text == "]" || t.text == "," || t.text == "." || t.text == ";");
}

} // namespace

std::string queryShape(std::string_view sql) {
    std::vector<Token> tokens = collapseInLists(Scanner(sql).run());
    while (!tokens.empty() && tokens.back().kind == Kind::punct && tokens.back().text == ";")
        tokens.pop_back();
    std::string out;
    out.reserve(sql.size());
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        // A function's name takes its parentheses without a space: count(*).
        const bool call = k > 0 && tokens[k - 1].kind == Kind::word && tokens[k].kind == Kind::punct &&
                          tokens[k].text == "(";
        if (k > 0 && !call && !noSpaceAfter(tokens[k - 1]) && !noSpaceBefore(tokens[k]))
            out += ' ';
        out += tokens[k].text;
    }
    return out;
}

std::vector<QueryGroup> groupQueries(const std::vector<service_client::QueryLogEntry>& queries) {
    std::vector<QueryGroup> groups;
    std::unordered_map<std::string, std::size_t> byShape;
    for (std::size_t k = 0; k < queries.size(); ++k) {
        std::string shape = queryShape(queries[k].query);
        auto [it, added] = byShape.try_emplace(shape, groups.size());
        if (added)
            groups.push_back({std::move(shape), {}});
        groups[it->second].indices.push_back(k);
    }
    return groups;
}

std::vector<QueryGroup> repeatedQueries(const std::vector<service_client::QueryLogEntry>& queries,
                                        std::size_t minimum) {
    std::vector<QueryGroup> groups = groupQueries(queries);
    std::erase_if(groups, [&](const QueryGroup& g) { return g.indices.size() < minimum; });
    return groups;
}

} // namespace quorvane::session_report
