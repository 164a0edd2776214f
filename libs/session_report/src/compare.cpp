/*
 * Compares two sessions and renders the differences as a structure, a one-line summary, a readable
 * report or JSON. compareSessions takes the sessions in and builds the comparison: queries are
 * grouped by shape and counted per side, while log entries and errors are put in sequence with
 * alignTexts. That function turns texts into small ids with TextIds, then lets Aligner split the
 * sequences at unique common texts and call minimalAlignment on the short stretches between them.
 * Lookup tables and digests hold views into the sessions or into local key lists, so those must
 * stay alive and unchanged while the views are read. The report functions work from the finished
 * comparison alone.
 */
#include "session_report/compare.h"

#include "session_report/report.h"

#include "serialization/encode.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <unordered_map>

namespace quorvane::session_report {

namespace {

using service_client::LogEntry;
using service_client::LogLevel;
using service_client::SessionLogInfo;

using Ids = std::vector<std::uint32_t>;
using Pairs = std::vector<AlignedPair>;

// Stretches of more items than this are aligned on their unique texts first (linear cost), and the
// stretches between those anchors on their own; shorter ones get the fewest insertions and
// deletions, whose search costs up to the square of the edits.
constexpr std::ptrdiff_t kMaxEdits = 1500;

// Emits a stretch without any pairing: the first side's items come before the second's, so a
// replaced stretch reads as removals followed by additions. Either range may be empty.
void alone(Pairs& out, std::size_t fromA, std::size_t toA, std::size_t fromB, std::size_t toB) {
    for (std::size_t i = fromA; i < toA; ++i)
        out.push_back({i, std::nullopt});
    for (std::size_t j = fromB; j < toB; ++j)
        out.push_back({std::nullopt, j});
}

// The fewest insertions and deletions turning a[a0, a1) into b[b0, b1) (the classic greedy forward
// search over diagonals), or false when that takes more than kMaxEdits.
bool minimalAlignment(const Ids& a, std::size_t a0, std::size_t a1, const Ids& b, std::size_t b0, std::size_t b1,
                      Pairs& out) {
    // In the search, x counts the items of a consumed so far, y those of b, and k = x - y names
    // the diagonal. Moving right (x + 1) drops an item of a, moving down (y + 1) inserts one of b,
    // and a match moves along the diagonal for free.
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(a1 - a0);
    const std::ptrdiff_t m = static_cast<std::ptrdiff_t>(b1 - b0);
    const std::ptrdiff_t limit = std::min(n + m, kMaxEdits);
    // Step d looks at diagonals k - 1 and k + 1, so v must cover -(limit + 1) to limit + 1. That
    // gives 2 * limit + 3 slots with k = 0 at index limit + 1. The zero in v[1] is what starts
    // step 0 at x = 0.
    const std::ptrdiff_t offset = limit + 1;
    std::vector<std::ptrdiff_t> v(static_cast<std::size_t>(2 * limit + 3), 0);
    // trace[d] holds v[k] for k in [-d, d] after step d.
    std::vector<std::vector<std::ptrdiff_t>> trace;
    auto at = [&](std::ptrdiff_t k) -> std::ptrdiff_t& { return v[static_cast<std::size_t>(k + offset)]; };
    std::ptrdiff_t found = -1;
    for (std::ptrdiff_t d = 0; d <= limit && found < 0; ++d) {
        // One edit changes k by exactly one, so after d edits k has the parity of d. Going in twos
        // means a step writes its own parity and reads the other, which still holds the results of
        // step d - 1; that is why one array is enough.
        for (std::ptrdiff_t k = -d; k <= d; k += 2) {
            // Of the two neighbours the one further along in a wins, since the furthest point on a
            // diagonal can't be worse than a nearer one. On a tie the move right is taken. At the
            // edges k = -d and k = d only one neighbour was reached by the step before. The walk
            // back repeats this very test, so the two must change together.
            std::ptrdiff_t x = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? at(k + 1) : at(k - 1) + 1;
            std::ptrdiff_t y = x - k;
            while (x < n && y < m && a[a0 + static_cast<std::size_t>(x)] == b[b0 + static_cast<std::size_t>(y)]) {
                ++x;
                ++y;
            }
            at(k) = x;
            if (x >= n && y >= m) {
                found = d;
                break;
            }
        }
        // The walk back needs the state after each step, so the 2d + 1 live values are copied
        // here. Over all steps this adds up to about the square of the edits: at the limit of
        // 1500, 1501 * 1501, or some 2.25 million offsets.
        trace.emplace_back(v.begin() + (offset - d), v.begin() + (offset + d + 1));
    }
    // With n + m at or below kMaxEdits the search can't fail, because dropping all of a and
    // inserting all of b takes n + m edits. On failure nothing has been added to out, which
    // anchored needs for its fallback.
    if (found < 0)
        return false;
    // Walk back from the end, collecting the steps in reverse.
    Pairs reversed;
    std::ptrdiff_t x = n, y = m;
    // Example: a = {1, 2}, b = {2}. Step 0 stops at x = 0; step 1 on k = 1 moves to x = 1, y = 0
    // and follows the match to (2, 1), so found = 1. Walking back from (2, 1) yields the pair (1,
    // 0), then item 0 of a alone; reversed, that is the removal of 1 followed by the match of 2.
    for (std::ptrdiff_t d = found; d > 0; --d) {
        const auto& prev = trace[static_cast<std::size_t>(d - 1)];
        // The copy for step d - 1 starts at diagonal -(d - 1), hence the shift by d - 1. The edge
        // tests in down come first so that no diagonal outside that copy is read.
        auto prevAt = [&](std::ptrdiff_t k) { return prev[static_cast<std::size_t>(k + d - 1)]; };
        const std::ptrdiff_t k = x - y;
        const bool down = k == -d || (k != d && prevAt(k - 1) < prevAt(k + 1));
        const std::ptrdiff_t prevK = down ? k + 1 : k - 1;
        const std::ptrdiff_t prevX = prevAt(prevK);
        const std::ptrdiff_t prevY = prevX - prevK;
        // Undoes the matches made after this step's edit. It stops at the point where the edit
        // landed: (prevX, prevY + 1) after an insertion, (prevX + 1, prevY) after a removal. The
        // edit itself is undone below.
        while (x > (down ? prevX : prevX + 1) && y > (down ? prevY + 1 : prevY)) {
            --x;
            --y;
            reversed.push_back({a0 + static_cast<std::size_t>(x), b0 + static_cast<std::size_t>(y)});
        }
        if (down) {
            --y;
            reversed.push_back({std::nullopt, b0 + static_cast<std::size_t>(y)});
        } else {
            --x;
            reversed.push_back({a0 + static_cast<std::size_t>(x), std::nullopt});
        }
    }
    // What is left at d = 0 is the run of matches the search began with, before any edit.
    while (x > 0 && y > 0) {
        --x;
        --y;
        reversed.push_back({a0 + static_cast<std::size_t>(x), b0 + static_cast<std::size_t>(y)});
    }
    out.insert(out.end(), reversed.rbegin(), reversed.rend());
    return true;
}

// Aligns interned texts: `a` and `b` hold ids below `idCount`. `seen` is scratch indexed by id, all
// zero between uses, so that anchoring a stretch costs its length and no allocation per text.
struct Aligner {
    // The sequences and the output are held by reference and must outlive the aligner. Rows are
    // appended in order, so range and anchored have to finish everything before an item before
    // they emit that item.
    const Ids& a;
    const Ids& b;
    Pairs& out;
    struct Seen {
        std::uint32_t inA = 0;
        std::uint32_t inB = 0;
        std::size_t posA = 0;
        std::size_t posB = 0;
    };
    std::vector<Seen> seen;

    Aligner(const Ids& first, const Ids& second, std::size_t idCount, Pairs& pairs)
        : a(first), b(second), out(pairs), seen(idCount) {}

    // Aligns a[a0, a1) with b[b0, b1). Equal items at both ends are paired straight away, which
    // leaves little or nothing for the costlier methods when the sessions are much alike. The head
    // can be emitted at once, but the tail is only counted here and emitted after the middle to
    // keep the rows in order.
    void range(std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1) {
        while (a0 < a1 && b0 < b1 && a[a0] == b[b0])
            out.push_back({a0++, b0++});
        std::size_t tail = 0;
        while (a1 - tail > a0 && b1 - tail > b0 && a[a1 - tail - 1] == b[b1 - tail - 1])
            ++tail;
        // The tail loop stops at a0 and b0, which the head loop has already moved forward, so an
        // item is never used by both and these differences can't go below zero. For {A, A} against
        // {A} the head takes the first A and n is 1, m is 0.
        const std::size_t n = a1 - tail - a0, m = b1 - tail - b0;
        if (n == 0 || m == 0)
            alone(out, a0, a1 - tail, b0, b1 - tail);
        else if (n + m <= static_cast<std::size_t>(kMaxEdits))
            minimalAlignment(a, a0, a1 - tail, b, b0, b1 - tail, out); // cannot take more edits than items
        else
            anchored(a0, a1 - tail, b0, b1 - tail);
        for (std::size_t k = tail; k > 0; --k)
            out.push_back({a1 - k, b1 - k});
    }

    // Aligns on the texts that occur exactly once in each range, keeping the longest run of them that
    // is in the same order on both sides, and aligns the stretches between them on their own.
    void anchored(std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1) {
        for (std::size_t i = a0; i < a1; ++i) {
            auto& s = seen[a[i]];
            ++s.inA;
            s.posA = i;
        }
        for (std::size_t j = b0; j < b1; ++j) {
            auto& s = seen[b[j]];
            // Ids that the first range lacks are left untouched, so resetting the ids of the first
            // range below restores the whole scratch array.
            if (s.inA > 0) {
                ++s.inB;
                s.posB = j;
            }
        }
        // Unique pairs in the order of the first side; the longest run ascending on the second side.
        std::vector<std::pair<std::size_t, std::size_t>> unique;
        unique.reserve(std::min(a1 - a0, b1 - b0));
        for (std::size_t i = a0; i < a1; ++i) {
            const auto& s = seen[a[i]];
            if (s.inA == 1 && s.inB == 1)
                unique.push_back({i, s.posB});
        }
        // The scratch is clean again before the stretches below use it.
        for (std::size_t i = a0; i < a1; ++i)
            seen[a[i]] = Seen{};
        if (unique.empty()) {
            // Nothing to anchor on: the fewest edits, if there are few enough, else all apart.
            if (!minimalAlignment(a, a0, a1, b, b0, b1, out))
                alone(out, a0, a1, b0, b1);
            return;
        }
        // Two runs of one call mostly log in the same order: then every unique pair is an anchor.
        const bool inOrder = std::is_sorted(unique.begin(), unique.end(),
                                            [](const auto& x, const auto& y) { return x.second < y.second; });
        std::vector<std::pair<std::size_t, std::size_t>> anchors;
        if (inOrder) {
            anchors = std::move(unique);
        } else {
            // Longest ascending run by second position, in n log n. For second positions 5, 2, 3:
            // 5 opens a run of length one, 2 replaces it as the smaller end, and 3 extends it with
            // 2 as its predecessor. Following previous from the last tail gives 3, 2, reversed to
            // 2, 3; the pair at 5 is no anchor and is dealt with in the stretches between.
            std::vector<std::size_t> tails; // index into `unique` of the smallest tail of each length
            std::vector<std::ptrdiff_t> previous(unique.size(), -1);
            for (std::size_t k = 0; k < unique.size(); ++k) {
                // Second positions are distinct, since a unique text has one place on that side,
                // so the run is strictly ascending and no two anchors cross.
                auto pos = std::lower_bound(tails.begin(), tails.end(), unique[k].second,
                                            [&](std::size_t t, std::size_t value) { return unique[t].second < value; });
                if (pos != tails.begin())
                    previous[k] = static_cast<std::ptrdiff_t>(*(pos - 1));
                if (pos == tails.end())
                    tails.push_back(k);
                else
                    *pos = k;
            }
            for (std::ptrdiff_t k = static_cast<std::ptrdiff_t>(tails.back()); k >= 0;
                 k = previous[static_cast<std::size_t>(k)])
                anchors.push_back(unique[static_cast<std::size_t>(k)]);
            std::reverse(anchors.begin(), anchors.end());
        }
        // The stretch before an anchor is aligned first, then the anchor is emitted, and the last
        // call covers what follows the final anchor. The recursion ends because at least one
        // anchor is taken out of both sides, which makes each stretch shorter than the range it
        // came from.
        std::size_t i = a0, j = b0;
        for (const auto& [ai, bj] : anchors) {
            range(i, ai, j, bj);
            out.push_back({ai, bj});
            i = ai + 1;
            j = bj + 1;
        }
        range(i, a1, j, b1);
    }
};

// Dense ids for texts, equal texts sharing one: an open-addressed table of ids (no allocation per
// text), sized up front for every text that can come.
class TextIds {
public:
    // The table is a power of two at least twice the capacity, so the mask can replace a modulo
    // and half the slots or more stay empty. A capacity of 10 gives 32 slots. The table never
    // grows: interning more distinct texts than the capacity would fill it up, and id relies on an
    // empty slot to end its probing.
    explicit TextIds(std::size_t capacity) {
        std::size_t size = 16;
        while (size < capacity * 2)
            size *= 2;
        m_slots.assign(size, kEmpty);
        m_texts.reserve(capacity);
        m_hashes.reserve(capacity);
    }

    // Ids count up from 0 in the order texts are first seen. A caller can therefore recognise a
    // new text by its id being equal to the size of a list it keeps in step. The text is viewed,
    // so its bytes must stay in place while the table is used, unless rebind points the id
    // elsewhere.
    std::uint32_t id(std::string_view text) {
        const std::size_t hash = std::hash<std::string_view>{}(text);
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t k = hash & mask;; k = (k + 1) & mask) {
            const std::uint32_t id = m_slots[k];
            if (id == kEmpty) {
                const auto fresh = static_cast<std::uint32_t>(m_texts.size());
                m_slots[k] = fresh;
                m_texts.push_back(text);
                m_hashes.push_back(hash);
                return fresh;
            }
            // Comparing the stored hash first avoids reading the text of most slots that merely
            // collide.
            if (m_hashes[id] == hash && m_texts[id] == text)
                return id;
        }
    }
    std::size_t size() const { return m_texts.size(); }
    // Views the text of `id` where it now lives (an equal text that outlives the one interned).
    void rebind(std::uint32_t id, std::string_view text) { m_texts[id] = text; }

private:
    static constexpr std::uint32_t kEmpty = static_cast<std::uint32_t>(-1);
    std::vector<std::uint32_t> m_slots;
    std::vector<std::string_view> m_texts;
    std::vector<std::size_t> m_hashes;
};

// Mean time per query, or 0 for a shape that is absent.
double mean(double total, std::int64_t count) {
    return count > 0 ? total / static_cast<double>(count) : 0;
}

bool grewBeyond(double before, double after, const CompareOptions& options) {
    return after > before * options.slowerRatio && after - before >= options.minimumChange;
}

// Gives one row per shape in the order shapes are first met, going through the first session and
// then the second. Shapes found in the second session alone thus come last.
std::vector<ShapeComparison> compareQueries(const SessionLogInfo& first, const SessionLogInfo& second,
                                            const CompareOptions& options) {
    const std::size_t total = first.queries.size() + second.queries.size();
    std::vector<ShapeComparison> rows;
    rows.reserve(total);
    // The shapes compared (queryShape: without regard to case), one per row; never reallocated, so
    // that the table of shapes can view them. A row shows its first query's writtenShape.
    std::vector<std::string> keys;
    keys.reserve(total);
    TextIds shapes(total);
    // Each distinct text is shaped once for both sessions: two runs of one call share most texts.
    TextIds texts(total);
    std::vector<std::size_t> rowOfText;
    rowOfText.reserve(total);
    auto add = [&](const SessionLogInfo& info, bool isFirst) {
        for (const auto& query : info.queries) {
            // Two lookups are chained: text to row through rowOfText, and for a new text, shape to
            // row through shapes. Both rely on ids being dense, so rowOfText and rows must grow by
            // exactly one entry whenever a new id is handed out.
            const std::uint32_t text = texts.id(query.query);
            if (text == rowOfText.size()) {
                std::string shape = queryShape(query.query);
                const std::uint32_t id = shapes.id(shape);
                if (id == rows.size()) {
                    // A new shape was interned as a view of the local string. Moving that string
                    // into keys can change the address of its characters (short strings are stored
                    // inside the object), so the id is pointed at the stored copy before the local
                    // goes away.
                    rows.push_back(ShapeComparison{.shape = writtenShape(query.query)});
                    keys.push_back(std::move(shape));
                    shapes.rebind(id, keys.back());
                }
                rowOfText.push_back(id);
            }
            ShapeComparison& row = rows[rowOfText[text]];
            ++(isFirst ? row.firstCount : row.secondCount);
            (isFirst ? row.firstDuration : row.secondDuration) += query.duration;
        }
    };
    add(first, true);
    add(second, false);
    const auto repeatedAt = static_cast<std::int64_t>(options.repeatedCount);
    for (ShapeComparison& row : rows) {
        // Rows exist only for shapes that ran, so at most one of the counts is 0 and a row can't
        // be both added and removed.
        row.added = row.firstCount == 0;
        row.removed = row.secondCount == 0;
        const bool both = !row.added && !row.removed;
        const double before = mean(row.firstDuration, row.firstCount);
        const double after = mean(row.secondDuration, row.secondCount);
        // Speed is judged by the mean per query, so running a shape more often doesn't make it
        // slower: 2 queries in 20 ms against 4 in 40 ms is 10 ms each on both sides.
        row.slower = both && grewBeyond(before, after, options);
        row.faster = both && grewBeyond(after, before, options);
        // Set when exactly one side reaches the threshold, in either direction. With a threshold
        // of 3, 2 against 5 sets it and 4 against 9 does not. A shape absent from one side can
        // have it too, as with 0 against 3.
        row.repeated = (row.firstCount >= repeatedAt) != (row.secondCount >= repeatedAt);
        row.countChanged = both && row.firstCount != row.secondCount;
    }
    return rows;
}

// What the comparison reads of a session's log entries, gathered in one pass over them: the
// entries are large and many, and the passes below then read only these arrays.
struct LogDigest {
    // These views point into the session the digest was made from, which has to outlive it.
    std::vector<std::string_view> messages;
    std::vector<LogLevel> levels;
    std::vector<std::size_t> withError; // positions of the entries that have an error
};

LogDigest digestLogs(const SessionLogInfo& info) {
    LogDigest d;
    d.messages.reserve(info.logs.size());
    d.levels.reserve(info.logs.size());
    for (std::size_t k = 0; k < info.logs.size(); ++k) {
        const LogEntry& log = info.logs[k];
        d.messages.push_back(log.message);
        d.levels.push_back(log.logLevel);
        if (log.error)
            d.withError.push_back(k);
    }
    return d;
}

std::vector<LogComparison> compareLogs(const LogDigest& first, const LogDigest& second) {
    std::vector<LogComparison> rows;
    const auto aligned = alignTexts(first.messages, second.messages);
    rows.reserve(aligned.size());
    // An aligned row has at least one side, so when i is absent j can be read without a test.
    // Entries are matched by message alone; a level that differs stays visible in the row through
    // the two level fields.
    for (const auto& [i, j] : aligned) {
        LogComparison& row = rows.emplace_back();
        if (i) {
            row.first = static_cast<std::int64_t>(*i);
            row.firstLevel = first.levels[*i];
        }
        if (j) {
            row.second = static_cast<std::int64_t>(*j);
            row.secondLevel = second.levels[*j];
        }
        row.message = i ? first.messages[*i] : second.messages[*j];
    }
    return rows;
}

// The errors of one session in the order of the report: the session's, its messages', its log
// entries', its queries'. `kind` is what aligns them: the source without its position.
struct ErrorItem {
    SessionError error;
    std::string key;
};

std::vector<ErrorItem> errorsOf(const SessionLogInfo& info, const LogDigest& logs) {
    std::vector<ErrorItem> out;
    // Sources are named only for the entries that have an error: most have none.
    auto add = [&](auto source, std::string_view kind, const std::optional<std::string>& error,
                   const std::optional<std::string>& trace) {
        if (!error)
            return;
        // The position is left out of the key so that the same error still pairs up when it moved,
        // say from log entry 7 to log entry 9. The stack trace is left out as well, so a changed
        // trace doesn't split a pair.
        std::string key = std::string(kind) + '\n' + *error;
        out.push_back({SessionError{source(), *error, trace}, std::move(key)});
    };
    const auto& e = info.sessionLogEntry;
    add([] { return std::string("Session"); }, "Session", e.error, e.stackTrace);
    for (const auto& m : info.messages) {
        if (!m.error)
            continue;
        // The name serves as the kind too: equal errors of two different messages are kept apart,
        // while for log entries and queries the error text alone decides within the kind.
        const std::string name = "Message " + m.endpoint + "." + m.messageName;
        add([&name] { return name; }, name, m.error, m.stackTrace);
    }
    for (const std::size_t k : logs.withError)
        add([k] { return "Log entry " + std::to_string(k + 1); }, "Log entry", info.logs[k].error,
            info.logs[k].stackTrace);
    for (std::size_t k = 0; k < info.queries.size(); ++k)
        add([k] { return "Query " + std::to_string(k + 1); }, "Query", info.queries[k].error,
            info.queries[k].stackTrace);
    return out;
}

std::vector<ErrorComparison> compareErrors(const SessionLogInfo& first, const LogDigest& firstLogs,
                                           const SessionLogInfo& second, const LogDigest& secondLogs) {
    const auto a = errorsOf(first, firstLogs);
    const auto b = errorsOf(second, secondLogs);
    // The keys are viewed, so a and b must not change until the alignment is done.
    std::vector<std::string_view> ka, kb;
    for (const auto& item : a)
        ka.push_back(item.key);
    for (const auto& item : b)
        kb.push_back(item.key);
    std::vector<ErrorComparison> rows;
    for (const auto& [i, j] : alignTexts(ka, kb)) {
        ErrorComparison row;
        if (i)
            row.first = a[*i].error;
        if (j)
            row.second = b[*j].error;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// --- The readable report ---

std::string seconds(const std::optional<double>& value) {
    if (!value)
        return "-";
    char buffer[64];
    // The output is bounded by the buffer, so an enormous value is cut short instead of running
    // past its end.
    std::snprintf(buffer, sizeof buffer, "%.2f s", *value);
    return buffer;
}

std::string levelName(const std::optional<LogLevel>& level) {
    // The qualified name reaches the function of report.h. Unqualified, the call would find this
    // overload first, turn the level back into an optional and recurse without end.
    return level ? session_report::levelName(*level) : "";
}

// Columns measured in UTF-8 code points.
std::size_t width(std::string_view text) {
    // Counts the bytes that don't continue a character (continuation bytes have the form
    // 10xxxxxx). An "ä", two bytes long, counts as one column. std::string::size would push
    // columns with such text out of line.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string pad(std::string text, std::size_t columns) {
    const std::size_t w = width(text);
    if (w < columns)
        text.append(columns - w, ' ');
    return text;
}

// Line breaks and other control characters shown as spaces, so that a value stays on its line.
std::string oneLine(std::string_view text) {
    std::string out(text);
    // The cast keeps bytes from 0x80 up out of the test where char is signed; otherwise multi-byte
    // characters would be overwritten with spaces.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    return out;
}

// Indents every line after the first of `text` by `indent`.
std::string indented(std::string_view text, const std::string& indent) {
    std::string out;
    for (char c : text) {
        // Carriage returns are dropped so that CRLF text breaks lines just as LF text does.
        if (c == '\r')
            continue;
        out += c;
        if (c == '\n')
            out += indent;
    }
    return out;
}

std::string flags(const ShapeComparison& row) {
    std::string out;
    auto add = [&](bool on, const char* word) {
        if (on)
            out += (out.empty() ? "" : ", ") + std::string(word);
    };
    add(row.added, "new");
    add(row.removed, "gone");
    add(row.slower, "slower");
    add(row.faster, "faster");
    add(row.repeated, "repeated");
    // Crossing the repeat threshold already implies that the counts differ, so the weaker flag is
    // shown only when that was not reported.
    add(row.countChanged && !row.repeated, "count changed");
    return out;
}

// The duration is the total of the shape's queries, not the mean the speed flags use: 3 queries
// taking 0.012 seconds together read "3x 12 ms".
std::string side(std::int64_t count, double duration) {
    return count == 0 ? "-" : std::to_string(count) + "x " + milliseconds(duration);
}

} // namespace

// Returns the rows of both sequences in order: each index of either side appears once, paired with
// an equal text or alone. The work is done on ids, so texts are hashed or compared here and never
// again during the alignment.
std::vector<AlignedPair> alignTexts(const std::vector<std::string_view>& first,
                                    const std::vector<std::string_view>& second) {
    TextIds ids(first.size() + second.size());
    Ids a;
    a.reserve(first.size());
    for (const auto& text : first)
        a.push_back(ids.id(text));
    // Two runs of one call mostly have the same text at the same place, or a few places on: the
    // text of the first sequence on the diagonal of the last match is tried before the table.
    Ids b;
    b.reserve(second.size());
    // diagonal is how far the second sequence currently runs ahead of the first. For A B C against
    // X A B C, X is new and leaves it at 0, A is found by the table at 0 and sets it to 1, and B
    // and C then match directly without hashing. A wrong guess costs one comparison and can't
    // change the result, as equal texts get the same id either way.
    std::ptrdiff_t diagonal = 0;
    std::vector<std::size_t> lastAt(ids.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        lastAt[a[i]] = i;
    for (std::size_t j = 0; j < second.size(); ++j) {
        const std::ptrdiff_t i = static_cast<std::ptrdiff_t>(j) - diagonal;
        if (i >= 0 && static_cast<std::size_t>(i) < first.size() && first[static_cast<std::size_t>(i)] == second[j]) {
            b.push_back(a[static_cast<std::size_t>(i)]);
            continue;
        }
        const std::uint32_t id = ids.id(second[j]);
        // lastAt was sized when only the first sequence had been interned, so an id at or beyond
        // its size belongs to a text that sequence lacks. Such a text says nothing about the
        // offset, and indexing with it would run out of bounds.
        if (id < lastAt.size())
            diagonal = static_cast<std::ptrdiff_t>(j) - static_cast<std::ptrdiff_t>(lastAt[id]);
        b.push_back(id);
    }
    Pairs out;
    out.reserve(a.size() + b.size()); // at most one row per text
    Aligner(a, b, ids.size(), out).range(0, a.size(), 0, b.size());
    return out;
}

SessionComparison compareSessions(const SessionLogInfo& first, const SessionLogInfo& second,
                                  const CompareOptions& options) {
    SessionComparison c;
    c.first = first.sessionLogEntry;
    c.second = second.sessionLogEntry;
    c.firstStatus = sessionStatus(first);
    c.secondStatus = sessionStatus(second);
    c.statusChanged = c.firstStatus != c.secondStatus;
    const auto& a = first.sessionLogEntry;
    const auto& b = second.sessionLogEntry;
    c.sameCall = a.endpoint == b.endpoint && a.method == b.method;
    if (!c.sameCall) {
        auto name = [](const service_client::SessionLogEntry& e) {
            const std::string call = callName(e);
            return call.empty() ? std::string("no call") : call;
        };
        c.notes.push_back("The sessions are of different calls (" + name(a) + " and " + name(b) +
                          "): differences are to be expected.");
    }
    // Without both durations neither flag is set here: a session lacking one can't be called
    // slower or faster.
    if (a.duration && b.duration) {
        c.slower = grewBeyond(*a.duration, *b.duration, options);
        c.faster = grewBeyond(*b.duration, *a.duration, options);
    }
    c.queries = compareQueries(first, second, options);
    // The digests are made once and used for both logs and errors, which saves another pass over
    // the entries. They view the sessions passed in.
    const LogDigest firstLogs = digestLogs(first);
    const LogDigest secondLogs = digestLogs(second);
    c.logs = compareLogs(firstLogs, secondLogs);
    c.errors = compareErrors(first, firstLogs, second, secondLogs);
    return c;
}

bool SessionComparison::differs() const {
    return slower || faster || statusChanged || !sameCall ||
           std::any_of(queries.begin(), queries.end(), [](const auto& r) { return r.differs(); }) ||
           std::any_of(logs.begin(), logs.end(), [](const auto& r) { return r.differs(); }) ||
           std::any_of(errors.begin(), errors.end(), [](const auto& r) { return r.differs(); });
}

std::string SessionComparison::summary() const {
    std::vector<std::string> parts;
    if (!sameCall)
        parts.push_back("different calls");
    // Speed is worded from the second session's point of view, matching how slower and faster were
    // computed.
    const std::string later = "session " + (second.id ? std::to_string(*second.id) : std::string("without id"));
    if (slower)
        parts.push_back(later + " is slower");
    if (faster)
        parts.push_back(later + " is faster");
    if (statusChanged)
        parts.push_back("the status changed");
    const auto shapes = std::count_if(queries.begin(), queries.end(), [](const auto& r) { return r.differs(); });
    if (shapes > 0) {
        std::vector<std::string> kinds;
        auto kind = [&](const char* word, bool ShapeComparison::*flag) {
            // Flags are counted separately, so one shape can appear under several words and the
            // numbers in parentheses may add up to more than the shapes that differ. A shape going
            // from 0 to 3 queries with a threshold of 3 counts as both new and repeated.
            const auto n = std::count_if(queries.begin(), queries.end(), [&](const auto& r) { return r.*flag; });
            if (n > 0)
                kinds.push_back(std::to_string(n) + " " + word);
        };
        kind("new", &ShapeComparison::added);
        kind("gone", &ShapeComparison::removed);
        kind("slower", &ShapeComparison::slower);
        kind("faster", &ShapeComparison::faster);
        kind("repeated", &ShapeComparison::repeated);
        std::string part = plural(static_cast<std::size_t>(shapes), "query shape differs", "query shapes differ");
        if (!kinds.empty()) {
            part += " (";
            for (std::size_t k = 0; k < kinds.size(); ++k)
                part += (k ? ", " : "") + kinds[k];
            part += ")";
        }
        parts.push_back(part);
    }
    const auto logDiffs = std::count_if(logs.begin(), logs.end(), [](const auto& r) { return r.differs(); });
    if (logDiffs > 0)
        parts.push_back(plural(static_cast<std::size_t>(logDiffs), "log entry differs", "log entries differ"));
    const auto errorDiffs = std::count_if(errors.begin(), errors.end(), [](const auto& r) { return r.differs(); });
    if (errorDiffs > 0)
        parts.push_back(plural(static_cast<std::size_t>(errorDiffs), "error differs", "errors differ"));
    if (parts.empty())
        return "No differences.";
    std::string out;
    for (std::size_t k = 0; k < parts.size(); ++k)
        out += (k ? ", " : "") + parts[k];
    // parts isn't empty at this point, so there is a first character to raise; the cast is needed
    // because toupper is undefined for negative char values.
    out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
    return out + ".";
}

// Orders by start time, then by id. With equal times and an id missing on either side the answer
// is false in both directions, so neither session is put before the other.
bool comparedFirst(const service_client::SessionLogEntry& a, const service_client::SessionLogEntry& b) {
    const auto ta = a.time.microsecondsSinceEpoch(), tb = b.time.microsecondsSinceEpoch();
    if (ta != tb)
        return ta < tb;
    if (a.id && b.id)
        return *a.id < *b.id;
    return false;
}

std::string comparisonText(const SessionComparison& c) {
    auto id = [](const service_client::SessionLogEntry& e) {
        return e.id ? std::to_string(*e.id) : std::string("without id");
    };
    // Each side is named by its session's id wherever the report speaks of one side.
    const std::string firstName = "session " + id(c.first), secondName = "session " + id(c.second);
    // Only given names that begin with "session", so the first character exists and the width
    // stays the same after raising it.
    auto title = [](std::string name) {
        name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
        return name;
    };
    std::string out = title(firstName) + " (started " + c.first.time.toIso8601String() + ") compared with " +
                      secondName + " (started " + c.second.time.toIso8601String() + ")\n";
    for (const auto& note : c.notes)
        out += "Note: " + note + "\n";
    out += c.summary() + "\n\n";

    // The two sessions in two columns.
    auto call = [](const service_client::SessionLogEntry& e) {
        const std::string name = callName(e);
        return name.empty() ? std::string("-") : oneLine(name);
    };
    std::vector<std::array<std::string, 4>> rows = {
        {"", title(firstName), title(secondName), ""},
        {"Session", id(c.first), id(c.second), ""},
        {"Call", call(c.first), call(c.second), c.sameCall ? "" : "different"},
        {"Server", oneLine(c.first.serverId), oneLine(c.second.serverId), ""},
        {"Started", c.first.time.toIso8601String(), c.second.time.toIso8601String(), ""},
        {"Duration", seconds(c.first.duration), seconds(c.second.duration),
         c.slower ? "slower" : c.faster ? "faster" : ""},
        {"Queries", c.first.numQueries ? std::to_string(*c.first.numQueries) : "-",
         c.second.numQueries ? std::to_string(*c.second.numQueries) : "-", ""},
        {"Status", c.firstStatus, c.secondStatus, c.statusChanged ? "changed" : ""},
    };
    // The label column has one more place for the colon, and padding adds another for the gap:
    // "Duration" has 8 characters, w0 becomes 9 and the column takes 10.
    std::size_t w0 = 0, w1 = 0, w2 = 0;
    for (const auto& r : rows) {
        w0 = std::max(w0, width(r[0]) + 1);
        w1 = std::max(w1, width(r[1]));
        w2 = std::max(w2, width(r[2]));
    }
    for (const auto& r : rows) {
        std::string line = "  " + pad(r[0].empty() ? "" : r[0] + ":", w0 + 1) + pad(r[1], w1 + 2) + pad(r[2], w2 + 2) + r[3];
        // The heading is recognised by its address, which works because the loop binds r by
        // reference; with a copy the test would never hold.
        if (&r == &rows.front())
            line = "  " + pad("", w0 + 1) + pad(r[1], w1 + 2) + r[2];
        // Padding would otherwise leave blanks at the end of rows whose last column is empty.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out += line + "\n";
    }

    out += "\nQueries by shape\n";
    if (c.queries.empty()) {
        out += "  No queries were captured for either session.\n";
    } else {
        // Starting from the titles keeps the heading aligned even when its names are wider than
        // all the figures below.
        std::size_t wa = width(title(firstName)), wb = width(title(secondName));
        for (const auto& q : c.queries) {
            wa = std::max(wa, width(side(q.firstCount, q.firstDuration)));
            wb = std::max(wb, width(side(q.secondCount, q.secondDuration)));
        }
        out += "  " + pad(title(firstName), wa + 2) + title(secondName) + "\n";
        for (const auto& q : c.queries) {
            std::string line = "  " + pad(side(q.firstCount, q.firstDuration), wa + 2) +
                               pad(side(q.secondCount, q.secondDuration), wb + 2) + oneLine(q.shape);
            const std::string f = flags(q);
            if (!f.empty())
                line += "  [" + f + "]";
            out += line + "\n";
        }
    }

    out += "\nLog entries (\"-\" only in " + firstName + ", \"+\" only in " + secondName + ")\n";
    if (c.logs.empty())
        out += "  No log entries were captured for either session.\n";
    for (const auto& log : c.logs) {
        const char* mark = !log.second ? "- " : !log.first ? "+ " : "  ";
        std::string level = levelName(log.first ? log.firstLevel : log.secondLevel);
        // A pair has equal text but may differ in level, which is then shown as a change, such as
        // "INFO -> ERROR".
        if (log.first && log.second && log.firstLevel != log.secondLevel)
            level = levelName(log.firstLevel) + " -> " + levelName(log.secondLevel);
        // The head is plain ASCII, so its byte count equals its width and the further lines of a
        // message start right below its first.
        const std::string head = std::string("  ") + mark + "[" + level + "] ";
        out += head + indented(log.message, std::string(head.size(), ' ')) + "\n";
    }

    out += "\nErrors\n";
    if (c.errors.empty())
        out += "  Neither session has an error.\n";
    for (const auto& row : c.errors) {
        std::string source = row.first ? row.first->source : row.second->source;
        // Errors are paired without regard to position, so the two sources can differ; both are
        // then named, as in "Log entry 3 / Log entry 5".
        if (row.first && row.second && row.first->source != row.second->source)
            source += " / " + row.second->source;
        out += "  " + oneLine(source) +
               (row.differs() ? "  [only in " + (row.first ? firstName : secondName) + "]" : std::string()) + "\n";
        // The 2 makes room for the colon and a space after the longer name. Adding the four
        // leading blanks gives the column where an error's text starts, and its continuation lines
        // are indented to the same place.
        const std::size_t labelWidth = std::max(width(firstName), width(secondName)) + 2;
        const std::string indent(4 + labelWidth, ' ');
        out += "    " + pad(title(firstName) + ":", labelWidth) +
               (row.first ? indented(row.first->error, indent) : std::string("-")) + "\n";
        out += "    " + pad(title(secondName) + ":", labelWidth) +
               (row.second ? indented(row.second->error, indent) : std::string("-")) + "\n";
    }
    return out;
}

std::string comparisonJson(const SessionComparison& comparison) {
    return serialization::encode(comparison);
}

} // namespace quorvane::session_report
