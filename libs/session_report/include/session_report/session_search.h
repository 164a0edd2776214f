#pragma once

// The search rule over sessions, the same for the sessions page and the command-line tool: a
// session matches when the search text occurs, ignoring case, in its endpoint, its method, its
// error or stack trace, a message's name (as "endpoint.name"), error or stack trace, a log entry's message, error or
// stack trace, or a query's text, error or stack trace. An empty search text matches every session.
//
// Texts are UTF-8; case is ignored by Unicode simple case folding ("ÄRGER" finds "ärger"). Invalid
// UTF-8 is searched as if its bad bytes were replacement characters.

#include "service_client/session_log_records.h"

#include <string>
#include <string_view>
#include <vector>

namespace quorvane::session_report {

// The case-folded form of a text, in UTF-8: searching folded texts for a folded needle with a plain
// substring search applies the rule above.
std::string foldForSearch(std::string_view text);

// Whether `text` holds `needle`, ignoring case; true for an empty needle.
bool textMatches(std::string_view text, std::string_view needle);

// A session's searchable texts, folded once so that each search is a plain substring scan.
class SessionSearchText {
public:
    explicit SessionSearchText(const service_client::SessionLogInfo& info);

    // `foldedNeedle` must come from foldForSearch.
    bool contains(std::string_view foldedNeedle) const;

private:
    std::vector<std::string> m_texts;
};

// Whether the session matches `needle` (not folded yet).
bool sessionMatches(const service_client::SessionLogInfo& info, std::string_view needle);

} // namespace quorvane::session_report
