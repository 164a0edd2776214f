/*
 * Feeds JSON to the decode command and checks what it prints, without starting a process or
 * touching a file. The decode helper wraps the input and two output buffers in an Io, hands them
 * to run and returns status and texts together. Each test walks a table: values that must come
 * back re-encoded, values that must fail with a certain message, and option lists that are wrong
 * in themselves.
 */
#include "cli/cli.h"

#include <gtest/gtest.h>
#include <sstream>

namespace quorvane::cli {
namespace {

// What one run left behind, copied out of the streams so that it outlives them.
struct DecodeRun {
    int status;
    std::string out;
    std::string err;
};

// Puts the command word in front, so that callers pass just the options and the JSON text.
DecodeRun decode(const std::vector<std::string>& options, const std::string& input) {
    std::istringstream in(input);
    std::ostringstream out, err;
    // Streams can't be copied, so Io refers to these locals, and they must live until run has
    // returned.
    Io io{in, out, err};
    std::vector<std::string> words{"decode"};
    words.insert(words.end(), options.begin(), options.end());
    const int status = run(words, io);
    return {status, out.str(), err.str()};
}

TEST(DecodeCommand, ReencodesValuesOfTheGivenType) {
    // Rows show normalization, not mere echoing. The integer 1 becomes 1.0 as a double;
    // 08:08:09+01:00 becomes 07:08:09 UTC; "{2:1.5}/3" expands to three numbers with 1.5 in second
    // place, so its indices count from one; the filter loses its unknown key x and gets a fixed
    // key order. With class name null the data 1 is ignored.
    const struct {
        std::vector<std::string> options;
        std::string input;
        std::string output;
    } cases[] = {
        {{"--type", "int"}, " 5 ", "5\n"},
        {{"--type", "double"}, "1", "1.0\n"},
        {{"--type", "String?"}, "null", "null\n"},
        {{"--type=DateTime"}, R"("2024-03-05T08:08:09+01:00")", "\"2024-03-05T07:08:09.000Z\"\n"},
        {{"--type", "SparseVector"}, R"("{2:1.5}/3")", "[0.0,1.5,0.0]\n"},
        {{"--type", "LogLevel"}, "3", "3\n"},
        {{"--type", "SessionLogFilter"},
         R"({"open":true, "slow":false, "error":false, "x":1})",
         "{\"slow\":false,\"error\":false,\"open\":true}\n"},
        {{"--type", "List<ClusterServerInfo>"}, R"([{"serverId":"0"}])", "[{\"serverId\":\"0\"}]\n"},
        {{"--type", "UserSettingsConfig"},
         R"({"canSeeUserName":true,"canSeeFullName":true,"canEditUserName":false,"canEditFullName":false,"canEditUserImage":true})",
         "{\"canSeeUserName\":true,\"canSeeFullName\":true,\"canEditUserName\":false,\"canEditFullName\":"
         "false,"
         "\"canEditUserImage\":true}\n"},
        {{"--class-name"}, R"({"className":"int","data":5})", "5\n"},
        {{"--class-name"},
         R"({"className":"AccessDeniedException","data":{"message":"no"}})",
         "{\"message\":\"no\"}\n"},
        {{"--class-name"},
         R"({"className":"quorvane_auth.UserImage","data":{"userId":1,"version":2,"url":"u"}})",
         "{\"userId\":1,\"version\":2,\"url\":\"u\"}\n"},
        {{"--class-name", "--protocol", "service"}, R"({"className":"null","data":1})", "null\n"},
    };
    for (const auto& c : cases) {
        const DecodeRun r = decode(c.options, c.input);
        EXPECT_EQ(r.status, 0) << c.input << " " << r.err;
        EXPECT_EQ(r.out, c.output) << c.input;
        // A successful run must leave the error stream empty, too.
        EXPECT_EQ(r.err, "");
    }
}

TEST(DecodeCommand, FailuresPrintTheErrorAndExitWithOne) {
    // Each error is a fragment to be found in the message. The sparse vector has no entries, so
    // its declared length of 2000000000 alone must be refused. LogLevel decodes by default but is
    // unknown under the account protocol.
    const struct {
        std::vector<std::string> options;
        std::string input;
        std::string error;
    } cases[] = {
        {{"--type", "int"}, "", "Invalid JSON"},
        {{"--type", "int"}, "1.5", "expected int, found double"},
        {{"--type", "LogLevel"}, "9", "Value \"9\" cannot be converted to \"LogLevel\""},
        {{"--type", "Frob"}, "1", "No deserialization found for type Frob"},
        {{"--type", "LogSettings"}, "{}", "missing required key \"logLevel\" of LogSettings"},
        {{"--type", "SparseVector"}, R"("{}/2000000000")", "too large"},
        {{"--class-name"},
         R"({"className":"Frob","data":1})",
         "No deserialization found for type named Frob"},
        {{"--class-name"},
         R"({"className":"UserInfo","data":{}})",
         "No deserialization found for type named UserInfo"},
        {{"--class-name"}, "[1]", "expected a class-name wrapper object"},
        {{"--class-name", "--protocol", "account"},
         R"({"className":"LogLevel","data":1})",
         "type named LogLevel"},
    };
    for (const auto& c : cases) {
        const DecodeRun r = decode(c.options, c.input);
        EXPECT_EQ(r.status, 1) << c.input;
        // A failed decode must not leave partial output that a calling script could take for a
        // result.
        EXPECT_EQ(r.out, "") << c.input;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << c.input << " gave " << r.err;
    }
}

TEST(DecodeCommand, UsageErrors) {
    // In turn: no mode chosen, both modes at once, an empty type name, a stray word and an unknown
    // protocol. The input 1 is a valid int, so the options alone cause the failure.
    for (const auto& options : std::vector<std::vector<std::string>>{{},
                                                                     {"--type", "int", "--class-name"},
                                                                     {"--type", ""},
                                                                     {"extra"},
                                                                     {"--type", "int", "--protocol", "x"}}) {
        const DecodeRun r = decode(options, "1");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
    }
}

} // namespace
} // namespace quorvane::cli
