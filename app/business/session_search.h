#pragma once

// Searching the loaded sessions by the rule the command-line tool uses too (session_report): a
// case-insensitive substring match over each session's endpoint, method, error, stack trace, and its
// messages', log entries' and queries' texts, errors and stack traces.
//
// Each session's searchable text is folded to lower case once per loaded list and kept as one
// haystack (the fields joined by a NUL, which no typed text contains), so a search is one substring
// scan per session. The index is built on a worker thread; matching runs on the calling thread.

#include "app/business/session_log.h"

#include "cells/cells.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace quorvane::app {

// Folds UTF-8 text for matching: simple case folding (invalid bytes count as replacement characters).
std::string foldForSearch(std::string_view utf8);
std::string foldForSearch(const QString& text);

// Where a piece of a session's searchable text comes from.
enum class SearchSource {
    endpoint,
    method,
    error,
    stackTrace,
    messageName, // "endpoint.messageName" of a streaming message
    messageError,
    messageStackTrace,
    logMessage,
    logError,
    logStackTrace,
    query,
    queryError,
    queryStackTrace,
};

// The folded text of one session and where each field starts in it.
class SessionHaystack {
public:
    explicit SessionHaystack(const SessionLogInfo& session);

    struct Segment {
        std::uint32_t start;
        SearchSource source;
        std::uint32_t entry; // index into logs, queries or messages; 0 for the session's own fields
    };
    const std::string& text() const { return m_text; }
    const std::vector<Segment>& segments() const { return m_segments; }

private:
    void add(SearchSource source, std::size_t entry, std::string_view text);

    std::string m_text;
    std::vector<Segment> m_segments;
};

// A folded, non-empty search text, prepared for repeated scans.
class SearchNeedle {
public:
    explicit SearchNeedle(const QString& text);
    bool empty() const { return m_folded.empty(); }
    const std::string& folded() const { return m_folded; }
    // The first position at or after `from` where the needle occurs in `haystack`, or npos.
    std::size_t findIn(std::string_view haystack, std::size_t from = 0) const;

private:
    std::string m_folded;
};

// The entries of one session that contain the search text.
struct SessionSearchHits {
    bool sessionFields = false; // endpoint, method, error or stack trace of the session itself
    std::vector<std::size_t> logs, queries, messages; // ascending indexes into the session's lists
    bool any() const { return sessionFields || !logs.empty() || !queries.empty() || !messages.empty(); }
};
SessionSearchHits findSearchHits(const SessionHaystack& haystack, const SearchNeedle& needle);
SessionSearchHits findSearchHits(const SessionLogInfo& session, const QString& text);
// Whether a session contains `text` anywhere searchable; an empty text matches every session.
bool sessionMatchesSearch(const SessionLogInfo& session, const QString& text);

// The haystacks of one loaded list, in list order.
class SessionSearchIndex {
public:
    explicit SessionSearchIndex(SessionLogList list);

    const SessionLogList& list() const { return m_list; }
    std::size_t size() const { return m_haystacks.size(); }
    const SessionHaystack& haystack(std::size_t row) const { return m_haystacks[row]; }
    // For each row of the list, whether its session contains the needle.
    std::vector<bool> matchRows(const SearchNeedle& needle) const;

private:
    SessionLogList m_list;
    std::vector<SessionHaystack> m_haystacks;
};
using SessionSearchIndexPtr = std::shared_ptr<const SessionSearchIndex>;

// Which sessions a search keeps: by row for a session of the list it was computed on, by session id
// for one of any other list (a newer answer merged before its index is ready).
struct SessionSearchResult {
    QString text;
    SessionLogList list;
    std::vector<bool> rows;
    std::unordered_set<std::int64_t> ids;

    bool matches(const SessionLogInfo& session) const;
};
using SessionSearchResultPtr = std::shared_ptr<const SessionSearchResult>;
SessionSearchResultPtr searchSessions(const SessionSearchIndex& index, const QString& text);

// What the search field holds (after its short typing pause); "" when nothing is searched. Lives for
// the whole run, like the filter bar's values.
extern const cells::StateProvider<QString> sessionSearchTextProvider;
// The index of the list now loaded (or, while it reloads, of the previous one); built off the UI thread.
extern const cells::FutureProvider<SessionSearchIndexPtr> sessionSearchIndexProvider;
// The sessions the current search keeps; null when nothing is searched or no index is ready yet.
extern const cells::Provider<SessionSearchResultPtr> sessionSearchResultProvider;

} // namespace quorvane::app
