/*
 * Turns a window of session logs into two summaries: groups of failures that look alike, and call
 * statistics per endpoint and method. An error is split into type and message, changing values in
 * the message are masked, and both together with the top stack frame form the fingerprint a group
 * is keyed by. Groups and rows refer to sessions by index, so those references hold only for the
 * same, unchanged session vector. A stored reference is turned back into its error and trace on
 * demand. Statistics come from one collecting pass, followed by percentiles and a sort.
 */
#include "session_report/problems.h"

#include "session_report/query_shape.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>

namespace quorvane::session_report {

namespace sc = service_client;

namespace {

// These tests compare plain ASCII ranges, so they ignore the locale and accept negative char
// values. Bytes of non-ASCII UTF-8 text therefore count as neither letters nor word characters,
// and a word ends at them.
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) { return isAlpha(c) || isDigit(c); }
bool isWordChar(char c) { return isAlnum(c) || c == '_'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// A word of a message: letters, digits and '_', joined over single '-', '.' or ':' between two word
// characters ("f47ac10b-58cc", "0:00:05.5", "smtp.example.com").
std::size_t wordEnd(std::string_view text, std::size_t start) {
    std::size_t k = start;
    while (k < text.size()) {
        if (isWordChar(text[k])) {
            ++k;
        } else if ((text[k] == '-' || text[k] == '.' || text[k] == ':' || text[k] == ',') && k > start &&
                   k + 1 < text.size() && isWordChar(text[k + 1])) {
            // A comma or colon only joins digits ("1,000", "0:05"); others join any word characters.
            if ((text[k] == ',' || text[k] == ':') && !(isDigit(text[k - 1]) && isDigit(text[k + 1])))
                break;
            ++k;
        } else {
            // A joiner at the end of the text or before a space stops the word, so the full stop
            // in "took 0:05." stays outside it.
            break;
        }
    }
    return k;
}

// Decides whether a word is a value that differs between occurrences of one failure. The tests run
// from cheap to specific, and the first one guarantees that the word is not empty before front()
// is read.
bool isVariableWord(std::string_view word) {
    // A word without a digit counts as text, so "deadbeef" is kept although all its letters are
    // hexadecimal.
    if (!std::any_of(word.begin(), word.end(), isDigit))
        return false;
    // Covers counts, times, sizes and versions alike: "42", "0:05", "15ms", "3.1.4".
    if (isDigit(word.front()))
        return true;
    // A hash or UUID.
    if (word.size() >= 8 && std::all_of(word.begin(), word.end(), [](char c) { return isHex(c) || c == '-'; }))
        return true;
    // A name with a numeric suffix part: "order_1234", "user-42".
    const std::size_t cut = word.find_last_of("-_");
    if (cut != std::string_view::npos) {
        // One digit is not enough: "user-42" varies, but "item_7" keeps its text, as does "utf8",
        // which has no separator.
        const std::string_view tail = word.substr(cut + 1);
        return tail.size() >= 2 && std::all_of(tail.begin(), tail.end(), isDigit);
    }
    return false;
}

// The text must be longer than the suffix, so a word equal to the suffix does not match;
// splitError tests for those words separately.
bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() > suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The dot is written even when a part is absent, so a session with neither name yields ".".
std::string endpointName(const sc::SessionLogEntry& e) {
    return e.endpoint.value_or(std::string()) + "." + e.method.value_or(std::string());
}

// A group while it is being filled. The set keeps endpoint names distinct and sorted, and the
// times of all occurrences are held back because the strip cannot be laid out before the full time
// range is known.
struct GroupBuilder {
    FailureGroup group;
    std::set<std::string> endpoints;
    std::vector<std::int64_t> times;
};

} // namespace

// Takes a leading identifier as the type if a colon follows it, or if it ends in "Exception" or
// "Error" and a space or the end follows. "FormatException: bad input" gives "FormatException" and
// "bad input"; "Connection failed" has no type and is all message.
ErrorParts splitError(std::string_view error) {
    error = trim(error);
    std::size_t k = 0;
    while (k < error.size() && (isWordChar(error[k]) || error[k] == '$' || error[k] == '.'))
        ++k;
    // The test on k comes first because it also protects front() and error[k - 1] on empty input.
    // A word ending in a dot is the end of a sentence, not a type name.
    if (k > 0 && isAlpha(error.front()) && error[k - 1] != '.') {
        const std::string_view word = error.substr(0, k);
        if (k < error.size() && error[k] == ':')
            return {std::string(word), std::string(trim(error.substr(k + 1)))};
        // Without a colon any first word would qualify, so the name itself has to show that it is
        // an error type. "StateError" alone gives that type and an empty message.
        if ((k == error.size() || isSpace(error[k])) &&
            (endsWith(word, "Exception") || endsWith(word, "Error") || word == "Exception" || word == "Error"))
            return {std::string(word), std::string(trim(error.substr(k)))};
    }
    return {std::string(), std::string(error)};
}

// Replaces the varying parts of a message with '?' so that repeated failures compare equal: "Order
// 'A-17' of user-42 not found" becomes "Order ? of ? not found". Each round of the loop consumes
// at least one character.
std::string normalizeMessage(std::string_view message) {
    std::string out;
    out.reserve(message.size());
    std::size_t k = 0;
    while (k < message.size()) {
        const char c = message[k];
        // Tells an opening quote from an apostrophe: in "can't" the quote follows a letter and is
        // copied as it is.
        const bool afterWord = k > 0 && isWordChar(message[k - 1]);
        if ((c == '\'' || c == '"') && !afterWord) {
            const std::size_t close = message.find(c, k + 1);
            // A quote that is not closed is copied like other characters; otherwise the whole rest
            // of the message would be lost.
            if (close != std::string_view::npos) {
                out += '?';
                k = close + 1;
                continue;
            }
        }
        // A sign belongs to a number that no word precedes: "quantity: -1".
        if ((c == '-' || c == '+') && !afterWord && k + 1 < message.size() && isDigit(message[k + 1])) {
            // The sign is replaced together with its number, so "-1" and "1" leave the same text.
            const std::size_t end = wordEnd(message, k + 1);
            if (isVariableWord(message.substr(k + 1, end - k - 1))) {
                out += '?';
                k = end;
                continue;
            }
        }
        if (isWordChar(c) && !afterWord) {
            const std::size_t end = wordEnd(message, k);
            const std::string_view word = message.substr(k, end - k);
            // The word is masked as a whole: "order_1234" becomes "?", not "order_?".
            if (isVariableWord(word))
                out += '?';
            else
                out += word;
            k = end;
            continue;
        }
        out += c;
        ++k;
    }
    return std::string(trim(out));
}

std::string_view failureKindName(FailureKind kind) {
    switch (kind) {
    case FailureKind::session:
        return "session";
    case FailureKind::query:
        return "query";
    case FailureKind::message:
        return "message";
    case FailureKind::log:
        return "log";
    }
    // Reached only by a value outside the enumeration.
    return "session";
}

// Looks up the error and trace that a reference such as FailureGroup::newest points to. The index
// counts within the list that the kind selects and is ignored for a session failure. A reference
// out of range gives empty texts, as do absent fields.
FailureText failureText(const std::vector<sc::SessionLogInfo>& sessions, const FailureRef& ref) {
    if (ref.session >= sessions.size())
        return {};
    const sc::SessionLogInfo& info = sessions[ref.session];
    auto text = [](const std::optional<std::string>& error, const std::optional<std::string>& trace) {
        return FailureText{error.value_or(std::string()), trace.value_or(std::string())};
    };
    switch (ref.kind) {
    case FailureKind::session:
        return text(info.sessionLogEntry.error, info.sessionLogEntry.stackTrace);
    case FailureKind::query:
        return ref.index < info.queries.size() ? text(info.queries[ref.index].error, info.queries[ref.index].stackTrace)
                                               : FailureText{};
    case FailureKind::message:
        return ref.index < info.messages.size()
                   ? text(info.messages[ref.index].error, info.messages[ref.index].stackTrace)
                   : FailureText{};
    case FailureKind::log:
        return ref.index < info.logs.size() ? text(info.logs[ref.index].error, info.logs[ref.index].stackTrace)
                                            : FailureText{};
    }
    return {};
}

// Gives the frame as library and line, or an empty string if the group has no frame. The line is
// left out when unknown.
std::string FailureGroup::where() const {
    if (!frame)
        return {};
    // An unparsed frame has no library or line to show, so its member text stands for the whole.
    if (frame->unparsed)
        return frame->member;
    std::string text = frame->library();
    if (frame->line)
        text += ":" + std::to_string(*frame->line);
    return text;
}

// Finds the earliest and latest session start by a full scan, so the sessions may come in any
// order. An empty window leaves both times at their initial values.
WindowExtent windowExtent(const std::vector<sc::SessionLogInfo>& sessions) {
    WindowExtent extent;
    extent.sessions = sessions.size();
    bool first = true;
    for (const auto& info : sessions) {
        const std::int64_t t = info.sessionLogEntry.time.microsecondsSinceEpoch();
        // The first session must set both ends; comparing it with the initial values could keep a
        // time that belongs to no session.
        extent.fromUs = first ? t : std::min(extent.fromUs, t);
        extent.toUs = first ? t : std::max(extent.toUs, t);
        first = false;
    }
    return extent;
}

// Picks the frame that stands for a failure: the first project frame, even if library frames come
// before it, or else the first frame that could be parsed. The flag in the result tells which case
// applied.
std::optional<TopFrame> topFrame(const std::vector<stack_trace::Frame>& frames, std::string_view projectPrefix) {
    for (const auto& f : frames)
        if (stack_trace::isProjectFrame(f, projectPrefix))
            return TopFrame{f, true};
    for (const auto& f : frames)
        if (!f.unparsed)
            return TopFrame{f, false};
    return std::nullopt;
}

// Collects all failures into builders in one pass, then computes the strips, which need the range
// over all groups, and sorts. A session can add several failures, to one group or to several.
std::vector<FailureGroup> groupFailures(const std::vector<sc::SessionLogInfo>& sessions,
                                        std::string_view projectPrefix, std::size_t buckets) {
    // With zero buckets, buckets - 1 below would wrap around and the strip would have no slot to
    // count in.
    buckets = std::max<std::size_t>(buckets, 1);
    std::vector<GroupBuilder> builders;
    std::unordered_map<std::string, std::size_t> byFingerprint;

    auto add = [&](std::size_t session, FailureKind kind, std::size_t index, std::int64_t timeUs,
                   const std::string& error, const std::optional<std::string>& trace) {
        ErrorParts parts = splitError(error);
        std::string message = normalizeMessage(parts.message);
        std::optional<TopFrame> top;
        if (trace && !trace->empty())
            top = topFrame(stack_trace::parse(*trace), projectPrefix);
        // The type cannot contain a line break, so "\n" marks where it ends. A failure without a
        // usable frame is keyed by type and message alone.
        std::string fingerprint = parts.type + "\n" + message + "\n";
        if (top)
            fingerprint += top->frame.location();
        // The map stores the index the new builder is about to get. It copies the fingerprint,
        // which may therefore be moved into the group afterwards.
        auto [it, added] = byFingerprint.try_emplace(fingerprint, builders.size());
        if (added) {
            GroupBuilder b;
            b.group.fingerprint = std::move(fingerprint);
            b.group.type = std::move(parts.type);
            b.group.message = std::move(message);
            if (top) {
                b.group.projectFrame = top->project;
                // The file must be read from the frame before the frame is moved into the group
                // below.
                if (top->project)
                    b.group.file = stack_trace::projectFile(top->frame, projectPrefix);
                b.group.frame = std::move(top->frame);
            }
            b.group.firstSeenUs = timeUs;
            b.group.lastSeenUs = timeUs;
            b.group.newest = {session, kind, index, timeUs};
            builders.push_back(std::move(b));
        }
        GroupBuilder& b = builders[it->second];
        FailureGroup& g = b.group;
        ++g.occurrences;
        // Comparing with the last entry is enough to avoid duplicates because sessions are visited
        // in ascending order.
        if (g.sessions.empty() || g.sessions.back() != session)
            g.sessions.push_back(session);
        b.endpoints.insert(endpointName(sessions[session].sessionLogEntry));
        b.times.push_back(timeUs);
        g.firstSeenUs = std::min(g.firstSeenUs, timeUs);
        // On equal times the failure visited later wins. Query and message failures share their
        // session's start time, so if queries 0 and 3 fail alike, the newest reference points to
        // query 3.
        if (timeUs >= g.lastSeenUs) {
            g.lastSeenUs = timeUs;
            g.newest = {session, kind, index, timeUs};
        }
    };

    for (std::size_t s = 0; s < sessions.size(); ++s) {
        const sc::SessionLogInfo& info = sessions[s];
        // Session, query and message failures are dated by the session's start; log entries below
        // use their own time.
        const std::int64_t t = info.sessionLogEntry.time.microsecondsSinceEpoch();
        if (info.sessionLogEntry.error)
            add(s, FailureKind::session, 0, t, *info.sessionLogEntry.error, info.sessionLogEntry.stackTrace);
        for (std::size_t k = 0; k < info.queries.size(); ++k)
            if (info.queries[k].error)
                add(s, FailureKind::query, k, t, *info.queries[k].error, info.queries[k].stackTrace);
        for (std::size_t k = 0; k < info.messages.size(); ++k)
            if (info.messages[k].error)
                add(s, FailureKind::message, k, t, *info.messages[k].error, info.messages[k].stackTrace);
        for (std::size_t k = 0; k < info.logs.size(); ++k)
            if (info.logs[k].error)
                add(s, FailureKind::log, k, info.logs[k].time.microsecondsSinceEpoch(), *info.logs[k].error,
                    info.logs[k].stackTrace);
    }

    const WindowExtent extent = windowExtent(sessions);
    // Log entries may be a little later than their session's start: the strip spans both.
    std::int64_t from = extent.fromUs, to = extent.toUs;
    for (const auto& b : builders) {
        from = std::min(from, b.group.firstSeenUs);
        to = std::max(to, b.group.lastSeenUs);
    }
    // The widened range covers every recorded time, so t - from below is not negative and its
    // conversion to an unsigned slot is valid.
    const double span = static_cast<double>(to - from);

    std::vector<FailureGroup> groups;
    groups.reserve(builders.size());
    for (auto& b : builders) {
        FailureGroup& g = b.group;
        // Sessions were visited in window order, so g.sessions is ascending and distinct already.
        for (std::size_t s : g.sessions)
            if (const auto id = sessions[s].sessionLogEntry.id)
                g.sessionIds.push_back(*id);
        // Ids need not follow window order, and std::unique removes only adjacent duplicates, so
        // they are sorted first. Sessions without an id were skipped.
        std::sort(g.sessionIds.begin(), g.sessionIds.end());
        g.sessionIds.erase(std::unique(g.sessionIds.begin(), g.sessionIds.end()), g.sessionIds.end());
        g.endpoints.assign(b.endpoints.begin(), b.endpoints.end());
        g.strip.assign(buckets, 0);
        for (std::int64_t t : b.times) {
            std::size_t slot = 0;
            // With a range of 0 to 100 and 10 buckets, time 35 falls in slot 3. Time 100 would
            // give slot 10, past the end, and is held at 9. If all times are equal there is no
            // range to divide by and everything is counted in slot 0.
            if (span > 0)
                slot = std::min(buckets - 1,
                                static_cast<std::size_t>(static_cast<double>(t - from) / span * static_cast<double>(buckets)));
            ++g.strip[slot];
        }
        groups.push_back(std::move(g));
    }
    // Most recent first, then most frequent. Fingerprints are unique, so the last comparison makes
    // the order the same on every run.
    std::sort(groups.begin(), groups.end(), [](const FailureGroup& a, const FailureGroup& b) {
        if (a.lastSeenUs != b.lastSeenUs)
            return a.lastSeenUs > b.lastSeenUs;
        if (a.occurrences != b.occurrences)
            return a.occurrences > b.occurrences;
        return a.fingerprint < b.fingerprint;
    });
    return groups;
}

// Interpolates linearly between the two nearest values; the input must already be sorted
// ascending. For {1, 2, 3, 4} and p = 0.5 the rank is 1.5, halfway between 2 and 3, which gives
// 2.5.
std::optional<double> percentile(const std::vector<double>& ascending, double p) {
    // Must come first: size() - 1 would wrap around for an empty vector.
    if (ascending.empty())
        return std::nullopt;
    p = std::clamp(p, 0.0, 1.0);
    const double rank = p * static_cast<double>(ascending.size() - 1);
    const auto below = static_cast<std::size_t>(std::floor(rank));
    // At p = 1 the rank is the last index, and there is no value above it to read.
    const std::size_t above = std::min(below + 1, ascending.size() - 1);
    const double fraction = rank - static_cast<double>(below);
    return ascending[below] + (ascending[above] - ascending[below]) * fraction;
}

// A row without calls reports 0 instead of dividing by zero.
double EndpointStats::failurePercent() const {
    return calls == 0 ? 0.0 : 100.0 * static_cast<double>(failures) / static_cast<double>(calls);
}

// A call counts as failed by its own error or that of a message. Errors of queries and log entries
// do not count here, though groupFailures lists them, so a session can appear in a failure group
// without being a failed call.
bool sessionFailed(const sc::SessionLogInfo& info) {
    return info.sessionLogEntry.error.has_value() ||
           std::any_of(info.messages.begin(), info.messages.end(), [](const auto& m) { return m.error.has_value(); });
}

std::vector<EndpointStats> endpointStatistics(const std::vector<sc::SessionLogInfo>& sessions) {
    std::vector<EndpointStats> rows;
    // This vector and queryTotals run parallel to rows: all three grow together when a name is
    // first seen and share its index. Rows may be sorted only after the last use of that index.
    std::vector<std::vector<double>> durations;
    std::vector<std::int64_t> queryTotals;
    std::unordered_map<std::string, std::size_t> byName;
    for (std::size_t s = 0; s < sessions.size(); ++s) {
        const sc::SessionLogInfo& info = sessions[s];
        const sc::SessionLogEntry& e = info.sessionLogEntry;
        const std::string endpoint = e.endpoint.value_or(std::string());
        const std::string method = e.method.value_or(std::string());
        // The NUL cannot occur in either name, so the key is unambiguous.
        auto [it, added] = byName.try_emplace(endpoint + '\0' + method, rows.size());
        if (added) {
            EndpointStats row;
            row.endpoint = endpoint;
            row.method = method;
            rows.push_back(std::move(row));
            durations.emplace_back();
            queryTotals.push_back(0);
        }
        EndpointStats& row = rows[it->second];
        ++row.calls;
        row.sessions.push_back(s);
        if (sessionFailed(info))
            ++row.failures;
        // A NaN would break the ordering that std::sort relies on, and an infinity would spoil the
        // interpolation. Such calls still count as calls.
        if (e.duration && std::isfinite(*e.duration))
            durations[it->second].push_back(*e.duration);
        // The logged count takes precedence; the number of captured queries stands in when it is
        // absent.
        queryTotals[it->second] +=
            e.numQueries.value_or(static_cast<std::int64_t>(info.queries.size()));
        // Shaping is the costly part; a session with fewer queries than a repeat needs has none.
        if (info.queries.size() >= kRepeatedQueryCount && !repeatedQueries(info.queries).empty())
            ++row.repeatedQueryCalls;
        if (e.slow.value_or(false))
            ++row.slowCalls;
    }
    for (std::size_t k = 0; k < rows.size(); ++k) {
        auto& d = durations[k];
        std::sort(d.begin(), d.end());
        // Both percentiles and the slowest value need the sort above. A row without usable
        // durations gets no median or 95th percentile.
        rows[k].medianSeconds = percentile(d, 0.5);
        rows[k].p95Seconds = percentile(d, 0.95);
        if (!d.empty())
            rows[k].slowestSeconds = d.back();
        rows[k].meanQueries = static_cast<double>(queryTotals[k]) / static_cast<double>(rows[k].calls);
    }
    // Busiest first; each endpoint and method pair has one row, so the names settle ties
    // completely.
    std::sort(rows.begin(), rows.end(), [](const EndpointStats& a, const EndpointStats& b) {
        if (a.calls != b.calls)
            return a.calls > b.calls;
        if (a.endpoint != b.endpoint)
            return a.endpoint < b.endpoint;
        return a.method < b.method;
    });
    return rows;
}

} // namespace quorvane::session_report
