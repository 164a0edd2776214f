// Query texts come from the server's session log: shaping them must never crash, a shape must be
// its own shape (shapes are compared with shapes), and the search rule must find any text in itself.

#include "session_report/query_shape.h"
#include "session_report/session_search.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace quorvane::session_report;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string shape = queryShape(text);
    if (queryShape(shape) != shape)
        std::abort();
    if (!textMatches(text, text))
        std::abort();

    // Split the input into queries at line breaks: the groups cover every query exactly once.
    std::vector<quorvane::service_client::QueryLogEntry> queries;
    std::size_t start = 0;
    while (start <= text.size() && queries.size() < 64) {
        const std::size_t end = text.find('\n', start);
        quorvane::service_client::QueryLogEntry q;
        q.query = std::string(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        queries.push_back(std::move(q));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    std::vector<int> seen(queries.size(), 0);
    for (const auto& group : groupQueries(queries))
        for (const std::size_t index : group.indices)
            if (index >= queries.size() || seen[index]++ || queryShape(queries[index].query) != group.shape)
                std::abort();
    for (const int count : seen)
        if (count != 1)
            std::abort();
    return 0;
}
