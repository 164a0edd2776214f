/*
 * Finds typed text in loaded sessions by folding each session's fields into one long string and
 * scanning it for the folded text. A segment table kept beside the string maps a hit's position
 * back to the field and entry it came from. The providers at the end chain the steps: the loaded
 * list goes into an index, and the index and the search text give the sessions to keep. Recorded
 * text and needle must be folded and cleared of the separator in the same way, or equal texts
 * would stop matching.
 */
#include "app/business/session_search.h"

#include "session_report/session_search.h"

#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>

namespace quorvane::app {

namespace {

constexpr char kSeparator = '\0';

} // namespace

std::string foldForSearch(std::string_view utf8) {
    // The command-line tool's search folds the same way.
    return session_report::foldForSearch(utf8);
}

std::string foldForSearch(const QString& text) {
    return foldForSearch(text.toStdString());
}

SessionHaystack::SessionHaystack(const SessionLogInfo& session) {
    const auto& entry = session.sessionLogEntry;
    auto optional = [this](SearchSource source, std::size_t index, const std::optional<std::string>& text) {
        if (text)
            add(source, index, *text);
    };
    optional(SearchSource::endpoint, 0, entry.endpoint);
    optional(SearchSource::method, 0, entry.method);
    optional(SearchSource::error, 0, entry.error);
    optional(SearchSource::stackTrace, 0, entry.stackTrace);
    // Within each list the segments go in by ascending index, which findSearchHits relies on to
    // drop repeats.
    for (std::size_t i = 0; i < session.messages.size(); ++i) {
        const auto& message = session.messages[i];
        // Endpoint and name form one field, so a search may span the dot: endpoint "chat" and
        // message "Join" are stored as "chat.join".
        add(SearchSource::messageName, i, message.endpoint + "." + message.messageName);
        optional(SearchSource::messageError, i, message.error);
        optional(SearchSource::messageStackTrace, i, message.stackTrace);
    }
    for (std::size_t i = 0; i < session.logs.size(); ++i) {
        const auto& log = session.logs[i];
        add(SearchSource::logMessage, i, log.message);
        optional(SearchSource::logError, i, log.error);
        optional(SearchSource::logStackTrace, i, log.stackTrace);
    }
    for (std::size_t i = 0; i < session.queries.size(); ++i) {
        const auto& query = session.queries[i];
        add(SearchSource::query, i, query.query);
        optional(SearchSource::queryError, i, query.error);
        optional(SearchSource::queryStackTrace, i, query.stackTrace);
    }
    // The text stays in memory as long as the index does, so the spare capacity left by appending
    // is given back.
    m_text.shrink_to_fit();
}

void SessionHaystack::add(SearchSource source, std::size_t entry, std::string_view text) {
    if (!m_text.empty())
        m_text.push_back(kSeparator);
    // The start is taken after the separator and before the text is appended: "api" and then "get"
    // start at 0 and 4, with the separator at 3. The first segment starts at 0, so a hit has a
    // segment at or before it.
    m_segments.push_back({static_cast<std::uint32_t>(m_text.size()), source, static_cast<std::uint32_t>(entry)});
    // A NUL inside a recorded text would join two fields for the matcher; it becomes a space.
    std::string folded = foldForSearch(text);
    std::replace(folded.begin(), folded.end(), kSeparator, ' ');
    m_text += folded;
}

SearchNeedle::SearchNeedle(const QString& text) : m_folded(foldForSearch(text)) {
    // Gets the same treatment as the recorded text. Without a separator in it, a needle can't
    // match across two fields.
    std::replace(m_folded.begin(), m_folded.end(), kSeparator, ' ');
}

std::size_t SearchNeedle::findIn(std::string_view haystack, std::size_t from) const {
    // An empty needle is found where the scan starts, up to and including the end: in three bytes
    // of text, 3 gives 3 and 4 gives npos.
    if (m_folded.empty())
        return from <= haystack.size() ? from : std::string_view::npos;
    return haystack.find(m_folded, from);
}

SessionSearchHits findSearchHits(const SessionHaystack& haystack, const SearchNeedle& needle) {
    SessionSearchHits hits;
    if (needle.empty())
        return hits;
    const std::string_view text = haystack.text();
    const auto& segments = haystack.segments();
    std::size_t at = needle.findIn(text);
    // With segments starting at 0, 6 and 10, a hit at 7 makes upper_bound stop at 10, and the one
    // before it, starting at 6, holds the hit; the next scan begins at 10. After the last segment
    // the scan begins at the end of the text, where a non-empty needle finds nothing and the loop
    // ends.
    while (at != std::string_view::npos) {
        // The segment holding the hit: the last one starting at or before it.
        auto it = std::upper_bound(segments.begin(), segments.end(), at,
                                   [](std::size_t position, const SessionHaystack::Segment& segment) {
                                       return position < segment.start;
                                   });
        const auto& segment = *std::prev(it);
        switch (segment.source) {
        case SearchSource::endpoint:
        case SearchSource::method:
        case SearchSource::error:
        case SearchSource::stackTrace:
            hits.sessionFields = true;
            break;
        case SearchSource::messageName:
        case SearchSource::messageError:
        case SearchSource::messageStackTrace:
            // Hits come in ascending order, so comparing with the last index is enough to list an
            // entry once, even when both its name and its error match.
            if (hits.messages.empty() || hits.messages.back() != segment.entry)
                hits.messages.push_back(segment.entry);
            break;
        case SearchSource::logMessage:
        case SearchSource::logError:
        case SearchSource::logStackTrace:
            if (hits.logs.empty() || hits.logs.back() != segment.entry)
                hits.logs.push_back(segment.entry);
            break;
        case SearchSource::query:
        case SearchSource::queryError:
        case SearchSource::queryStackTrace:
            if (hits.queries.empty() || hits.queries.back() != segment.entry)
                hits.queries.push_back(segment.entry);
            break;
        }
        // Further hits in the same segment add nothing: go on from the next one.
        const std::size_t next = it == segments.end() ? text.size() : it->start;
        at = needle.findIn(text, next);
    }
    return hits;
}

SessionSearchHits findSearchHits(const SessionLogInfo& session, const QString& text) {
    const SearchNeedle needle(text);
    if (needle.empty())
        return {};
    // The haystack is a temporary, but the hits hold indexes and no pointers into it.
    return findSearchHits(SessionHaystack(session), needle);
}

bool sessionMatchesSearch(const SessionLogInfo& session, const QString& text) {
    const SearchNeedle needle(text);
    return needle.empty() || needle.findIn(SessionHaystack(session).text()) != std::string_view::npos;
}

// Row numbers in the index are positions in the list, so haystacks are added in list order. A null
// list gives an index with no rows.
SessionSearchIndex::SessionSearchIndex(SessionLogList list) : m_list(std::move(list)) {
    if (!m_list)
        return;
    m_haystacks.reserve(m_list->size());
    for (const auto& session : *m_list)
        m_haystacks.emplace_back(session);
}

std::vector<bool> SessionSearchIndex::matchRows(const SearchNeedle& needle) const {
    std::vector<bool> rows(m_haystacks.size(), needle.empty());
    if (needle.empty())
        return rows;
    for (std::size_t row = 0; row < m_haystacks.size(); ++row)
        rows[row] = needle.findIn(m_haystacks[row].text()) != std::string_view::npos;
    return rows;
}

bool SessionSearchResult::matches(const SessionLogInfo& session) const {
    // A session stored in the searched list is recognised by its address, and its distance from
    // the start is its row. Other sessions, such as copies, go by id and fail to match when they
    // have none.
    if (list && !list->empty() && &session >= list->data() && &session < list->data() + list->size()) {
        const auto row = static_cast<std::size_t>(&session - list->data());
        return row < rows.size() && rows[row];
    }
    const auto& id = session.sessionLogEntry.id;
    return id && ids.contains(*id);
}

SessionSearchResultPtr searchSessions(const SessionSearchIndex& index, const QString& text) {
    auto result = std::make_shared<SessionSearchResult>();
    result->text = text;
    result->list = index.list();
    result->rows = index.matchRows(SearchNeedle(text));
    // An index over a null list has no rows, so the list isn't dereferenced here.
    for (std::size_t row = 0; row < result->rows.size(); ++row)
        if (result->rows[row])
            if (const auto& id = (*index.list())[row].sessionLogEntry.id)
                result->ids.insert(*id);
    return result;
}

const cells::StateProvider<QString> sessionSearchTextProvider([] { return QString(); });

namespace {

// Up to this much text a list is indexed on the calling thread: a fraction of a millisecond.
constexpr std::size_t kIndexInlineLimit = 256 * 1024;

std::size_t searchableSize(const std::vector<SessionLogInfo>& list) {
    auto size = [](const std::optional<std::string>& text) { return text ? text->size() : 0; };
    std::size_t total = 0;
    for (const auto& session : list) {
        total += size(session.sessionLogEntry.error) + size(session.sessionLogEntry.stackTrace);
        for (const auto& log : session.logs)
            total += log.message.size() + size(log.error) + size(log.stackTrace);
        for (const auto& query : session.queries)
            total += query.query.size() + size(query.error);
        for (const auto& message : session.messages)
            total += size(message.error) + size(message.stackTrace);
        // Counting stops at the first session that passes the limit, so a result above the limit
        // says that the list is large, not how large.
        if (total > kIndexInlineLimit)
            break;
    }
    return total;
}

// The list shown, or while it reloads the list shown before: unchanged by a reload until its data
// arrives, so the index is rebuilt once per new list.
const cells::Provider<SessionLogList> searchedListProvider(
    [](cells::Ref& ref) -> SessionLogList {
        const auto& state = ref.watch(sessionLogProvider);
        const SessionLogList* list = state.valueOrNull();
        return list ? *list : nullptr;
    },
    {.autoDispose = true});

} // namespace

const cells::FutureProvider<SessionSearchIndexPtr> sessionSearchIndexProvider(
    [](cells::Ref ref) -> QCoro::Task<SessionSearchIndexPtr> {
        SessionLogList list = ref.watch(searchedListProvider);
        if (!list)
            co_return SessionSearchIndexPtr();
        // A small list is indexed at once, so an active search never shows it unfiltered first.
        if (searchableSize(*list) <= kIndexInlineLimit)
            co_return std::make_shared<const SessionSearchIndex>(list);
        // The future is made in a statement of its own: the compiler destroys temporaries of a
        // co_await expression twice, which would release `list` once too often.
        QFuture<SessionSearchIndexPtr> building = QtConcurrent::run(
            [list] { return SessionSearchIndexPtr(std::make_shared<const SessionSearchIndex>(list)); });
        // The worker captured its own pointer to the list, so the sessions it reads stay alive
        // even if this computation is dropped meanwhile.
        co_return co_await building;
    },
    {.autoDispose = true});

const cells::Provider<SessionSearchResultPtr> sessionSearchResultProvider(
    [](cells::Ref& ref) -> SessionSearchResultPtr {
        const QString text = ref.watch(sessionSearchTextProvider);
        // Watched before the test for an empty text, so the index is kept while nothing is
        // searched and can be ready when typing begins.
        const auto& index = ref.watch(sessionSearchIndexProvider);
        if (text.isEmpty())
            return nullptr;
        const SessionSearchIndexPtr* ready = index.valueOrNull();
        if (!ready || !*ready)
            return nullptr;
        return searchSessions(**ready, text);
    },
    {.autoDispose = true});

} // namespace quorvane::app
