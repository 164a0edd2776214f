/*
 * Searches a session's log for a piece of text, ignoring case. One walk over the entry, messages,
 * logs and queries feeds both routes: sessionMatches folds and tests the texts on the spot, while
 * SessionSearchText folds them once and keeps them for repeated searches. Both sides of a
 * comparison must go through foldForSearch, and an empty needle matches everything.
 */
#include "session_report/session_search.h"

#include <QString>

#include <algorithm>

namespace quorvane::session_report {

namespace {

// The message name is a temporary that dies when f returns, so f must copy any text it keeps.
template <class F>
void forEachText(const service_client::SessionLogInfo& info, F&& f) {
    auto optional = [&](const std::optional<std::string>& text) {
        if (text && !text->empty())
            f(*text);
    };
    const auto& entry = info.sessionLogEntry;
    optional(entry.endpoint);
    optional(entry.method);
    optional(entry.error);
    optional(entry.stackTrace);
    for (const auto& m : info.messages) {
        // The name as the inspector shows it.
        f(m.endpoint + "." + m.messageName);
        optional(m.error);
        optional(m.stackTrace);
    }
    for (const auto& l : info.logs) {
        f(l.message);
        optional(l.error);
        optional(l.stackTrace);
    }
    for (const auto& q : info.queries) {
        f(q.query);
        optional(q.error);
        optional(q.stackTrace);
    }
}

} // namespace

std::string foldForSearch(std::string_view text) {
    // ASCII needs no round trip through UTF-16.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        // Gives the same result as the Unicode path below would, so an ASCII needle still matches
        // inside non-ASCII text.
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    const QString folded =
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toCaseFolded();
    const QByteArray utf8 = folded.toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

bool textMatches(std::string_view text, std::string_view needle) {
    if (needle.empty())
        return true;
    return foldForSearch(text).find(foldForSearch(needle)) != std::string::npos;
}

SessionSearchText::SessionSearchText(const service_client::SessionLogInfo& info) {
    forEachText(info, [this](const std::string& text) { m_texts.push_back(foldForSearch(text)); });
}

// The caller folds the needle first: a raw "GET" finds nothing, since the stored text reads "get".
bool SessionSearchText::contains(std::string_view foldedNeedle) const {
    if (foldedNeedle.empty())
        return true;
    return std::any_of(m_texts.begin(), m_texts.end(),
                       [&](const std::string& t) { return t.find(foldedNeedle) != std::string::npos; });
}

bool sessionMatches(const service_client::SessionLogInfo& info, std::string_view needle) {
    if (needle.empty())
        return true;
    const std::string folded = foldForSearch(needle);
    // The walk cannot be stopped early, so this flag spares the remaining texts the folding.
    bool found = false;
    forEachText(info, [&](const std::string& text) {
        if (!found && foldForSearch(text).find(folded) != std::string::npos)
            found = true;
    });
    return found;
}

} // namespace quorvane::session_report
