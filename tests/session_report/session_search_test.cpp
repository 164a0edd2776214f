#include "session_report/session_search.h"

#include <gtest/gtest.h>

namespace quorvane::session_report {
namespace {

using namespace service_client;

SessionLogInfo session() {
    SessionLogInfo info;
    info.sessionLogEntry.endpoint = "orderEndpoint";
    info.sessionLogEntry.method = "placeOrder";
    info.sessionLogEntry.error = "StateError: Cart is empty";
    info.sessionLogEntry.stackTrace = "#0 Cart.check (package:shop/src/cart.dart:10)";
    MessageLogEntry m;
    m.messageName = "chatMessage";
    m.error = "Socket closed";
    m.stackTrace = "#0 Relay.send (package:shop/src/relay.dart:4)";
    info.messages = {m};
    LogEntry l;
    l.message = "Größe überschritten";
    l.error = "LimitError";
    l.stackTrace = "#0 Limits.apply (package:shop/src/limits.dart:8)";
    info.logs = {l};
    QueryLogEntry q;
    q.query = "SELECT * FROM inventory WHERE sku = $1";
    q.error = "deadlock detected";
    q.stackTrace = "#0 Stock.take (package:shop/src/stock.dart:21)";
    info.queries = {q};
    return info;
}

struct SearchCase {
    const char* needle;
    bool matches;
};

const SearchCase kCases[] = {
    {"ORDERENDPOINT", true},     // endpoint, any case
    {"placeorder", true},        // method
    {"cart is EMPTY", true},     // session error
    {"cart.dart", true},         // session stack trace
    {"chatmessage", true},       // message name
    {"socket closed", true},     // message error
    {"relay.dart", true},        // message stack trace
    {"GRÖSSE", false},           // simple folding does not turn ß into ss
    {"GRÖßE ÜBER", true},        // log message, case folded outside ASCII
    {"limiterror", true},        // log error
    {"limits.dart", true},       // log stack trace
    {"from INVENTORY", true},    // query text
    {"DEADLOCK", true},          // query error
    {"stock.dart", true},        // query stack trace
    {"", true},                  // an empty search matches everything
    {"refund", false},           // nowhere
    {"orderEndpoint.placeOrder", false}, // fields are searched one by one, not joined
};

TEST(SessionSearch, MatchesEveryFieldIgnoringCase) {
    const SessionLogInfo info = session();
    const SessionSearchText prepared(info);
    for (const auto& c : kCases) {
        EXPECT_EQ(sessionMatches(info, c.needle), c.matches) << c.needle;
        EXPECT_EQ(prepared.contains(foldForSearch(c.needle)), c.matches) << c.needle;
    }
}

TEST(SessionSearch, AbsentFieldsAndOtherRecordFieldsAreNotSearched) {
    SessionLogInfo info;
    info.sessionLogEntry.serverId = "orders-server";
    info.sessionLogEntry.module = "orders";
    EXPECT_FALSE(sessionMatches(info, "orders"));
    EXPECT_TRUE(sessionMatches(info, ""));
}

TEST(SessionSearch, TextMatchesFoldsBothSides) {
    EXPECT_TRUE(textMatches("Ärger im Lager", "ärger"));
    EXPECT_TRUE(textMatches("ärger", "ÄRGER"));
    EXPECT_TRUE(textMatches("anything", ""));
    EXPECT_FALSE(textMatches("", "a"));
    // Invalid UTF-8 is searched, not rejected.
    EXPECT_TRUE(textMatches(std::string("bad \xff byte"), "BYTE"));
}

} // namespace
} // namespace quorvane::session_report
