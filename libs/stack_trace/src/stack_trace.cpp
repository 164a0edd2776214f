/*
 * Parses trace text into frames and thins them out for display. parse cuts the text into lines and
 * tries parseFrame on each; terse and simplify then shorten the list, both through fold and each
 * with its own predicate. Lists stay innermost first throughout, which fold and terse rely on to
 * find the outermost frame. The project functions stand apart: they compare a frame with the
 * prefix from serverPackagePrefix and turn its URI into a path under lib/. Nothing here keeps
 * state between calls.
 */
#include "stack_trace/stack_trace.h"

#include <algorithm>
#include <charconv>

namespace quorvane::stack_trace {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string_view trimRight(std::string_view text) {
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// Takes a trailing ":<digits>" off `text`; none when there is none or the number does not fit.
// `overflow` is set when digits were there but too many.
std::optional<int> takeNumberGroup(std::string_view& text, bool& overflow) {
    size_t start = text.size();
    while (start > 0 && isDigit(text[start - 1]))
        --start;
    // The test for 0 must come before text[start - 1] is read: a text of digits alone has no
    // character before them.
    if (start == text.size() || start == 0 || text[start - 1] != ':')
        return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), value);
    // 2147483647 still fits a 32-bit int, 2147483648 does not. On overflow the text is left uncut.
    if (error != std::errc() || end != text.data() + text.size()) {
        overflow = true;
        return std::nullopt;
    }
    // The extra 1 takes the colon too: "a.dart:12:5" becomes "a.dart:12", and a second call leaves
    // "a.dart".
    text.remove_suffix(text.size() - start + 1);
    return value;
}

// The scheme of a URI ("package", "dart", "file"), or empty when the text has none. A single letter
// before the colon is a drive letter, not a scheme.
std::string_view schemeOf(std::string_view uri) {
    const size_t colon = uri.find(':');
    if (colon == std::string_view::npos || colon < 2)
        return {};
    for (size_t i = 0; i < colon; ++i) {
        const char c = uri[i];
        const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alpha && !(i > 0 && (isDigit(c) || c == '+' || c == '-' || c == '.')))
            return {};
    }
    return uri.substr(0, colon);
}

bool matchesTersePredicate(const Frame& frame) {
    if (frame.unparsed)
        return false;
    // An absent package name compares unequal to kOwnPackage, so URIs without a package go on to
    // the async test.
    if (frame.isCore() || frame.packageName() == kOwnPackage)
        return true;
    return !frame.line && frame.member.find("<async>") != std::string::npos;
}

// The library a terse frame stands for: its library text up to the first separator after the
// scheme, without a trailing "-patch".
std::string libraryRoot(const Frame& frame) {
    std::string library = frame.library();
    const std::string_view scheme = schemeOf(library);
    // "dart:async-patch/timer.dart" is searched from index 5, cut at the slash to
    // "dart:async-patch", then loses "-patch". Without a scheme the search starts at 1, so a
    // leading slash survives: "/srv/app/x.dart" gives "/srv". The scheme is a view into library
    // and must not be used after the erase.
    const size_t searchFrom = scheme.empty() ? 1 : scheme.size() + 1;
    const size_t cut = library.find_first_of("/\\", std::min(searchFrom, library.size()));
    if (cut != std::string::npos && cut > 0)
        library.erase(cut);
    constexpr std::string_view patch = "-patch";
    if (library.size() > patch.size() && std::string_view(library).ends_with(patch))
        library.erase(library.size() - patch.size());
    return library;
}

} // namespace

Frame Frame::unparsedLine(std::string text) {
    Frame frame;
    frame.member = std::move(text);
    frame.unparsed = true;
    return frame;
}

std::string Frame::library() const {
    if (unparsed)
        return "unparsed";
    constexpr std::string_view filePrefix = "file://";
    std::string_view uri_ = uri;
    if (uri_.starts_with(filePrefix)) {
        std::string_view path = uri_.substr(filePrefix.size());
        // "file:///C:/x" is the Windows path "C:/x".
        if (path.size() >= 3 && path[0] == '/' && path[2] == ':' &&
            ((path[1] >= 'a' && path[1] <= 'z') || (path[1] >= 'A' && path[1] <= 'Z')))
            path.remove_prefix(1);
        return std::string(path);
    }
    return uri;
}

std::string Frame::location() const {
    if (unparsed)
        return "unparsed";
    std::string text = library();
    if (line) {
        text += ' ';
        text += std::to_string(*line);
        if (column) {
            text += ':';
            text += std::to_string(*column);
        }
    }
    return text;
}

std::optional<std::string> Frame::packageName() const {
    if (unparsed)
        return std::nullopt;
    constexpr std::string_view prefix = "package:";
    std::string_view rest = uri;
    if (!rest.starts_with(prefix))
        return std::nullopt;
    rest.remove_prefix(prefix.size());
    // Without a slash, find returns npos and substr takes the whole rest, so "package:shop" still
    // gives "shop". terse needs this, as its shortened URIs have no slash.
    return std::string(rest.substr(0, rest.find('/')));
}

bool Frame::isCore() const { return !unparsed && schemeOf(uri) == "dart"; }

std::optional<Frame> parseFrame(std::string_view line) {
    line = trim(line);
    if (line.size() < 2 || line.front() != '#' || !isDigit(line[1]))
        return std::nullopt;
    size_t pos = 1;
    while (pos < line.size() && isDigit(line[pos]))
        ++pos;
    if (pos == line.size() || !isSpace(line[pos]))
        return std::nullopt;
    while (pos < line.size() && isSpace(line[pos]))
        ++pos;
    if (line.back() != ')')
        return std::nullopt;
    // URIs carry no spaces, so the last " (" opens the location.
    const size_t open = line.rfind(" (");
    // In "#0  (x)" the last " (" lies before pos, so there is no member. Letting it through would
    // make open - pos wrap around.
    if (open == std::string_view::npos || open < pos)
        return std::nullopt;
    const std::string_view member = trimRight(line.substr(pos, open - pos));
    // Skips the " (" and drops the final ")": in "#0 f (u)", open is 4 and the one character at
    // index 6 is left.
    std::string_view location = line.substr(open + 2, line.size() - open - 3);
    if (member.empty())
        return std::nullopt;

    bool overflow = false;
    const std::optional<int> last = takeNumberGroup(location, overflow);
    std::optional<int> before;
    if (last && !overflow)
        before = takeNumberGroup(location, overflow);
    // A location such as ":5" is empty once its number is taken. parse keeps lines refused here as
    // unparsed frames.
    if (overflow || location.empty())
        return std::nullopt;

    Frame frame;
    frame.uri = std::string(location);
    frame.member = std::string(member);
    if (before) {
        frame.line = before;
        frame.column = last;
    } else {
        frame.line = last;
    }
    return frame;
}

std::vector<Frame> parse(std::string_view text) {
    std::vector<Frame> frames;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (trim(line).empty())
            continue;
        // Unparsed lines are trimmed on the right only, so their indentation is kept.
        if (auto frame = parseFrame(line))
            frames.push_back(std::move(*frame));
        else
            frames.push_back(Frame::unparsedLine(std::string(trimRight(line))));
    }
    return frames;
}

std::vector<Frame> fold(const std::vector<Frame>& frames, const Predicate& predicate) {
    std::vector<Frame> kept;
    kept.reserve(frames.size());
    bool previousMatched = false;
    // Walking from the outermost frame inwards makes the first match of a run the one to keep.
    // With m1 and m2 matching, [a, m1, m2, b] gives [a, m2, b] after the final reverse.
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
        if (it->unparsed) {
            kept.push_back(*it);
            // An unparsed frame ends a run, so matching frames on both sides of it are kept.
            previousMatched = false;
            continue;
        }
        const bool matches = predicate(*it);
        if (matches && previousMatched)
            continue;
        kept.push_back(*it);
        previousMatched = matches;
    }
    std::reverse(kept.begin(), kept.end());
    return kept;
}

std::vector<Frame> terse(const std::vector<Frame>& frames) {
    std::vector<Frame> folded = fold(frames, matchesTersePredicate);
    for (Frame& frame : folded) {
        if (!matchesTersePredicate(frame))
            continue;
        Frame replacement;
        replacement.uri = libraryRoot(frame);
        replacement.member = std::move(frame.member);
        frame = std::move(replacement);
    }
    // The rewritten frames still match, since their scheme, package name or member is preserved
    // and they have no line. The size test keeps a trace made only of such frames from becoming
    // empty.
    if (folded.size() > 1 && matchesTersePredicate(folded.back()))
        folded.pop_back();
    return folded;
}

std::vector<Frame> simplify(const std::vector<Frame>& frames) {
    // Kept frames retain their line here, unlike in terse. A core frame left between two folded
    // packages separates their runs, so all three stay.
    return fold(terse(frames), [](const Frame& frame) {
        const auto package = frame.packageName();
        return package && std::find(std::begin(kFoldedPackages), std::end(kFoldedPackages), *package) !=
                              std::end(kFoldedPackages);
    });
}

std::vector<Frame> shownFrames(std::string_view text, bool simplified) {
    auto frames = parse(text);
    return simplified ? simplify(frames) : frames;
}

std::string serverPackagePrefix(const std::optional<std::string>& projectName) {
    // The closing slash keeps project "shop" from matching "package:shop_admin/".
    return "package:" + projectName.value_or("null") + "/";
}

bool isProjectFrame(const Frame& frame, std::string_view prefix) {
    return !frame.unparsed && frame.location().starts_with(prefix);
}

std::optional<std::string> projectFile(const Frame& frame, std::string_view prefix) {
    // location() may differ from the URI, as it shortens file URIs and appends the line. The URI
    // itself must start with the prefix for the substr below to be valid.
    if (!isProjectFrame(frame, prefix) || !std::string_view(frame.uri).starts_with(prefix))
        return std::nullopt;
    const std::string_view path = std::string_view(frame.uri).substr(prefix.size());
    if (path.empty())
        return std::nullopt;
    for (const char c : path)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '\\')
            return std::nullopt;
    // Every segment must name something inside lib/.
    size_t start = 0;
    // The <= gives a path ending in "/" one last empty segment, so "src/" is refused just like
    // "a//b".
    while (start <= path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string_view segment = path.substr(start, end - start);
        if (segment.empty() || segment == "..")
            return std::nullopt;
        start = end + 1;
    }
    // With the prefix "package:shop/", "package:shop/src/cart.dart" becomes "lib/src/cart.dart".
    return "lib/" + std::string(path);
}

} // namespace quorvane::stack_trace
