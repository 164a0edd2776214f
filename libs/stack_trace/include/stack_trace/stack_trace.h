#pragma once

// Stack traces recorded by the server: parsing the server runtime's trace text into frames, the
// terse form that collapses the runtime's own frames, folding runs of frames by a predicate, and
// the project-frame rules the stack-trace panel and the command-line tool share.
//
// The server runtime writes one frame per line:
//   #<number><white space><member> (<uri>[:<line>[:<column>]])
// Innermost call first. Any other non-blank line is kept as an "unparsed" frame.
//
// Plain C++: texts are UTF-8 and are never interpreted beyond the rules below.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::stack_trace {

struct Frame {
    std::string uri;            // the source location, as written in the trace
    std::optional<int> line;    // 1-based, absent when the trace gives none
    std::optional<int> column;  // only ever present together with a line
    std::string member;         // the function name text; the whole line for an unparsed frame
    bool unparsed = false;

    static Frame unparsedLine(std::string text);

    // The URI in its short form: a file URI as its path, everything else as written; "unparsed"
    // for an unparsed frame.
    std::string library() const;
    // The library, then " " and the line, then ":" and the column when present.
    std::string location() const;
    // The first path segment of a package URI ("package:shop/src/cart.dart" -> "shop").
    std::optional<std::string> packageName() const;
    // The frame lies in a core library of the server runtime (a "dart:" URI).
    bool isCore() const;

    bool operator==(const Frame&) const = default;
};

using Predicate = std::function<bool(const Frame&)>;

// One line of the runtime's format, or none when the line is not a frame. Line and column numbers
// that do not fit an int make the line not a frame.
std::optional<Frame> parseFrame(std::string_view line);
// The frames of a trace text, innermost first; blank lines are skipped, other lines that are not
// frames become unparsed frames. An empty text gives an empty list.
std::vector<Frame> parse(std::string_view text);

// Shrinks every run of consecutive frames that match `predicate` to the run's outermost frame.
// Unparsed frames always stay and are never taken as matching.
std::vector<Frame> fold(const std::vector<Frame>& frames, const Predicate& predicate);

// The package of this component; its own frames are hidden by the terse form.
inline constexpr std::string_view kOwnPackage = "stack_trace";

// Core frames, frames of this component and line-less async gaps ("<async>" in the member) are
// folded; each kept one becomes a line-less frame of its library ("dart:async-patch/timer.dart" ->
// "dart:async"); an outermost such frame is removed when other frames are left.
std::vector<Frame> terse(const std::vector<Frame>& frames);

// The packages whose frames the simplified view folds.
inline constexpr std::string_view kFoldedPackages[] = {"quorvane", "postgres", "quorvane_postgres_pool", "retry",
                                                       "executor"};
// The terse form with the framework's, the database driver's and the helper packages' runs folded.
std::vector<Frame> simplify(const std::vector<Frame>& frames);
// The frames a panel shows for a trace text: simplified, or all of them.
std::vector<Frame> shownFrames(std::string_view text, bool simplified);

// "package:" followed by the project's name and "/"; "null" stands in for a missing project.
std::string serverPackagePrefix(const std::optional<std::string>& projectName);
// A project frame: its location starts with the server package prefix.
bool isProjectFrame(const Frame& frame, std::string_view prefix);
// The file a project frame opens, relative to the project directory: "lib/" followed by the URI
// after the prefix. None for other frames, and for URIs whose path is empty, leaves lib/ through a
// ".." segment, or holds a backslash or a control character.
std::optional<std::string> projectFile(const Frame& frame, std::string_view prefix);

} // namespace quorvane::stack_trace
