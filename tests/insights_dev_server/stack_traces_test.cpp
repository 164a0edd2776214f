/*
 * Checks that made-up Dart stack traces have the runtime's layout and point at places that exist
 * in a scanned source. The string kSource feeds both the scan test and, through the TraceFactory
 * fixture, the factory tests, so the line and column numbers expected in either are positions in
 * that one string; adding or removing a line there shifts them. The caller passes the random
 * generator into each trace, which lets the tests choose between varied and repeatable output.
 * Frames are recognised by isFrameLine, which does not call the formatter it helps to check.
 */
#include "insights_dev_server/stack_traces.h"

#include <gtest/gtest.h>
#include <sstream>

namespace quorvane::dev_server {
namespace {

TEST(StackTraceFormat, NumbersArePaddedLikeTheServerRuntime) {
    // Eleven frames are the fewest that reach a two-digit number. The member starts at the same
    // column either way: "#0" is followed by six spaces and "#10" by five, eight characters in
    // both.
    std::vector<Frame> frames(11, Frame{"A.b", "package:x/y.dart", 12, 7});
    // A column of 0 leaves out only the column, and in the next frame a line of 0 leaves out both
    // numbers.
    frames[1] = {"main", "dart:core/main.dart", 3, 0};
    frames[2] = {"<fn>", "package:x/z.dart", 0, 0};
    const std::string trace = formatStackTrace(frames);
    std::istringstream lines(trace);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "#0      A.b (package:x/y.dart:12:7)");
    std::getline(lines, line);
    EXPECT_EQ(line, "#1      main (dart:core/main.dart:3)");
    std::getline(lines, line);
    EXPECT_EQ(line, "#2      <fn> (package:x/z.dart)");
    for (int i = 3; i <= 10; ++i)
        std::getline(lines, line);
    EXPECT_EQ(line, "#10     A.b (package:x/y.dart:12:7)");
}

const char* kSource = R"(import 'package:quorvane/quorvane.dart';

// A comment mentioning void fake(Session session) {
class ShopEndpoint extends Endpoint {
  final _service = Service();

  Future<List<Item>> listItems(Session session, {int limit = 50}) async {
    final items = await Item.db.find(session, limit: limit);
    if (items.isEmpty) {
      throw StateError('empty');
    }
    return items;
  }

  @override
  String toString() => 'ShopEndpoint';
}

void run(List<String> args) async {
  await start(args);
}

class Helper {
  Helper(this.x);
  final int x;
}
)";

TEST(DartScan, FindsDeclarationsAndTheirBodyLines) {
    const auto methods = scanDartSource(kSource, "src/shop.dart");
    // The void fake in the comment and the constructor of Helper must not count as methods.
    ASSERT_EQ(methods.size(), 3u);
    EXPECT_EQ(methods[0].member(), "ShopEndpoint.listItems");
    EXPECT_EQ(methods[0].line, 7);
    // Five lines, 8 to 12, lie between the method's braces, one of them a lone closing brace.
    ASSERT_EQ(methods[0].body.size(), 4u);
    EXPECT_EQ(methods[0].body[0].line, 8);
    EXPECT_TRUE(methods[0].body[0].awaits);
    EXPECT_EQ(methods[0].body[2].line, 10);
    EXPECT_TRUE(methods[0].body[2].throws);
    // Columns count from 1 too: six spaces stand before the throw.
    EXPECT_EQ(methods[0].body[2].column, 7);
    EXPECT_EQ(methods[1].member(), "ShopEndpoint.toString");
    EXPECT_EQ(methods[2].member(), "run");
    EXPECT_EQ(methods[2].line, 19);
}

class TraceFactory : public ::testing::Test {
protected:
    TraceFactory() {
        ProjectSources sources;
        for (auto& m : scanDartSource(kSource, "src/shop.dart"))
            sources.add(std::move(m));
        factory.emplace(std::move(sources), "shop");
    }
    // Optional because the factory can only be built once the constructor's body has filled the
    // sources.
    std::optional<StackTraceFactory> factory;
};

// "#", the frame number, white space, the member, " (", a package: or dart: URI, up to two groups
// of ":" and digits, and ")".
bool isFrameLine(const std::string& line) {
    size_t i = 0;
    if (line.empty() || line[i++] != '#')
        return false;
    const size_t digits = i;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])))
        ++i;
    const size_t spaces = i;
    while (i < line.size() && line[i] == ' ')
        ++i;
    // The last " (" is taken, so a member may itself contain one. It must lie beyond i, the first
    // character after the padding, or the member would be empty.
    const size_t open = line.rfind(" (");
    if (i == digits || i == spaces || open == std::string::npos || open <= i || line.back() != ')')
        return false;
    // Drops the two characters of " (" and the closing ")", three in all.
    std::string location = line.substr(open + 2, line.size() - open - 3);
    if (location.rfind("package:", 0) != 0 && location.rfind("dart:", 0) != 0)
        return false;
    // Strips from the right: "dart:core/main.dart:3" loses ":3", then stops because
    // "core/main.dart" is not a number.
    for (int group = 0; group < 2; ++group) {
        const size_t colon = location.rfind(':');
        if (colon == std::string::npos || colon + 1 == location.size() ||
            location.find_first_not_of("0123456789", colon + 1) != std::string::npos)
            break;
        location.resize(colon);
    }
    // The colon of the scheme must be left. "package:12:7" would lose both groups, end as
    // "package" and be refused.
    return location.find(':') != std::string::npos && location.find(' ') == std::string::npos;
}

TEST_F(TraceFactory, EveryLineIsAFrameOfTheRuntimeFormat) {
    std::mt19937_64 rng(1);
    for (auto cause : {FailureCause::Thrown, FailureCause::Database, FailureCause::Timeout}) {
        // A braced list is evaluated from left to right, so the three calls draw from rng in a
        // fixed order.
        for (const std::string& trace : {factory->forCall(rng, "shop", "listItems", cause),
                                         factory->forStreamMessage(rng, "shop", "listItems", cause),
                                         factory->forFutureCall(rng, "cleanup", cause)}) {
            std::istringstream lines(trace);
            std::string line;
            int count = 0;
            while (std::getline(lines, line)) {
                EXPECT_TRUE(isFrameLine(line)) << line;
                ++count;
            }
            // Without this an empty trace would pass, as the loop would check nothing.
            EXPECT_GE(count, 3);
        }
    }
}

TEST_F(TraceFactory, ProjectFramesPointIntoTheMethodThatFailed) {
    std::mt19937_64 rng(7);
    // The generator moves on with each call, so the place must hold for many draws, not just for
    // the first.
    for (int i = 0; i < 20; ++i) {
        const std::string thrown = factory->forCall(rng, "shop", "listItems", FailureCause::Thrown);
        EXPECT_NE(thrown.find("ShopEndpoint.listItems (package:shop/src/shop.dart:10:7)"), std::string::npos)
            << thrown;
        const std::string database = factory->forCall(rng, "shop", "listItems", FailureCause::Database);
        EXPECT_NE(database.find("ShopEndpoint.listItems (package:shop/src/shop.dart:8:5)"),
                  std::string::npos);
        // Searching backwards from position 0 can only match at the start, so this tests a prefix:
        // the driver's frame is innermost.
        EXPECT_EQ(database.rfind("#0      PgConnectionImplementation", 0), 0u);
        EXPECT_NE(database.find("package:quorvane/"), std::string::npos);
    }
}

TEST_F(TraceFactory, TheSameSeedGivesTheSameTrace) {
    std::mt19937_64 a(42), b(42);
    EXPECT_EQ(factory->forCall(a, "shop", "listItems", FailureCause::Database),
              factory->forCall(b, "shop", "listItems", FailureCause::Database));
}

TEST(TraceFactoryNames, EndpointClassNames) {
    EXPECT_EQ(StackTraceFactory::endpointClassName("chat"), "ChatEndpoint");
    EXPECT_EQ(StackTraceFactory::endpointClassName("user_profile"), "UserProfileEndpoint");
}

} // namespace
} // namespace quorvane::dev_server
