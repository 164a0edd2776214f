/*
 * Reduces SQL texts to shapes, so that queries differing only in values, layout or letter case can
 * be counted as one. A text is tokenized, its values become placeholders, lists of placeholders
 * after IN shrink to one, and the rest is joined again with uniform spacing. Grouping uses the
 * case-folded shape as its key and keeps a second shape in the written case for display.
 */
#include "session_report/query_shape.h"

#include "session_report/sql_tokens.h"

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

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The tokens of a shape: literals and parameters become placeholders, comments and white space go;
// unless `asWritten`, keywords are written in upper case and other names in lower case.
std::vector<Token> shapeTokens(std::string_view sql, bool asWritten) {
    std::vector<Token> tokens;
    for (const SqlToken& t : tokenizeSql(sql)) {
        std::string text(sql.substr(t.start, t.length));
        switch (t.kind) {
        case SqlTokenKind::space:
        case SqlTokenKind::comment:
            break;
        case SqlTokenKind::string:
        case SqlTokenKind::number:
        case SqlTokenKind::parameter:
            tokens.push_back({Kind::placeholder, "?"});
            break;
        case SqlTokenKind::keyword:
            // SQL keywords ignore case, so "select" and "SELECT" must end up as the same text.
            if (!asWritten)
                std::transform(text.begin(), text.end(), text.begin(), upper);
            tokens.push_back({Kind::keyword, std::move(text)});
            break;
        case SqlTokenKind::word:
            if (!asWritten)
                std::transform(text.begin(), text.end(), text.begin(), lower);
            tokens.push_back({Kind::word, std::move(text)});
            break;
        // Quoted names keep their case in both modes, since standard SQL treats it as significant.
        case SqlTokenKind::quotedName:
            tokens.push_back({Kind::quotedName, std::move(text)});
            break;
        case SqlTokenKind::op:
            tokens.push_back({Kind::op, std::move(text)});
            break;
        case SqlTokenKind::punct:
            tokens.push_back({Kind::punct, std::move(text)});
            break;
        }
    }
    return tokens;
}

// IN (?, ?, ?) becomes IN (?).
std::vector<Token> collapseInLists(std::vector<Token> tokens) {
    // Tokens are moved over one at a time. Those after an IN are only inspected until the list is
    // confirmed, so a failed match leaves them intact for the next rounds.
    std::vector<Token> out;
    out.reserve(tokens.size());
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        out.push_back(std::move(tokens[k]));
        const std::string& word = out.back().text;
        // Case is ignored here because the written shape may still contain "in".
        const bool in = word.size() == 2 && upper(word[0]) == 'I' && upper(word[1]) == 'N';
        if (!(out.back().kind == Kind::keyword && in))
            continue;
        if (k + 2 >= tokens.size() || tokens[k + 1].text != "(" || tokens[k + 1].kind != Kind::punct)
            continue;
        // Walks over placeholder, comma, placeholder and so on up to the closing parenthesis. For
        // IN (?, ?) at index 0, j goes from 2 to 5.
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
        // A subquery, or a list with anything but placeholders, such as IN (?, now()), stays as it
        // is.
        if (!list)
            continue;
        out.push_back({Kind::punct, "("});
        out.push_back({Kind::placeholder, "?"});
        out.push_back({Kind::punct, ")"});
        // Jumps to the closing parenthesis; the loop's own step then moves past it.
        k = j;
    }
    return out;
}

// This rule and the next one fix the spacing of a shape, giving "a.b" and "(?, ?)" however the
// query was laid out.
bool noSpaceAfter(const Token& t) {
    return t.kind == Kind::punct && (t.text == "(" || t.text == "[" || t.text == ".");
}
bool noSpaceBefore(const Token& t) {
    return t.kind == Kind::punct && (t.text == ")" || t.text == "]" || t.text == "," || t.text == "." || t.text == ";");
}

std::string shapeText(std::string_view sql, bool asWritten) {
    std::vector<Token> tokens = collapseInLists(shapeTokens(sql, asWritten));
    // A closing semicolon does not change a query, so the shape is the same with or without it.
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

} // namespace

// The key for comparing queries: keywords in upper case and unquoted names in lower case.
std::string queryShape(std::string_view sql) { return shapeText(sql, false); }

// The form for readers: the same reduction, but with letter case as in the query.
std::string writtenShape(std::string_view sql) { return shapeText(sql, true); }

// Groups appear in the order in which their shapes first occur, and the indices within a group
// ascend. The written form is taken from the group's first query, so later ones may differ from it
// in case.
std::vector<QueryGroup> groupQueries(const std::vector<service_client::QueryLogEntry>& queries) {
    std::vector<QueryGroup> groups;
    std::unordered_map<std::string, std::size_t> byShape;
    for (std::size_t k = 0; k < queries.size(); ++k) {
        std::string shape = queryShape(queries[k].query);
        // The shape is copied into the map as the key, which leaves the local string free to be
        // moved into the group.
        auto [it, added] = byShape.try_emplace(shape, groups.size());
        if (added)
            groups.push_back({std::move(shape), writtenShape(queries[k].query), {}});
        groups[it->second].indices.push_back(k);
    }
    return groups;
}

// Keeps the groups with at least the given number of queries, in order of first occurrence. A
// minimum of 0 or 1 keeps all groups.
std::vector<QueryGroup> repeatedQueries(const std::vector<service_client::QueryLogEntry>& queries,
                                        std::size_t minimum) {
    std::vector<QueryGroup> groups = groupQueries(queries);
    std::erase_if(groups, [&](const QueryGroup& g) { return g.indices.size() < minimum; });
    return groups;
}

} // namespace quorvane::session_report
