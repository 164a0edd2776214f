// Query texts come from the server's session log and are highlighted and laid out for reading:
// tokenizing must cover the text exactly, and formatting must keep every token (and so the query's
// shape) in order, changing only the white space between them.

#include "session_report/query_shape.h"
#include "session_report/sql_tokens.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace quorvane::session_report;

namespace {

std::vector<std::pair<SqlTokenKind, std::string_view>> significant(std::string_view sql,
                                                                   const std::vector<SqlToken>& tokens) {
    std::vector<std::pair<SqlTokenKind, std::string_view>> out;
    for (const SqlToken& t : tokens)
        if (t.kind != SqlTokenKind::space)
            out.push_back({t.kind, sql.substr(t.start, t.length)});
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<SqlToken> tokens = tokenizeSql(text);
    std::size_t at = 0;
    for (const SqlToken& t : tokens) {
        if (t.start != at || t.length == 0)
            std::abort();
        at += t.length;
    }
    if (at != text.size())
        std::abort();

    const std::string formatted = formatSql(text);
    if (significant(formatted, tokenizeSql(formatted)) != significant(text, tokens))
        std::abort();
    if (queryShape(formatted) != queryShape(text))
        std::abort();
    return 0;
}
