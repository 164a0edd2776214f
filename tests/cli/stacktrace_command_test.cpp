/*
 * Checks the stacktrace command, which reads a trace from its input and prints the frames as text
 * or JSON. No server or project directory is involved: a test passes options and a trace to the
 * helper, which runs the tool in this process. The sample trace has nine entries, of which the
 * default view keeps five and the full view keeps all nine. The project name decides which frames
 * link to a source file.
 */
#include "run_tool.h"

#include <gtest/gtest.h>

namespace quorvane::cli {
namespace {

// A call failing in the project: a database chain of the driver and the framework, the project's
// two frames, then the framework's dispatch and the runtime's zone frames.
const std::string kTrace =
    "#0      PgConnectionImplementation.execute (package:postgres/src/v3/connection.dart:362:12)\n"
    "#1      PoolImplementation.withConnection (package:postgres/src/pool/pool_impl.dart:122:22)\n"
    "#2      DatabaseConnection.find (package:quorvane/src/database/database_connection.dart:96:18)\n"
    "#3      CartService.add (package:shop/src/cart.dart:12:3)\n"
    "#4      CartEndpoint.add (package:shop/src/endpoints/cart_endpoint.dart:30)\n"
    "<asynchronous suspension>\n"
    "#5      EndpointDispatch.handleCall (package:quorvane/src/server/endpoint_dispatch.dart:186:22)\n"
    "#6      _rootRunUnary (dart:async/zone.dart:1407:47)\n"
    "#7      _CustomZone.runUnary (dart:async/zone.dart:1308:19)\n";

// The sample trace is the default input, so a test passes its own text only when the input is what
// it checks. The trace reaches the tool as standard input, not as an argument.
ToolRun stacktrace(std::vector<std::string> options, const std::string& input = kTrace) {
    options.insert(options.begin(), "stacktrace");
    return runTool(options, input);
}

TEST(StacktraceCommand, PrintsTheFramesThePanelShows) {
    const struct {
        std::vector<std::string> options;
        std::string out;
    } cases[] = {
        {{"--project-name", "shop", "--json"},
         R"([{"member":"DatabaseConnection.find","location":"package:quorvane/src/database/database_connection.dart 96:18","link":false},)"
         R"({"member":"CartService.add","location":"package:shop/src/cart.dart 12:3","link":true,"file":"lib/src/cart.dart","line":12,"column":3},)"
         R"({"member":"CartEndpoint.add","location":"package:shop/src/endpoints/cart_endpoint.dart 30","link":true,"file":"lib/src/endpoints/cart_endpoint.dart","line":30,"column":null},)"
         R"({"member":"<asynchronous suspension>","location":"unparsed","link":false},)"
         R"({"member":"EndpointDispatch.handleCall","location":"package:quorvane/src/server/endpoint_dispatch.dart 186:22","link":false}])"
         "\n"},
        // Without a project name nothing is a link.
        {{"--json"},
         R"([{"member":"DatabaseConnection.find","location":"package:quorvane/src/database/database_connection.dart 96:18","link":false},)"
         R"({"member":"CartService.add","location":"package:shop/src/cart.dart 12:3","link":false},)"
         R"({"member":"CartEndpoint.add","location":"package:shop/src/endpoints/cart_endpoint.dart 30","link":false},)"
         R"({"member":"<asynchronous suspension>","location":"unparsed","link":false},)"
         R"({"member":"EndpointDispatch.handleCall","location":"package:quorvane/src/server/endpoint_dispatch.dart 186:22","link":false}])"
         "\n"},
        {{"--project-name=shop"},
         "DatabaseConnection.find\n    package:quorvane/src/database/database_connection.dart 96:18\n"
         "CartService.add\n    package:shop/src/cart.dart 12:3  -> lib/src/cart.dart:12:3\n"
         "CartEndpoint.add\n    package:shop/src/endpoints/cart_endpoint.dart 30  -> lib/src/endpoints/cart_endpoint.dart:30\n"
         "<asynchronous suspension>\n    unparsed\n"
         "EndpointDispatch.handleCall\n    package:quorvane/src/server/endpoint_dispatch.dart 186:22\n"},
        {{"--json"}, "[]\n"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const auto& c = cases[i];
        // The case at index 3 is the one with empty input, so it must keep that position; a case
        // inserted before it would need this number changed.
        const ToolRun r = stacktrace(c.options, i == 3 ? std::string() : kTrace);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
}

TEST(StacktraceCommand, FullShowsEveryFrame) {
    const ToolRun r = stacktrace({"--full", "--project-name", "shop"});
    EXPECT_EQ(r.status, 0);
    size_t frames = 0;
    // Each entry puts its location on a second line indented by four spaces, so counting those
    // line starts counts the entries. The suspension marker is one too: eight numbered frames and
    // the marker make nine. Advancing by one keeps the search from finding the same place again.
    for (size_t at = 0; (at = r.out.find("\n    ", at)) != std::string::npos; ++at)
        ++frames;
    EXPECT_EQ(frames, 9u);
    EXPECT_NE(r.out.find("_CustomZone.runUnary\n    dart:async/zone.dart 1308:19\n"), std::string::npos);
}

TEST(StacktraceCommand, KeepsOddInputSafe) {
    // Invalid UTF-8 still gives valid JSON; a path leaving lib/ is no link.
    const ToolRun r = stacktrace({"--json", "--project-name", "shop"},
                                 "caf\xC3 \xFF\n#0 x (package:shop/../../etc/passwd:1:2)\n");
    // The byte C3 opens a two-byte character but a space follows, and FF cannot occur in UTF-8, so
    // each becomes a replacement character and the space is kept. The second line's package does
    // match the project name, so its path alone denies the link.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "[{\"member\":\"caf\xEF\xBF\xBD \xEF\xBF\xBD\",\"location\":\"unparsed\",\"link\":false},"
                     "{\"member\":\"x\",\"location\":\"package:shop/../../etc/passwd 1:2\",\"link\":false}]\n");
}

TEST(StacktraceCommand, RejectsBadUsage) {
    // The first element names its type because the list's element type is deduced from it; the
    // bare braces after it cannot supply one. The cases are an extra word, a missing value, an
    // empty value and an unknown option.
    for (const auto& words : {std::vector<std::string>{"extra"}, {"--project-name"}, {"--project-name", ""}, {"--fold"}}) {
        const ToolRun r = stacktrace(words);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("Run 'quorvane-insights stacktrace --help'"), std::string::npos) << r.err;
    }
}

} // namespace
} // namespace quorvane::cli
