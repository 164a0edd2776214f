/*
 * Checks how the text of a stack trace becomes frames and how runs of frames are shortened for
 * display. The helpers build frames, write them back as trace text, and reduce results to lists of
 * members or locations that are easy to compare. The tests build on one another: one line, a whole
 * text, the values derived from a frame, the general fold, the terse form, the simplified form,
 * and last the link from a frame to a project file. Frames are listed from innermost to outermost,
 * and a fold keeps the last frame of a run, so the order within each table matters.
 */
#include "stack_trace/stack_trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane::stack_trace {
namespace {

Frame frame(std::string member, std::string uri, std::optional<int> line = {}, std::optional<int> column = {}) {
    Frame f;
    f.member = std::move(member);
    f.uri = std::move(uri);
    f.line = line;
    f.column = column;
    return f;
}

// One frame line of the runtime's format, numbered.
std::string traceLine(int number, const Frame& f) {
    std::string text = "#" + std::to_string(number);
    // Pads the number to eight columns but leaves at least one space, since the parser rejects a
    // number that touches the member. "#0" gets six spaces; a number that already fills eight
    // columns still gets one.
    text.resize(std::max<size_t>(text.size() + 1, 8), ' ');
    text += f.member + " (" + f.uri;
    // The column is written only after a line, because a single number at the end is read back as
    // the line. A frame with a column but no line would lose the column here.
    if (f.line) {
        text += ":" + std::to_string(*f.line);
        if (f.column)
            text += ":" + std::to_string(*f.column);
    }
    return text + ")\n";
}

// Numbers the frames from 0 in vector order, innermost first, so that parsing the text gives the
// same frames in the same order.
std::string traceOf(const std::vector<Frame>& frames) {
    std::string text;
    for (size_t i = 0; i < frames.size(); ++i)
        text += traceLine(static_cast<int>(i), frames[i]);
    return text;
}

// Reduces frames to what a reader sees as their place; an unparsed frame gives "unparsed" here, so
// its text has to be checked through members().
std::vector<std::string> locations(const std::vector<Frame>& frames) {
    std::vector<std::string> out;
    for (const auto& f : frames)
        out.push_back(f.location());
    return out;
}

std::vector<std::string> members(const std::vector<Frame>& frames) {
    std::vector<std::string> out;
    for (const auto& f : frames)
        out.push_back(f.member);
    return out;
}

TEST(StackTraceParse, ReadsFrameLines) {
    // An empty `expected` means the line is refused as a whole. A number too large for an int,
    // such as 99999999999, refuses the line too; it is neither cut down nor left in the URI.
    const struct {
        std::string line;
        std::optional<Frame> expected;
    } cases[] = {
        {"#0      CartService.add (package:shop/src/cart.dart:12:3)",
         frame("CartService.add", "package:shop/src/cart.dart", 12, 3)},
        {"#12 main (file:///home/dev/shop/bin/main.dart:7)", frame("main", "file:///home/dev/shop/bin/main.dart", 7)},
        {"#1\tFuture.wait (dart:async/future.dart)", frame("Future.wait", "dart:async/future.dart")},
        {"#3      Server._runServer.<anonymous closure> (package:quorvane/src/server/server.dart:301:15)",
         frame("Server._runServer.<anonymous closure>", "package:quorvane/src/server/server.dart", 301, 15)},
        // Leading indentation and a CR line end are tolerated.
        {"   #4      _rootRun (dart:async/zone.dart:1399:47)\r", frame("_rootRun", "dart:async/zone.dart", 1399, 47)},
        // A member with " (" in it: the last group is the location.
        {"#5      new Foo (bar) (package:shop/foo.dart:1:2)", frame("new Foo (bar)", "package:shop/foo.dart", 1, 2)},
        // Only two number groups are line and column; a third stays in the URI.
        {"#6 f (http://host:8080/x.dart:3:4)", frame("f", "http://host:8080/x.dart", 3, 4)},
        {"#6 f (x.dart:1:2:3)", frame("f", "x.dart:1", 2, 3)},
        // Not frames.
        {"<asynchronous suspension>", std::nullopt},
        {"#0 main", std::nullopt},
        {"#x main (a.dart:1)", std::nullopt},
        {"#0main (a.dart:1)", std::nullopt},
        {"#0       (a.dart:1)", std::nullopt},
        {"#0 main ()", std::nullopt},
        {"#0 main (a.dart:1", std::nullopt},
        {"#0 main (:12)", std::nullopt},
        {"#0 main (a.dart:99999999999)", std::nullopt},
        {"#0 main (a.dart:1:99999999999)", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        // Names the failing input, as all cases share the same expectation line.
        SCOPED_TRACE(c.line);
        EXPECT_EQ(parseFrame(c.line), c.expected);
    }
}

TEST(StackTraceParse, KeepsOtherLinesAsUnparsedFrames) {
    EXPECT_TRUE(parse("").empty());
    // Lines of nothing but white space, a CR included, leave no frame behind, not even an unparsed
    // one.
    EXPECT_TRUE(parse("\n  \r\n").empty());

    // Five lines with one blank among them, so four frames are expected. The last line has no line
    // break and must still be read.
    const auto frames = parse("Bad state: boom\n"
                              "#0      CartService.add (package:shop/src/cart.dart:12:3)\n"
                              "<asynchronous suspension>\n"
                              "\n"
                              "#1      main (package:shop/main.dart:4)");
    // Stops the test on a wrong count, because frames[0] is read further down.
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(members(frames), (std::vector<std::string>{"Bad state: boom", "CartService.add",
                                                         "<asynchronous suspension>", "main"}));
    EXPECT_EQ(locations(frames), (std::vector<std::string>{"unparsed", "package:shop/src/cart.dart 12:3",
                                                           "unparsed", "package:shop/main.dart 4"}));
    // The raw line is kept as the member, while library and location both give the fixed word
    // "unparsed" and there is no package.
    EXPECT_TRUE(frames[0].unparsed);
    EXPECT_EQ(frames[0].library(), "unparsed");
    EXPECT_FALSE(frames[0].packageName());
}

TEST(StackTraceFrame, DerivesLibraryLocationPackageAndCore) {
    const struct {
        Frame frame;
        std::string library;
        std::string location;
        std::optional<std::string> package;
        bool core;
    } cases[] = {
        {frame("a", "package:shop/src/cart.dart", 12, 3), "package:shop/src/cart.dart",
         "package:shop/src/cart.dart 12:3", "shop", false},
        {frame("a", "package:shop", 1), "package:shop", "package:shop 1", "shop", false},
        {frame("a", "dart:async/zone.dart", 1399), "dart:async/zone.dart", "dart:async/zone.dart 1399", std::nullopt,
         true},
        {frame("a", "dart:core"), "dart:core", "dart:core", std::nullopt, true},
        {frame("a", "file:///home/dev/x.dart", 7, 1), "/home/dev/x.dart", "/home/dev/x.dart 7:1", std::nullopt, false},
        {frame("a", "file:///C:/dev/x.dart", 7), "C:/dev/x.dart", "C:/dev/x.dart 7", std::nullopt, false},
        {frame("a", "lib/x.dart", 2), "lib/x.dart", "lib/x.dart 2", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame.uri);
        EXPECT_EQ(c.frame.library(), c.library);
        EXPECT_EQ(c.frame.location(), c.location);
        EXPECT_EQ(c.frame.packageName(), c.package);
        EXPECT_EQ(c.frame.isCore(), c.core);
    }
}

// Frames named by letter: uppercase letters match the predicate, lowercase ones do not.
std::vector<Frame> lettered(std::string_view letters) {
    std::vector<Frame> frames;
    for (char c : letters) {
        // The mark is kept as the text of the unparsed frame, so letters() writes it back as "?"
        // and input and output can be compared as strings.
        if (c == '?')
            frames.push_back(Frame::unparsedLine("?"));
        else
            frames.push_back(frame(std::string(1, c), "package:x/" + std::string(1, c), 1));
    }
    return frames;
}

// The reverse of lettered(): joins the members, so each surviving frame shows as its one
// character.
std::string letters(const std::vector<Frame>& frames) {
    std::string out;
    for (const auto& f : frames)
        out += f.member;
    return out;
}

TEST(StackTraceFold, ShrinksEachRunOfMatchingFramesToItsOutermostFrame) {
    // The emptiness check guards the access to the first character, and the cast is needed because
    // std::isupper is undefined for negative char values.
    const auto upper = [](const Frame& f) { return !f.member.empty() && std::isupper(static_cast<unsigned char>(f.member[0])); };
    // In "ABcDEf" the run AB shrinks to B, c does not match and stays, DE shrinks to E and f
    // stays, giving "BcEf". A run of one, as in "A", comes out as it went in.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"", ""},
        {"abc", "abc"},
        {"ABC", "C"},
        {"aBCDe", "aDe"},
        {"ABcDEf", "BcEf"},
        {"A", "A"},
        // An unparsed frame always stays and breaks a run.
        {"AB?CD", "B?D"},
        {"??", "??"},
        {"aBCD?", "aD?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(letters(fold(lettered(c.in), upper)), c.out);
    }
}

TEST(StackTraceFold, KeepsTheKeptFramesUnchanged) {
    const std::vector<Frame> frames = {frame("inner", "package:quorvane/a.dart", 3, 4),
                                       frame("outer", "package:quorvane/b.dart", 5, 6)};
    // The predicate accepts both frames, so they form one run and only the outer one is left. It
    // must keep its URI, line and column: cutting a frame down to its library belongs to the terse
    // form, not to the general fold.
    const auto folded = fold(frames, [](const Frame&) { return true; });
    ASSERT_EQ(folded.size(), 1u);
    EXPECT_EQ(folded[0], frames[1]);
}

TEST(StackTraceTerse, CollapsesCoreFramesAsyncGapsAndItsOwnFrames) {
    // In the first case the three core frames after CartService.add become one. It takes the
    // member of the outermost, the timer closure, and its "dart:async-patch/timer_patch.dart" is
    // cut to "dart:async", without line or column. The final _startIsolate is core and outermost,
    // so it is dropped. The next case sets the limit of that rule: a core frame that is the only
    // frame stays, so the trace does not end up empty.
    const struct {
        const char* name;
        std::vector<Frame> in;
        std::vector<std::string> locations;
        std::vector<std::string> members;
    } cases[] = {
        {"a core run becomes one frame of its library, the outermost core frame is dropped",
         {frame("CartService.add", "package:shop/src/cart.dart", 12, 3), frame("_rootRun", "dart:async/zone.dart", 1399, 47),
          frame("_CustomZone.run", "dart:async/zone.dart", 1301, 19),
          frame("Timer._createTimer.<anonymous closure>", "dart:async-patch/timer_patch.dart", 18, 15),
          frame("main", "package:shop/main.dart", 4), frame("_startIsolate", "dart:isolate-patch/isolate_patch.dart", 300, 19)},
         {"package:shop/src/cart.dart 12:3", "dart:async", "package:shop/main.dart 4"},
         {"CartService.add", "Timer._createTimer.<anonymous closure>", "main"}},
        {"a lone core frame is kept, without line",
         {frame("Future.timeout.<anonymous closure>", "dart:async/future_impl.dart", 955, 32)},
         {"dart:async"},
         {"Future.timeout.<anonymous closure>"}},
        {"async gaps without a line fold with core frames",
         {frame("a", "package:shop/a.dart", 1), frame("b.<async>", "package:shop/b.dart"), frame("_run", "dart:async/zone.dart", 2),
          frame("c", "package:shop/c.dart", 3)},
         {"package:shop/a.dart 1", "dart:async", "package:shop/c.dart 3"},
         {"a", "_run", "c"}},
        {"an async member with a line is an ordinary frame",
         {frame("b.<async>", "package:shop/b.dart", 9), frame("c", "package:shop/c.dart", 3)},
         {"package:shop/b.dart 9", "package:shop/c.dart 3"},
         {"b.<async>", "c"}},
        {"a lone async gap becomes a frame of its package",
         {frame("a", "package:shop/a.dart", 1), frame("b.<async>", "package:shop/src/b.dart"), frame("c", "package:shop/c.dart", 3)},
         {"package:shop/a.dart 1", "package:shop", "package:shop/c.dart 3"},
         {"a", "b.<async>", "c"}},
        {"the component's own frames fold",
         {frame("a", "package:shop/a.dart", 1), frame("Chain.capture", "package:stack_trace/src/chain.dart", 94, 7),
          frame("c", "package:shop/c.dart", 3)},
         {"package:shop/a.dart 1", "package:stack_trace", "package:shop/c.dart 3"},
         {"a", "Chain.capture", "c"}},
        {"unparsed lines stay and split runs",
         {frame("a", "dart:async/zone.dart", 1), Frame::unparsedLine("<asynchronous suspension>"),
          frame("b", "dart:async/zone.dart", 2), frame("c", "package:shop/c.dart", 3)},
         {"dart:async", "unparsed", "dart:async", "package:shop/c.dart 3"},
         {"a", "<asynchronous suspension>", "b", "c"}},
        {"an outermost unparsed line keeps the core frame before it",
         {frame("c", "package:shop/c.dart", 3), frame("a", "dart:async/zone.dart", 1), Frame::unparsedLine("end")},
         {"package:shop/c.dart 3", "dart:async", "unparsed"},
         {"c", "a", "end"}},
        {"backslash paths are cut too", {frame("x", "package:shop/a.dart", 1), frame("y", "dart:io\\a.dart", 1),
                                         frame("z", "package:shop/b.dart", 2)},
         {"package:shop/a.dart 1", "dart:io", "package:shop/b.dart 2"},
         {"x", "y", "z"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = terse(c.in);
        // Locations and members are compared separately because a folded frame mixes the two: its
        // place is cut to a library or package, but its member is still that of the outermost
        // frame in the run.
        EXPECT_EQ(locations(result), c.locations);
        EXPECT_EQ(members(result), c.members);
        // A collapsed core frame names a library and no longer a file, so a line number would
        // point nowhere. Unparsed frames are skipped, as they have no library of their own.
        for (const auto& f : result) {
            if (!f.unparsed && f.isCore()) {
                EXPECT_FALSE(f.line.has_value());
            }
        }
    }
}

TEST(StackTraceSimplify, CollapsesTheFrameworkChainBetweenTwoProjectFrames) {
    std::vector<Frame> frames = {frame("CartService.add", "package:shop/src/cart.dart", 12, 3)};
    // One URI from each of the five packages that the simplified form folds. They are mixed on
    // purpose: neighbours from different packages must still count as one run.
    const char* framework[] = {"package:quorvane/src/a.dart", "package:postgres/src/b.dart",
                               "package:quorvane_postgres_pool/c.dart", "package:retry/retry.dart",
                               "package:executor/src/e.dart"};
    // Ten frames, F0 to F9, going through the packages twice. The line is 100 + i, so each frame
    // can be told apart by its line as well as by its name.
    for (int i = 0; i < 10; ++i)
        frames.push_back(frame("F" + std::to_string(i), framework[i % 5], 100 + i, 1));
    frames.push_back(frame("CartEndpoint.add", "package:shop/src/endpoints/cart_endpoint.dart", 30, 5));
    const std::string text = traceOf(frames);

    // The trace goes in as text, so parsing and folding are tested together. The ten framework
    // frames shrink to F9, the outermost of them.
    const auto simplified = shownFrames(text, true);
    EXPECT_EQ(members(simplified), (std::vector<std::string>{"CartService.add", "F9", "CartEndpoint.add"}));
    EXPECT_EQ(simplified[1].location(), "package:executor/src/e.dart 109:1");

    // Without simplifying, all 1 + 10 + 1 frames come back equal to the input, which also shows
    // that traceOf() and the parser agree on the format.
    const auto full = shownFrames(text, false);
    EXPECT_EQ(full.size(), 12u);
    EXPECT_EQ(full, frames);
}

TEST(StackTraceSimplify, FoldsTheFivePackagesOnlyAndAppliesTheTerseFormFirst) {
    // Eight frames go in and seven come out. b and c are neighbours from one package but stay, as
    // "other" is not among the folded ones, and "shop_client" stays for the same reason. The final
    // _rootRun is the outermost core frame, which the terse step removes.
    const std::vector<Frame> frames = {
        frame("a", "package:shop/a.dart", 1),
        frame("b", "package:other/b.dart", 2),
        frame("c", "package:other/c.dart", 3),
        frame("d", "package:quorvane/d.dart", 4),
        frame("_rootRunUnary", "dart:async/zone.dart", 1407, 47),
        frame("e", "package:quorvane/e.dart", 5),
        frame("f", "package:shop_client/f.dart", 6),
        frame("_rootRun", "dart:async/zone.dart", 1391, 13),
    };
    // The core frame between d and e survives the terse form and so splits their run.
    EXPECT_EQ(members(simplify(frames)), (std::vector<std::string>{"a", "b", "c", "d", "_rootRunUnary", "e", "f"}));
}

TEST(StackTraceProjectFrames, PrefixLinksAndFiles) {
    // The prefix ends in a slash, and project frames are matched against it. Without that slash
    // "package:shop" would also match "package:shopping/x.dart" and
    // "package:shop_client/src/x.dart", which the table below expects to be refused.
    const std::string shop = serverPackagePrefix(std::string("shop"));
    EXPECT_EQ(shop, "package:shop/");
    // With no package name the prefix is still well formed but names a package called "null", so
    // callers need no separate case for a missing project.
    EXPECT_EQ(serverPackagePrefix(std::nullopt), "package:null/");

    // Two answers are checked for each frame, and they can differ: a frame may belong to the
    // project and still have no file to open. For a file, the prefix is replaced by "lib/", so
    // "package:shop/src/cart" gives "lib/src/cart"; the extension is not needed. With nothing
    // after the prefix, as in "package:shop/", there is no file. An unparsed line is refused even
    // when its text reads like a project URI.
    const struct {
        Frame frame;
        bool project;
        std::optional<std::string> file;
    } cases[] = {
        {frame("a", "package:shop/src/cart", 12, 3), true, "lib/src/cart"},
        {frame("a", "package:shop/src/cart.dart"), true, "lib/src/cart.dart"},
        // Another package of the same project is not a link.
        {frame("a", "package:shop_client/src/x.dart", 1), false, std::nullopt},
        {frame("a", "package:shopping/x.dart", 1), false, std::nullopt},
        {frame("a", "dart:core/x.dart", 1), false, std::nullopt},
        {Frame::unparsedLine("package:shop/x.dart"), false, std::nullopt},
        // Paths that would leave lib/ or that no file has are not opened.
        {frame("a", "package:shop/../../etc/passwd", 1), true, std::nullopt},
        {frame("a", "package:shop/src/../../x.dart", 1), true, std::nullopt},
        {frame("a", "package:shop//x.dart", 1), true, std::nullopt},
        {frame("a", "package:shop/src\\x.dart", 1), true, std::nullopt},
        {frame("a", "package:shop/", 1), true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame.uri);
        EXPECT_EQ(isProjectFrame(c.frame, shop), c.project);
        EXPECT_EQ(projectFile(c.frame, shop), c.file);
    }
    // Without a project nothing is a link.
    EXPECT_FALSE(isProjectFrame(frame("a", "package:shop/x.dart", 1), serverPackagePrefix(std::nullopt)));
}

} // namespace
} // namespace quorvane::stack_trace
