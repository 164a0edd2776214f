/*
 * Drives the call command against a local HTTP server and checks both ends: the recorded request
 * with its path, body and authorization header, and the tool's exit status and output. Bodies and
 * printed JSON are compared as whole text, so member order and number format count. The tests for
 * wrong usage check that the server recorded no request, which shows that arguments are validated
 * before anything goes over the network.
 */
#include "cli/cli.h"
#include "run_tool.h"
#include "http_test_server.h"

#include <QTcpServer>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <gtest/gtest.h>
#include <sstream>

namespace quorvane::cli {
namespace {

using testing::CannedResponse;
using testing::HttpTestServer;
using testing::RecordedRequest;

// Sets the secret's environment variable before each test and removes it afterwards. The tool runs
// in this same process, so it sees the variable directly.
class CallCommand : public ::testing::Test {
protected:
    void SetUp() override { setenv("QUORVANE_TEST_SECRET", "s3cret", 1); }
    void TearDown() override { unsetenv("QUORVANE_TEST_SECRET"); }
};

TEST_F(CallCommand, CallsTheMethodWithTheSecretFromTheEnvironmentAndPrintsCompactJson) {
    HttpTestServer server([](const RecordedRequest&) {
        // The answer has loose spacing and a member the result type does not know. Neither is
        // printed, so the tool decodes the reply and writes it anew instead of passing the text
        // through.
        return CannedResponse{200, R"({ "sessionLog" : [ ] , "extra": 1 })"};
    });
    const ToolRun r = runTool({"call", "--url", server.baseUrl(), "--secret-env", "QUORVANE_TEST_SECRET",
                               "getSessionLog", "--arg", "numEntries=100"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\"sessionLog\":[]}\n");
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/insights");
    // The text 100 becomes a JSON number, the optional filter that was left out is sent as null,
    // and the method name comes last.
    EXPECT_EQ(server.requests()[0].body, R"({"numEntries":100,"filter":null,"method":"getSessionLog"})");
    EXPECT_EQ(server.requests()[0].header("authorization"), "Basic R1VJOnMzY3JldA==");
    // The secret itself appears nowhere in what the tool prints.
    EXPECT_EQ(r.out.find("s3cret"), std::string::npos);
}

// Serves as an argument, as a server answer and as expected output. It has to equal the
// serializer's text exactly, including member order, the lack of spaces and 1.0 for whole
// durations.
constexpr const char* runtimeSettingsJson =
    R"({"logSettings":{"logLevel":1,"logAllSessions":false,"logAllQueries":false,"logSlowSessions":true,)"
    R"("logStreamingSessionsContinuously":false,"logSlowQueries":true,"logFailedSessions":true,)"
    R"("logFailedQueries":true,"slowSessionDuration":1.0,"slowQueryDuration":1.0},)"
    R"("logSettingsOverrides":[],"logServiceCalls":false,"logMalformedCalls":false})";

TEST_F(CallCommand, PassesEveryKindOfArgumentAndPrintsNullForNoResult) {
    const std::string settings = runtimeSettingsJson;
    // words follow the URL on the command line, answer is what the server returns, body is the
    // request expected and printed is the output without its final newline.
    struct Case {
        std::vector<std::string> words;
        std::string answer;
        std::string body;
        std::string printed;
    };
    // Values are decoded and written again, not copied: the time 08:00:00.5Z is sent as
    // 08:00:00.500Z. Text arguments need their JSON quotes, as in the path. An empty answer from a
    // method without a result prints null.
    const std::vector<Case> cases = {
        {{"getSessionLog", "--arg", "numEntries=5", "--arg",
          R"(filter={"slow":true,"error":false,"open":true})"},
         R"({"sessionLog":[]})",
         R"({"numEntries":5,"filter":{"slow":true,"error":false,"open":true},"method":"getSessionLog"})",
         R"({"sessionLog":[]})"},
        {{"clearAllLogs"}, "", R"({"method":"clearAllLogs"})", "null"},
        {{"fetchFile", "--arg", R"(path="lib/src/generated/protocol.yaml")"},
         R"("insights:\n")",
         R"({"path":"lib/src/generated/protocol.yaml","method":"fetchFile"})",
         R"("insights:\n")"},
        {{"getHealthData", "--arg", R"(start="2024-03-05T07:00:00Z")", "--arg",
          R"(end="2024-03-05T08:00:00.5Z")"},
         R"({"metrics":[],"connectionInfos":[]})",
         R"({"start":"2024-03-05T07:00:00.000Z","end":"2024-03-05T08:00:00.500Z","method":"getHealthData"})",
         R"({"metrics":[],"connectionInfos":[]})"},
        {{"getRuntimeSettings"}, settings, R"({"method":"getRuntimeSettings"})", settings},
        {{"setRuntimeSettings", "--arg", "runtimeSettings=" + settings},
         "",
         R"({"runtimeSettings":)" + settings + R"(,"method":"setRuntimeSettings"})",
         "null"},
    };
    for (const Case& c : cases) {
        // A new server for each case lets the count below mean exactly one request for this call.
        // The handler refers to c, which outlives the server.
        HttpTestServer server([&](const RecordedRequest&) { return CannedResponse{200, c.answer}; });
        std::vector<std::string> words = {"call", "--url", server.baseUrl()};
        words.insert(words.end(), c.words.begin(), c.words.end());
        const ToolRun r = runTool(words);
        EXPECT_EQ(r.status, 0) << c.words[0] << ": " << r.err;
        EXPECT_EQ(r.out, c.printed + "\n") << c.words[0];
        // Stops here if nothing was recorded, because the next lines index the first request.
        ASSERT_EQ(server.requests().size(), 1u) << c.words[0];
        EXPECT_EQ(server.requests()[0].body, c.body);
        EXPECT_EQ(server.requests()[0].header("authorization"), "Basic R1VJOm51bGw=")
            << "no secret: GUI:null";
    }
}

TEST_F(CallCommand, HelpAndErrorsNameEveryOperationWithItsArguments) {
    const ToolRun help = runTool({"call", "--help"});
    // The order matters, as the names are joined in it and compared with the tool's own list. Some
    // argument texts stop inside a parenthesis because only the start of the description is
    // checked.
    const struct {
        const char* name;
        const char* arguments;
    } operations[] = {
        {"getSessionLog", "numEntries (integer), filter (SessionLogFilter object, optional)"},
        {"getRuntimeSettings", "-"},
        {"setRuntimeSettings", "runtimeSettings (RuntimeSettings object)"},
        {"clearAllLogs", "-"},
        {"getHealthData", "start, end (UTC date-time text"},
        {"fetchFile", "path (text"},
    };
    std::string names;
    for (const auto& op : operations) {
        // Rebuilds a help line with its column padding. The column is the 18 letters of
        // getRuntimeSettings plus two spaces, 20 in all, so getSessionLog with 13 letters gets 7
        // spaces. A name longer than 20 would make the unsigned subtraction wrap around.
        const std::string line = "\n  " + std::string(op.name) +
                                 std::string(std::string_view("getRuntimeSettings  ").size() - std::strlen(op.name), ' ') +
                                 op.arguments;
        EXPECT_NE(help.out.find(line), std::string::npos) << op.name << "\n" << help.out;
        // Puts a comma before every name but the first, giving the list expected after "known
        // methods".
        names += (names.empty() ? "" : ", ") + std::string(op.name);
    }
    HttpTestServer server;
    const ToolRun unknown = runTool({"call", "--url", server.baseUrl(), "dropAllTables"});
    EXPECT_NE(unknown.err.find("known methods: " + names), std::string::npos) << unknown.err;
    const ToolRun wrongArgument =
        runTool({"call", "--url", server.baseUrl(), "getHealthData", "--arg", "from=\"2024-01-01\""});
    EXPECT_NE(wrongArgument.err.find("getHealthData has no argument 'from'; its arguments: start, end"),
              std::string::npos)
        << wrongArgument.err;
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(CallCommand, AcceptsABaseUrlWithoutTheTrailingSlash) {
    HttpTestServer server([](const RecordedRequest&) { return CannedResponse{200, "\"x\""}; });
    std::string url = server.baseUrl();
    // The base URL ends with a slash. With it removed, the request path still has to be /insights.
    url.pop_back();
    const ToolRun r = runTool({"call", "--url", url, "fetchFile", "--arg", "path=\"a\""});
    EXPECT_EQ(r.status, 0) << r.err;
    // at throws when no request was recorded, where plain indexing would be undefined.
    EXPECT_EQ(server.requests().at(0).path, "/insights");
}

TEST_F(CallCommand, FailuresPrintTheirTextFormAndExitOne) {
    HttpTestServer server;
    struct Case {
        int status;
        std::string body;
        std::string printed;
    };
    // An empty printed text means that only the presence of an error message is checked. In the
    // 500 case the class name is left out and just the data object is printed. The last case shows
    // that a successful status with an unreadable body still fails.
    const std::vector<Case> cases = {
        {401, "", "QuorvaneClientException: Unauthorized, statusCode = 401\n"},
        {500, R"({"className":"QuorvaneSqlException","data":{"message":"boom","sql":"DELETE"}})",
         "{\"message\":\"boom\",\"sql\":\"DELETE\"}\n"},
        {200, "not json", ""}, // the serializer's format error; its wording is the serializer's
    };
    for (const Case& c : cases) {
        // One server is used for all cases, and only its handler changes. It holds a reference to
        // c, so it is replaced at the start of each pass.
        server.setHandler([&](const RecordedRequest&) { return CannedResponse{c.status, c.body}; });
        const ToolRun r = runTool({"call", "--url", server.baseUrl(), "getRuntimeSettings"});
        EXPECT_EQ(r.status, 1) << c.status;
        EXPECT_EQ(r.out, "");
        if (!c.printed.empty())
            EXPECT_EQ(r.err, c.printed);
        else
            EXPECT_FALSE(r.err.empty());
    }

    // Finds a port where nothing listens: port 0 lets the system choose a free one, and probe
    // closes it again at the end of the block. The number is declared outside so that it survives.
    quint16 port;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    const ToolRun refused =
        runTool({"call", "--url", "http://127.0.0.1:" + std::to_string(port) + "/", "clearAllLogs"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("Connection refused by 127.0.0.1:" + std::to_string(port)), std::string::npos)
        << refused.err;
}

TEST_F(CallCommand, BadUsageIsRejectedBeforeAnythingIsSent) {
    HttpTestServer server;
    const std::string url = server.baseUrl();
    struct Case {
        std::vector<std::string> words;
        std::string message;
    };
    // The cases go from missing or conflicting options to argument values. For numEntries, ten is
    // not JSON at all, while 1.5 is valid JSON but not an integer. For filter, [] is valid JSON
    // but not an object.
    const std::vector<Case> cases = {
        {{"call", "--url", url}, "missing METHOD"},
        {{"call", "getRuntimeSettings"}, "give either --project or --url"},
        {{"call", "--url", url, "--run-mode", "staging", "clearAllLogs"}, "--run-mode goes with --project"},
        {{"call", "--url", url, "getRuntimeSettings", "extra"}, "unexpected argument 'extra'"},
        {{"call", "--url", url, "dropAllTables"}, "unknown method 'dropAllTables'"},
        {{"call", "--url", url, "getSessionLog"}, "getSessionLog needs the argument 'numEntries'"},
        {{"call", "--url", url, "getSessionLog", "--arg", "numEntries"}, "--arg needs NAME=JSON"},
        {{"call", "--url", url, "getSessionLog", "--arg", "numEntries=ten"}, "argument 'numEntries'"},
        {{"call", "--url", url, "getSessionLog", "--arg", "numEntries=1.5"}, "argument 'numEntries'"},
        {{"call", "--url", url, "getSessionLog", "--arg", "numEntries=1", "--arg", "numEntries=2"},
         "argument 'numEntries' given more than once"},
        {{"call", "--url", url, "getSessionLog", "--arg", "numEntries=1", "--arg", "filter=[]"},
         "argument 'filter'"},
        {{"call", "--url", url, "clearAllLogs", "--arg", "x=1"},
         "clearAllLogs has no argument 'x'; it takes none"},
        {{"call", "--url", url, "getHealthData", "--arg", "start=\"yesterday\"", "--arg",
          "end=\"2024-01-01\""},
         "argument 'start'"},
        {{"call", "--url", "ftp://example/", "clearAllLogs"}, "Invalid server URL"},
    };
    for (const Case& c : cases) {
        const ToolRun r = runTool(c.words);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Each usage error also has to point the user to --help.
        EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
    }
    // One check after the loop covers all cases, since they share the server.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(CallCommand, ASecretVariableThatIsNotSetIsAnError) {
    HttpTestServer server;
    // A named but unset variable stops the call; the tool does not go on without a secret. The
    // test relies on this variable being absent from the environment it runs in.
    const ToolRun r = runTool(
        {"call", "--url", server.baseUrl(), "--secret-env", "QUORVANE_TEST_UNSET_VARIABLE", "clearAllLogs"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("QUORVANE_TEST_UNSET_VARIABLE"), std::string::npos) << r.err;
    EXPECT_TRUE(server.requests().empty());
}

} // namespace
} // namespace quorvane::cli
