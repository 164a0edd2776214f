/*
 * Fills an InsightsStore with invented but consistent server activity: calls, streaming sessions,
 * their queries and log entries, and health records. The constructor sorts the project's methods
 * into calls, streams and future calls and fixes the list of faults that failures are drawn from.
 * prepare() backfills a store that lacks history, and each step() then extends it from the last
 * step up to the clock's current time. start() repeats step() on a thread until stop(). Sessions,
 * queries and log entries pass the store's current log settings before they are written, so the
 * settings shape what appears. m_stepMutex serialises prepare() and step(), which share the random
 * generator and open streams, while m_runMutex covers the thread's start and stop flag.
 */
#include "insights_dev_server/traffic_simulator.h"

#include "insights_dev_server/log_policy.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace quorvane::dev_server {

using namespace std::chrono_literals;
using std::chrono::floor;

// A streaming session that is still open. Its buffered.sessionLogEntry is kept up to date in both
// modes, but messages, queries and logs pile up in buffered only when continuous is false;
// otherwise they go to the store message by message.
struct TrafficSimulator::Stream {
    std::string endpoint;
    std::string method;
    TimePoint opened;
    TimePoint closesAt;
    TimePoint nextMessage;
    bool continuous = false;
    std::optional<std::int64_t> sessionId; // when written while open
    std::int64_t nextMessageId = 1;
    // The next order number in the stream, shared by messages and the entries they cause, so that
    // sorting by it restores the sequence.
    std::int64_t order = 0;
    std::int64_t numQueries = 0;
    bool failed = false;
    std::optional<std::int64_t> userId;
    sc::SessionLogInfo buffered; // everything recorded, for a stream written when it closes
};

// The entries of one session (or of one streaming message) before they are written.
struct TrafficSimulator::Call {
    // The next order number to hand out. It also advances for entries the log settings drop, so
    // written entries may have gaps.
    std::int64_t order = 0;
    // Counts the queries run, including those that are not logged, so it can exceed
    // queries.size().
    std::int64_t numQueries = 0;
    std::vector<sc::LogEntry> logs;
    std::vector<sc::QueryLogEntry> queries;
};

namespace {

sc::DateTime toDateTime(TimePoint t) {
    return sc::DateTime::fromMicrosecondsSinceEpoch(toMicros(t), true);
}

TimePoint floorMinute(TimePoint t) {
    return floor<std::chrono::minutes>(t);
}
TimePoint floorHour(TimePoint t) {
    return floor<std::chrono::hours>(t);
}
TimePoint floorDay(TimePoint t) {
    return floor<std::chrono::days>(t);
}

// Fractions of a microsecond are cut off: 1.5 becomes 1,500,000 microseconds.
Micros seconds(double s) {
    return Micros(static_cast<std::int64_t>(s * 1e6));
}

// The list must not be empty, because size() - 1 would wrap around. The result refers into the
// list, which has to outlive it.
template <typename T> const T& pick(std::mt19937_64& rng, const std::vector<T>& items) {
    return items[std::uniform_int_distribution<size_t>(0, items.size() - 1)(rng)];
}

// The clamp is needed because bernoulli_distribution is undefined for a probability outside 0 to
// 1.
bool chance(std::mt19937_64& rng, double p) {
    return std::bernoulli_distribution(std::clamp(p, 0.0, 1.0))(rng);
}

int uniformInt(std::mt19937_64& rng, int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
}

double uniformReal(std::mt19937_64& rng, double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
}

// The search resumes behind the inserted value, so a value that contains the token is not expanded
// again. Each occurrence gets the same value, and the token must not be empty or the loop would
// not end.
std::string replaceAll(std::string text, const std::string& token, const std::string& value) {
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size()))
        text.replace(at, token.size(), value);
    return text;
}

// Classification goes by name alone: "stream" anywhere in the method name, in upper or lower case,
// makes it a streaming method.
bool isStreamingMethod(const std::string& method) {
    std::string lower;
    for (char c : method)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("stream") != std::string::npos;
}

// "orders" -> "order", "inventory" -> "inventory".
std::string tableFor(const std::string& endpoint) {
    std::string table;
    for (char c : endpoint) {
        if (std::isupper(static_cast<unsigned char>(c))) {
            table += '_';
            table += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else {
            table += c;
        }
    }
    // Only a single trailing s is dropped and short names are left alone: "cartItems" becomes
    // "cart_items" and then "cart_item", while "address" and "bus" stay as they are.
    if (table.size() > 3 && table.back() == 's' && table[table.size() - 2] != 's')
        table.pop_back();
    return table;
}

std::string lowerFirst(std::string text) {
    if (!text.empty())
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

// The tokens in braces are filled in by addWork(). A token that occurs twice in one text gets one
// value, so an inserted row has equal createdAt and updatedAt times.
const std::vector<std::string> kSelectQueries = {
    R"(SELECT "{t}"."id", "{t}"."name", "{t}"."createdAt", "{t}"."updatedAt" FROM "{t}" WHERE "{t}"."id" = {n} LIMIT 1)",
    R"(SELECT "{t}"."id", "{t}"."name", "{t}"."createdAt" FROM "{t}" ORDER BY "{t}"."name" LIMIT {limit} OFFSET 0)",
    R"(SELECT COUNT(*) FROM "{t}" WHERE "{t}"."createdAt" > '{ts}')",
    R"(SELECT "quorvane_user_info"."id", "quorvane_user_info"."userName" FROM "quorvane_user_info" WHERE "quorvane_user_info"."id" = {uid} LIMIT 1)",
};
const std::vector<std::string> kWriteQueries = {
    R"(INSERT INTO "{t}" ("name", "createdAt", "updatedAt") VALUES ('{word}', '{ts}', '{ts}') RETURNING *)",
    R"(UPDATE "{t}" SET "name" = '{word}', "updatedAt" = '{ts}' WHERE "id" = {n} RETURNING *)",
    R"(DELETE FROM "{t}" WHERE "id" = {n} RETURNING *)",
};
const std::vector<std::string> kWords = {"blue mug",  "notebook",     "desk lamp", "coffee beans",
                                         "tea towel", "fountain pen", "backpack",  "water bottle"};
const std::vector<std::string> kThrownErrors = {
    "FormatException: Invalid quantity: -1",
    "StateError: Bad state: Order {n} has already shipped",
    "ArgumentError: Invalid argument (name): must not be empty: \"\"",
    "OutOfStockException: item {n} has 0, 2 requested",
    "PaymentException: Payment declined for order {n}",
    "NoSuchMethodError: The getter 'price' was called on null.",
};
const char* kTimeoutError = "TimeoutException after 0:00:05.000000: Future not completed";

struct LogTemplate {
    sc::LogLevel level;
    const char* message;
    const char* error; // nullptr: none
};
// Positions matter here. kDemoFaults refers to entries 8 and 9 by index, and addWork() falls back
// to entries 0 to 7, which must therefore carry no error. Adding or moving an entry means
// adjusting both places.
const std::vector<LogTemplate> kLogTemplates = {
    {sc::LogLevel::debug, "Cache miss for {t}:{n}", nullptr},
    {sc::LogLevel::debug, "Loaded {rows} rows from {t} in {ms} ms", nullptr},
    {sc::LogLevel::debug, "Request headers: accept=application/json, content-length={rows}", nullptr},
    {sc::LogLevel::info, "{method} called by user {uid}", nullptr},
    {sc::LogLevel::info, "Processed {method} in {ms} ms", nullptr},
    {sc::LogLevel::info, "Sent confirmation e-mail for {t} {n}", nullptr},
    {sc::LogLevel::warning, "Slow response from the payment provider ({ms} ms)", nullptr},
    {sc::LogLevel::warning, "Retrying query on {t} (attempt 2 of 3)", nullptr},
    {sc::LogLevel::error, "Failed to send the notification e-mail",
     "SocketException: Connection refused (OS Error: Connection refused, errno = 111), address = "
     "smtp.example.com, port = 587"},
    {sc::LogLevel::fatal, "Lost the connection to the database", "PgException: connection closed"},
};
// Repeated names act as weights: ChatMessage fills three of the six places, so it makes up about
// half of the messages.
const std::vector<std::string> kMessageNames = {"ChatMessage",     "ChatMessage", "ChatMessage",
                                                "TypingIndicator", "ReadReceipt", "ChannelJoined"};

// The bugs of the demo project, at real lines of its sources. Two of them share a message (the
// deadlock) at different places; one (out of stock) is reached from two endpoints.
struct FaultSpec {
    const char* endpoint;
    const char* method;
    FaultEntry entry;
    FailureCause cause;
    const char* error;
    // Listed from the place of the failure outwards: the service method that throws comes first,
    // the endpoint method that called it last.
    std::vector<FaultSite> sites;
    // -1 marks a failure of the call or message itself. Otherwise it is an index into
    // kLogTemplates, and error stays empty because the template supplies the text.
    int logTemplate = -1;
};
const std::vector<FaultSpec> kDemoFaults = {
    {"orders", "cancelOrder", FaultEntry::Call, FailureCause::Thrown, "StateError: Bad state: Order {n} does not exist",
     {{"OrdersEndpoint", "cancelOrder", "does not exist"}}},
    {"orders", "cancelOrder", FaultEntry::Call, FailureCause::Thrown,
     "StateError: Bad state: Order {n} has already shipped", {{"OrdersEndpoint", "cancelOrder", "already shipped"}}},
    {"inventory", "reserveItem", FaultEntry::Call, FailureCause::Thrown, "OutOfStockException: item {n} has 0, 2 requested",
     {{"InventoryService", "reserve", "OutOfStockException"}, {"InventoryEndpoint", "reserveItem", "reserve("}}},
    {"orders", "placeOrder", FaultEntry::Call, FailureCause::Thrown, "OutOfStockException: item {n} has 1, 3 requested",
     {{"InventoryService", "reserve", "OutOfStockException"}, {"OrdersEndpoint", "placeOrder", "_inventory.reserve"}}},
    {"orders", "placeOrder", FaultEntry::Call, FailureCause::Thrown, "PaymentException: Payment declined for order {n}",
     {{"PaymentService", "charge", "PaymentException"}, {"OrdersEndpoint", "placeOrder", "_payments.charge"}}},
    {"orders", "placeOrder", FaultEntry::Call, FailureCause::Database, "ERROR: deadlock detected",
     {{"InventoryService", "reserve", "updateRow"}, {"OrdersEndpoint", "placeOrder", "_inventory.reserve"}}},
    {"inventory", "addItem", FaultEntry::Call, FailureCause::Database, "ERROR: deadlock detected",
     {{"InventoryEndpoint", "addItem", "insertRow"}}},
    {"inventory", "listItems", FaultEntry::Call, FailureCause::Timeout, kTimeoutError,
     {{"InventoryEndpoint", "listItems", "Item.db.find"}}},
    {"greeting", "hello", FaultEntry::Call, FailureCause::Thrown,
     "ArgumentError: Invalid argument (name): must not be empty: \"\"", {{"GreetingEndpoint", "hello", "throw"}}},
    {"chat", "chatStream", FaultEntry::StreamMessage, FailureCause::Thrown,
     "FormatException: Message too long: {n} characters",
     {{"ChatEndpoint", "handleMessage", "Message too long"}, {"ChatEndpoint", "chatStream", "handleMessage"}}},
    {"FutureCall", "cartCleanup", FaultEntry::FutureCall, FailureCause::Timeout, kTimeoutError,
     {{"CartCleanupFutureCall", "invoke", "deleteWhere"}}},
    // Log entries that carry an error: the templates at these positions of kLogTemplates.
    {"orders", "cancelOrder", FaultEntry::Call, FailureCause::Thrown, "", {{"OrdersEndpoint", "cancelOrder", "refund"}}, 8},
    {"inventory", "listItems", FaultEntry::Call, FailureCause::Database, "", {{"InventoryEndpoint", "listItems", "Item.db.find"}}, 9},
};

} // namespace

TrafficSimulator::TrafficSimulator(InsightsStore& store, const Clock& clock,
                                   std::vector<ProtocolEndpoint> endpoints, ProjectSources sources,
                                   std::string packageName, SimulationOptions options)
    : m_store(store), m_clock(clock), m_endpoints(std::move(endpoints)),
      m_traces(sources, std::move(packageName)), m_options(std::move(options)), m_sampler(m_options.procRoot),
      m_rng(m_options.seed != 0 ? m_options.seed : std::random_device{}()) {
    // Members are initialised in the order the class declares them, so m_options must be declared
    // before m_sampler and m_rng, which read it. A seed of 0 asks for a random seed; another value
    // makes the generator repeatable.
    for (const auto& e : m_endpoints) {
        for (const auto& m : e.methods) {
            if (isStreamingMethod(m))
                m_streams.emplace_back(e.name, m);
            else
                m_calls.emplace_back(e.name, m);
        }
    }
    // Future calls are the project's classes named ...FutureCall.
    for (const auto& m : sources.methods()) {
        const std::string suffix = "FutureCall";
        // "CartCleanupFutureCall" yields "cartCleanup". The size check leaves out a class named
        // just FutureCall, whose name would come out empty.
        if (m.name == "invoke" && m.className.size() > suffix.size() && m.className.ends_with(suffix)) {
            const std::string name = lowerFirst(m.className.substr(0, m.className.size() - suffix.size()));
            if (std::find(m_futureCalls.begin(), m_futureCalls.end(), name) == m_futureCalls.end())
                m_futureCalls.push_back(name);
        }
    }
    // Has to come last, since it looks up the methods collected above.
    buildFaults();
}

// Keeps those demo faults whose method exists in this project, and invents faults only if none of
// them fit. m_faults is not changed after this, which the pointers handed out by faultsOf() rely
// on.
void TrafficSimulator::buildFaults() {
    // The traces are made once, from a generator of their own, so a project's bugs stay put
    // whatever the simulation's seed.
    std::mt19937_64 rng(0x51ed5eed);
    // A future call is looked up by name alone; the other two kinds must match both endpoint and
    // method in the list for their entry.
    auto known = [&](const std::string& endpoint, const std::string& method, FaultEntry entry) {
        if (entry == FaultEntry::FutureCall)
            return std::find(m_futureCalls.begin(), m_futureCalls.end(), method) != m_futureCalls.end();
        const auto& list = entry == FaultEntry::StreamMessage ? m_streams : m_calls;
        return std::find(list.begin(), list.end(), std::pair(endpoint, method)) != list.end();
    };
    for (const auto& fault : kDemoFaults) {
        if (!known(fault.endpoint, fault.method, fault.entry))
            continue;
        // A fault whose sites yield no trace is left out, so each stored fault has a stack trace
        // to show.
        if (auto trace = m_traces.forSites(rng, fault.sites, fault.entry, fault.cause))
            m_faults.push_back({fault.endpoint, fault.method, fault.entry, fault.cause, fault.error, std::move(*trace),
                                fault.logTemplate});
    }
    if (!m_faults.empty() || m_calls.empty())
        return;
    // Another project: the first few methods get one bug each, the first two with the same message;
    // every method may write the log entries that carry an error, with one trace each.
    std::string firstInnermost;
    for (std::size_t k = 0; k < std::min<std::size_t>(4, m_calls.size()); ++k) {
        const auto& [endpoint, method] = m_calls[k];
        std::string trace = m_traces.forCall(rng, endpoint, method, FailureCause::Thrown);
        const std::string innermost = trace.substr(0, trace.find('\n'));
        for (int retry = 0; k == 1 && innermost == firstInnermost && retry < 10; ++retry)
            trace = m_traces.forCall(rng, endpoint, method, FailureCause::Thrown);
        if (k == 0)
            firstInnermost = trace.substr(0, trace.find('\n'));
        // The first four methods take messages 0, 0, 2 and 3 of kThrownErrors. The repeated
        // message makes two faults that differ by place and not by text.
        m_faults.push_back({endpoint, method, FaultEntry::Call, FailureCause::Thrown,
                            kThrownErrors[k == 1 ? 0 : k], std::move(trace)});
    }
    for (int t = 0; t < static_cast<int>(kLogTemplates.size()); ++t) {
        if (!kLogTemplates[t].error)
            continue;
        const std::string trace =
            m_traces.forCall(rng, m_calls.front().first, m_calls.front().second, FailureCause::Thrown);
        // One fault per method and error template: five methods and two such templates add ten
        // entries. Their template index keeps generateCall() from choosing them as the reason for
        // a failed call.
        for (const auto& [endpoint, method] : m_calls)
            m_faults.push_back({endpoint, method, FaultEntry::Call, FailureCause::Thrown, "", trace, t});
    }
}

// Selects faults by exact endpoint, method, entry and template index; an empty cause matches any
// cause. The pointers refer into m_faults and are valid as long as that vector is not changed.
std::vector<const TrafficSimulator::Fault*> TrafficSimulator::faultsOf(std::string_view endpoint,
                                                                      std::string_view method, FaultEntry entry,
                                                                      std::optional<FailureCause> cause,
                                                                      int logTemplate) const {
    std::vector<const Fault*> out;
    for (const auto& f : m_faults)
        if (f.endpoint == endpoint && f.method == method && f.entry == entry && f.logTemplate == logTemplate &&
            (!cause || f.cause == *cause))
            out.push_back(&f);
    return out;
}

TrafficSimulator::~TrafficSimulator() {
    // The thread uses the members, so it has to end before they are destroyed; destroying a
    // std::thread that is still joinable would also terminate the program.
    stop();
}

// Draws from a fixed pool of 250 ids with repetition, so the same users turn up in many sessions.
std::int64_t TrafficSimulator::nextUserId() {
    return uniformInt(m_rng, 1, 250);
}

double TrafficSimulator::sessionDuration(bool slow) {
    // The two ranges do not overlap: normal durations are capped at 0.9 seconds and slow ones
    // start at 1.1. Whether a session counts as slow is still decided by the log settings.
    if (slow)
        return uniformReal(m_rng, 1.1, 4.5);
    // Mostly a few milliseconds to a few hundred.
    return std::min(0.9, std::exp(std::normal_distribution<double>(std::log(0.03), 0.9)(m_rng)));
}

// Adds a random mix of queries and log entries to the call, starting at call.order and advancing
// it. What the settings reject is counted and numbered but not stored. With databaseFault set, the
// last query fails with that fault; messageId ties the entries to a stream message and is empty
// for a plain call.
void TrafficSimulator::addWork(Call& call, const sc::LogSettings& settings, TimePoint start,
                               std::optional<std::int64_t> messageId, const std::string& endpoint,
                               const std::string& method, const Fault* databaseFault) {
    const std::string table = tableFor(endpoint);
    // Draws a value for each token whether or not the text contains it, so the amount of
    // randomness used does not depend on the chosen text. Adding or reordering a line changes what
    // a given seed produces.
    auto fill = [&](std::string text) {
        text = replaceAll(std::move(text), "{t}", table);
        text = replaceAll(std::move(text), "{n}", std::to_string(uniformInt(m_rng, 1, 9999)));
        text = replaceAll(std::move(text), "{uid}", std::to_string(nextUserId()));
        text = replaceAll(std::move(text), "{limit}", std::to_string(uniformInt(m_rng, 10, 100)));
        text = replaceAll(std::move(text), "{rows}", std::to_string(uniformInt(m_rng, 0, 200)));
        text = replaceAll(std::move(text), "{ms}", std::to_string(uniformInt(m_rng, 2, 1800)));
        text = replaceAll(std::move(text), "{word}", pick(m_rng, kWords));
        text = replaceAll(std::move(text), "{method}", endpoint + "." + method);
        text = replaceAll(std::move(text), "{ts}",
                          toDateTime(start - std::chrono::hours(uniformInt(m_rng, 1, 72))).toIso8601String());
        return text;
    };

    // The extra query guarantees that a call with a database fault has at least one query to fail.
    const int queries = uniformInt(m_rng, 0, 5) + (databaseFault ? 1 : 0);
    // A query may also fail on its own (and be retried) where the method has a database bug.
    const auto databaseFaults = faultsOf(endpoint, method, FaultEntry::Call, FailureCause::Database);
    const Fault* occasional = databaseFaults.empty() ? nullptr : databaseFaults.front();
    const int logs = uniformInt(m_rng, 0, 3);
    const int steps = queries + logs;
    int queriesLeft = queries;
    int logsLeft = logs;
    TimePoint at = start;
    for (int i = 0; i < steps; ++i) {
        // Once one kind is used up the other takes the remaining steps, so the loop ends with
        // exactly the planned number of each.
        const bool isQuery = queriesLeft > 0 && (logsLeft == 0 || chance(m_rng, 0.6));
        const std::int64_t order = call.order++;
        // Time moves on by 0.2 to 20 milliseconds per step, so the log times rise in the same
        // sequence as the order numbers.
        at += Micros(uniformInt(m_rng, 200, 20000));
        if (isQuery) {
            --queriesLeft;
            ++call.numQueries;
            const bool last = queriesLeft == 0;
            // The fault passed in is reserved for the last query. Other queries have a 3 % chance
            // of the method's own database fault, which is null and therefore harmless for a
            // method without one.
            const Fault* fault = databaseFault && last ? databaseFault : chance(m_rng, 0.03) ? occasional : nullptr;
            const bool failed = fault != nullptr;
            const bool slowish = chance(m_rng, 0.05);
            const double duration =
                slowish ? uniformReal(m_rng, 0.8, 3.2) : uniformReal(m_rng, 0.0003, 0.025);
            const bool slow = isSlowQuery(settings, duration);
            // The query has already been counted and given its order number, so skipping it here
            // affects only what is stored.
            if (!shouldLogQuery(settings, slow, failed))
                continue;
            sc::QueryLogEntry q;
            q.serverId = m_options.serverId;
            q.messageId = messageId;
            const bool write = chance(m_rng, 0.35);
            q.query = fill(write ? pick(m_rng, kWriteQueries) : pick(m_rng, kSelectQueries));
            q.duration = duration;
            // A failed query returns no rows, a write touches at most the one row it names, and a
            // select returns up to 50.
            q.numRows = failed ? 0 : write ? uniformInt(m_rng, 0, 1) : uniformInt(m_rng, 0, 50);
            if (fault) {
                q.error = fill(fault->error);
                q.stackTrace = fault->trace;
            }
            q.slow = slow;
            q.order = order;
            call.queries.push_back(std::move(q));
        } else {
            --logsLeft;
            int index = uniformInt(m_rng, 0, static_cast<int>(kLogTemplates.size()) - 1);
            // A log entry with an error is written only where the project has that bug.
            const auto logFaults = faultsOf(endpoint, method, FaultEntry::Call, std::nullopt, index);
            // After this an entry with an error implies that logFaults is not empty, which the
            // front() call below depends on. The redraw picks among the eight templates without an
            // error.
            if (kLogTemplates[index].error && logFaults.empty())
                index = uniformInt(m_rng, 0, 7);
            const LogTemplate& t = kLogTemplates[static_cast<std::size_t>(index)];
            if (!shouldLogEntry(settings, t.level))
                continue;
            sc::LogEntry l;
            l.messageId = messageId;
            l.serverId = m_options.serverId;
            l.time = toDateTime(at);
            l.logLevel = t.level;
            l.message = fill(t.message);
            if (t.error) {
                l.error = t.error;
                l.stackTrace = logFaults.front()->trace;
            }
            l.order = order;
            call.logs.push_back(std::move(l));
        }
    }
}

// Simulates one finished call or future call that began at start and stores it if the settings
// want it. A failure is chosen first and then decides the endpoint and method, so an error appears
// only in a method that has that fault.
void TrafficSimulator::generateCall(TimePoint start) {
    if (m_calls.empty() && m_futureCalls.empty())
        return;
    // Future calls get a share of 8 %, or all the traffic when the project has no plain calls.
    const bool futureCall = !m_futureCalls.empty() && (m_calls.empty() || chance(m_rng, 0.08));
    std::string endpoint, method;
    if (futureCall) {
        endpoint = "FutureCall";
        method = pick(m_rng, m_futureCalls);
    } else {
        std::tie(endpoint, method) = pick(m_rng, m_calls);
    }
    // A failing call is one of the project's bugs, in the method that has it.
    const Fault* fault = nullptr;
    if (chance(m_rng, 0.07)) {
        std::vector<const Fault*> callFaults;
        for (const auto& f : m_faults)
            if (f.logTemplate < 0 && (f.entry == FaultEntry::Call || f.entry == FaultEntry::FutureCall) &&
                (f.entry == FaultEntry::FutureCall) == futureCall)
                callFaults.push_back(&f);
        if (!callFaults.empty()) {
            fault = pick(m_rng, callFaults);
            endpoint = fault->endpoint;
            method = fault->method;
        }
    }
    const bool failed = fault != nullptr;
    const FailureCause cause = fault ? fault->cause : FailureCause::Thrown;
    // Read anew for each call, so a changed setting applies from the next one. The copy must stay
    // alive as long as s is in use, since s is a reference that may point into it.
    const sc::RuntimeSettings settings = m_store.runtimeSettings();
    const sc::LogSettings& s = effectiveLogSettings(settings, endpoint, method);
    const double duration = sessionDuration(chance(m_rng, 0.06));
    Call call;
    // Only a database fault is passed on, so that the failing query carries the same error and
    // trace as its session.
    addWork(call, s, start, std::nullopt, endpoint, method, cause == FailureCause::Database ? fault : nullptr);
    const bool slow = isSlowSession(s, duration);
    if (!shouldLogSession(s, slow, failed))
        return;

    sc::SessionLogInfo info;
    auto& e = info.sessionLogEntry;
    e.serverId = m_options.serverId;
    e.time = toDateTime(start);
    e.endpoint = endpoint;
    e.method = method;
    e.duration = duration;
    e.numQueries = call.numQueries;
    e.slow = slow;
    if (fault) {
        // A database error gets the exception name in front, giving "DatabaseQueryException:
        // ERROR: deadlock detected"; other errors have {n} replaced by a four-digit number.
        e.error = cause == FailureCause::Database
                      ? "DatabaseQueryException: " + fault->error
                      : replaceAll(fault->error, "{n}", std::to_string(uniformInt(m_rng, 1000, 9999)));
        e.stackTrace = fault->trace;
    }
    if (!futureCall && chance(m_rng, 0.6))
        e.authenticatedUserId = nextUserId();
    e.isOpen = false;
    e.touched = toDateTime(start + seconds(duration));
    info.logs = std::move(call.logs);
    info.queries = std::move(call.queries);
    m_store.addSession(info, futureCall ? std::optional(method) : std::nullopt);
}

// Opens one stream that lasts between 2 and 20 minutes. The record is stored at once only in
// continuous mode; otherwise the store learns of the stream when it closes.
void TrafficSimulator::openStream(TimePoint at) {
    if (m_streams.empty())
        return;
    Stream stream;
    std::tie(stream.endpoint, stream.method) = pick(m_rng, m_streams);
    stream.opened = at;
    stream.closesAt = at + std::chrono::seconds(uniformInt(m_rng, 120, 1200));
    stream.nextMessage =
        at + seconds(uniformReal(m_rng, 1, 60.0 / std::max(0.1, m_options.streamMessagesPerMinute)));
    if (chance(m_rng, 0.7))
        stream.userId = nextUserId();
    const sc::RuntimeSettings settings = m_store.runtimeSettings();
    // Fixed for the life of the stream. Changing the setting later affects streams opened
    // afterwards, so one stream does not mix the two ways of writing.
    stream.continuous =
        effectiveLogSettings(settings, stream.endpoint, stream.method).logStreamingSessionsContinuously;

    auto& e = stream.buffered.sessionLogEntry;
    e.serverId = m_options.serverId;
    e.time = toDateTime(at);
    e.endpoint = stream.endpoint;
    e.method = stream.method;
    e.authenticatedUserId = stream.userId;
    e.numQueries = 0;
    e.slow = false;
    e.isOpen = true;
    e.touched = toDateTime(at);
    if (stream.continuous)
        stream.sessionId = m_store.addSession(stream.buffered);
    m_openStreams.push_back(std::move(stream));
}

// Delivers the messages that are due up to until, possibly several after a long gap between steps.
// Nothing is sent at or after closesAt.
void TrafficSimulator::advanceStream(Stream& stream, TimePoint until) {
    // The lower bound avoids a division by zero: a rate of 0 is treated as 0.1 per minute, which
    // is a message every 600 seconds on average.
    const double meanGap = 60.0 / std::max(0.1, m_options.streamMessagesPerMinute);
    while (stream.nextMessage <= until && stream.nextMessage < stream.closesAt) {
        const TimePoint at = stream.nextMessage;
        // Advanced before anything is written, so an exception from the store cannot make the same
        // message be delivered twice.
        stream.nextMessage = at + seconds(std::exponential_distribution<double>(1.0 / meanGap)(m_rng));

        const sc::RuntimeSettings settings = m_store.runtimeSettings();
        const sc::LogSettings& s = effectiveLogSettings(settings, stream.endpoint, stream.method);
        const auto streamFaults = faultsOf(stream.endpoint, stream.method, FaultEntry::StreamMessage, std::nullopt);
        const bool failed = chance(m_rng, 0.06) && !streamFaults.empty();
        const double duration = sessionDuration(chance(m_rng, 0.05));
        const bool slow = isSlowSession(s, duration);

        Call call;
        // The message takes the current number and its work the ones after it. From 0, a message
        // with three entries uses 0 and then 1 to 3, and the next message gets 4.
        call.order = stream.order + 1;
        const std::int64_t messageId = stream.nextMessageId++;
        addWork(call, s, at, messageId, stream.endpoint, stream.method, nullptr);
        sc::MessageLogEntry m;
        m.serverId = m_options.serverId;
        m.messageId = messageId;
        m.endpoint = stream.endpoint;
        m.messageName = pick(m_rng, kMessageNames);
        m.duration = duration;
        if (failed) {
            const Fault& fault = *pick(m_rng, streamFaults);
            m.error = replaceAll(fault.error, "{n}", std::to_string(uniformInt(m_rng, 2001, 9000)));
            m.stackTrace = fault.trace;
            // Stays set for the rest of the stream, because closeStream() judges the whole session
            // by it.
            stream.failed = true;
        }
        m.slow = slow;
        m.order = stream.order;
        stream.order = call.order;
        stream.numQueries += call.numQueries;

        auto& e = stream.buffered.sessionLogEntry;
        e.numQueries = stream.numQueries;
        e.touched = toDateTime(at + seconds(duration));
        if (stream.continuous) {
            e.id = stream.sessionId;
            // A false result means the record is gone. The new one keeps the stream's start time
            // and running query count but holds only this message's entries; its id is remembered
            // for the following updates.
            if (!stream.sessionId || !m_store.updateSession(e, call.logs, call.queries, {m})) {
                // The logs were cleared meanwhile: the stream starts a new record.
                e.id.reset();
                sc::SessionLogInfo fresh;
                fresh.sessionLogEntry = e;
                fresh.logs = call.logs;
                fresh.queries = call.queries;
                fresh.messages = {m};
                stream.sessionId = m_store.addSession(fresh);
            }
        } else {
            // Kept in memory until the stream closes, when closeStream() decides whether to write
            // it at all.
            auto& b = stream.buffered;
            b.messages.push_back(m);
            b.logs.insert(b.logs.end(), call.logs.begin(), call.logs.end());
            b.queries.insert(b.queries.end(), call.queries.begin(), call.queries.end());
        }
    }
}

// Finishes the record with the planned closing time passed in at, not the time of the step, so the
// duration does not depend on how often steps run.
void TrafficSimulator::closeStream(Stream& stream, TimePoint at) {
    auto& e = stream.buffered.sessionLogEntry;
    e.isOpen = false;
    e.duration = std::chrono::duration<double>(at - stream.opened).count();
    e.touched = toDateTime(at);
    e.numQueries = stream.numQueries;
    // Messages and their entries are already in the store, so only the session's own fields are
    // updated.
    if (stream.continuous) {
        e.id = stream.sessionId;
        if (stream.sessionId)
            m_store.updateSession(e);
        return;
    }
    // The settings at closing time decide about a buffered stream. It is never treated as slow
    // here, so its length alone does not get it logged.
    const sc::RuntimeSettings settings = m_store.runtimeSettings();
    const sc::LogSettings& s = effectiveLogSettings(settings, stream.endpoint, stream.method);
    if (shouldLogSession(s, false, stream.failed))
        m_store.addSession(stream.buffered);
}

namespace {

// One simulated minute of a server's health.
struct HealthMinute {
    double cpu = 0, memory = 0, database = 0;
    std::int64_t active = 0, idle = 0, closing = 0;
};

// The records of one slot, made from its minutes the way the server aggregates: the mean of each
// check's values (healthy only when every minute was), the maximum of each connection count.
struct HealthSlot {
    // These are sums until appendSlotRecords() divides them by minutes, so at least one minute
    // must be added before that.
    double cpu = 0, memory = 0, database = 0;
    bool cpuHealthy = true, memoryHealthy = true, databaseHealthy = true;
    std::int64_t active = 0, idle = 0, closing = 0;
    int minutes = 0;

    void add(const HealthMinute& m) {
        cpu += m.cpu;
        memory += m.memory;
        database += m.database;
        // One bad minute marks the whole slot: a day with a mean CPU of 0.3 is still unhealthy if
        // a single minute reached 0.9.
        cpuHealthy = cpuHealthy && m.cpu < 0.9;
        memoryHealthy = memoryHealthy && m.memory < 0.9;
        databaseHealthy = databaseHealthy && m.database < 0.5;
        active = std::max(active, m.active);
        idle = std::max(idle, m.idle);
        closing = std::max(closing, m.closing);
        ++minutes;
    }
};

// Appends the records of `slot` (`granularity` minutes long, aggregated in `health`) for `serverId`.
void appendSlotRecords(const std::string& serverId, TimePoint slot, std::int64_t granularity, const HealthSlot& health,
                       std::vector<sc::ServerHealthMetric>& metrics,
                       std::vector<sc::ServerHealthConnectionInfo>& connections) {
    // Stores the mean next to a health flag judged minute by minute, so a low value can appear
    // together with isHealthy false.
    auto metric = [&](const char* name, double sum, bool healthy) {
        sc::ServerHealthMetric m;
        m.name = name;
        m.serverId = serverId;
        m.timestamp = toDateTime(slot);
        m.isHealthy = healthy;
        m.value = sum / health.minutes;
        m.granularity = granularity;
        metrics.push_back(std::move(m));
    };
    metric(kCpuCheck, health.cpu, health.cpuHealthy);
    metric(kDatabaseCheck, health.database, health.databaseHealthy);
    metric(kMemoryCheck, health.memory, health.memoryHealthy);
    sc::ServerHealthConnectionInfo c;
    c.serverId = serverId;
    c.timestamp = toDateTime(slot);
    c.active = health.active;
    c.idle = health.idle;
    c.closing = health.closing;
    c.granularity = granularity;
    connections.push_back(c);
}

} // namespace

// Records one measured minute. CPU, memory and database response are real readings, while the
// connection counts are invented around the number of open streams.
void TrafficSimulator::sampleHealth(TimePoint slot) {
    slot = floorMinute(slot);
    const auto cpu = m_sampler.cpuUsage();
    // Without a new CPU reading the previous value is repeated, so the minute still gets a record.
    if (cpu)
        m_lastCpu = *cpu;
    const double memory = m_sampler.memoryUsage().value_or(0.5);
    const double database = m_store.measureResponseTime();

    HealthSlot health;
    health.add({m_lastCpu, memory, database,
                static_cast<std::int64_t>(m_openStreams.size()) + uniformInt(m_rng, 0, 3), uniformInt(m_rng, 1, 6),
                chance(m_rng, 0.2) ? 1 : 0});
    std::vector<sc::ServerHealthMetric> metrics;
    std::vector<sc::ServerHealthConnectionInfo> connections;
    appendSlotRecords(m_options.serverId, slot, 1, health, metrics, connections);
    m_store.addHealth(metrics, connections);
}

// Invents about a year of health records, scaled to what this machine measures now, so that the
// live samples that follow continue at a similar level.
void TrafficSimulator::backfillHealth(TimePoint now) {
    const auto cpuNow = m_sampler.cpuUsage();
    // With a base of at most 0.45 the daily target stays below 0.9, and the wandering level is
    // capped at 0.8. Only a peak can therefore fail the CPU check.
    const double cpuBase = std::clamp(cpuNow.value_or(0.2), 0.08, 0.45);
    const double memoryBase = std::clamp(m_sampler.memoryUsage().value_or(0.45), 0.1, 0.8);
    const double databaseBase = std::max(0.0005, m_store.measureResponseTime());

    // Every minute of the year is simulated in order, so that minutes, hours and days tell one story.
    // CPU wanders around a daily rhythm (from half to one and a half times today's level) and now and
    // then peaks for a few minutes, which fails the check; the database answers in a few times its
    // measured time, and very rarely in ten times that.
    double cpuLevel = cpuBase;
    int peakMinutesLeft = 0;
    double peakLevel = 0;
    std::normal_distribution<double> cpuStep(0.0, 0.012);
    auto simulate = [&](TimePoint minute) {
        const double hourOfDay =
            static_cast<double>(std::chrono::duration_cast<std::chrono::minutes>(minute - floorDay(minute)).count()) /
            60.0;
        // A sine between 0 and 1 that is lowest at 2:00, 0.5 at 8:00 and highest at 14:00. With a
        // CPU base of 0.2 the target runs from 0.1 up to 0.3.
        const double daily = 0.5 + 0.5 * std::sin((hourOfDay - 8.0) / 24.0 * 2.0 * M_PI);
        HealthMinute m;
        const double target = cpuBase * (0.5 + daily);
        // Each minute closes 8 % of the gap to the target, about half of it in eight minutes, plus
        // a little noise.
        cpuLevel = std::clamp(cpuLevel + 0.08 * (target - cpuLevel) + cpuStep(m_rng), 0.02, 0.8);
        // A chance of 0.0004 per minute starts a peak about every 42 hours. The normal level keeps
        // moving underneath, so CPU returns to it afterwards.
        if (peakMinutesLeft == 0 && chance(m_rng, 0.0004)) {
            peakMinutesLeft = uniformInt(m_rng, 2, 8);
            peakLevel = uniformReal(m_rng, 0.85, 0.99);
        }
        if (peakMinutesLeft > 0) {
            --peakMinutesLeft;
            m.cpu = peakLevel;
        } else {
            m.cpu = cpuLevel;
        }
        m.memory = std::clamp(memoryBase + 0.08 * daily + uniformReal(m_rng, -0.02, 0.02), 0.05, 0.95);
        // Ranges from 0.7 to 4.8 times the base, being a daily factor of 1 to 3 times a random 0.7
        // to 1.6.
        m.database = databaseBase * (1.0 + 2.0 * daily) * uniformReal(m_rng, 0.7, 1.6);
        if (chance(m_rng, 0.0002))
            m.database += databaseBase * uniformReal(m_rng, 5.0, 10.0);
        m.active = static_cast<std::int64_t>(std::lround(2 + 10 * daily)) + uniformInt(m_rng, 0, 3);
        m.idle = uniformInt(m_rng, 1, 8);
        m.closing = chance(m_rng, 0.1) ? uniformInt(m_rng, 1, 2) : 0;
        return m;
    };

    std::vector<sc::ServerHealthMetric> metrics;
    std::vector<sc::ServerHealthConnectionInfo> connections;
    // simulate() carries the CPU level and peak from one minute to the next, so slots must be
    // added in time order, each minute once.
    auto add = [&](TimePoint slot, std::int64_t granularity) {
        HealthSlot s;
        for (std::int64_t i = 0; i < granularity; ++i)
            s.add(simulate(slot + std::chrono::minutes(i)));
        appendSlotRecords(m_options.serverId, slot, granularity, s, metrics, connections);
    };
    // Days up to five days ago, hours from there to an hour before the current hour, minutes since.
    // The ranges do not overlap, so every slot has one record of one granularity.
    const TimePoint minutesFrom = floorHour(now) - 1h;
    const TimePoint hoursFrom = floorDay(now) - std::chrono::days(5);
    const TimePoint daysFrom = floorDay(now) - std::chrono::days(366);
    // At 14:37 this gives 361 daily records, then 133 hourly ones up to 13:00 today, then 97
    // single minutes from 13:00 to 14:36. The current minute is left out because it has not ended.
    for (TimePoint t = daysFrom; t < hoursFrom; t += std::chrono::days(1))
        add(t, 1440);
    for (TimePoint t = hoursFrom; t < minutesFrom; t += 1h)
        add(t, 60);
    for (TimePoint t = minutesFrom; t < floorMinute(now); t += 1min)
        add(t, 1);
    m_store.addHealth(metrics, connections);
}

// Fills the last 15 minutes with calls. Twelve calls per minute mean gaps of 5 seconds on average
// and about 180 calls; a rate of 0 or less adds none.
void TrafficSimulator::backfillSessions(TimePoint now) {
    const double perMinute = std::max(0.0, m_options.callsPerMinute);
    if (perMinute <= 0)
        return;
    const double meanGap = 60.0 / perMinute;
    TimePoint t = now - 15min;
    while (true) {
        t += seconds(std::exponential_distribution<double>(1.0 / meanGap)(m_rng));
        if (t > now)
            break;
        generateCall(t);
    }
}

// Meant to run before the first step(): it sets m_lastStep, so the first step continues where the
// backfill ended.
void TrafficSimulator::prepare() {
    std::lock_guard lock(m_stepMutex);
    const TimePoint now = m_clock.now();
    // Sessions still marked open have no stream in this object that could close them, so they are
    // ended before new ones are made.
    m_store.closeOpenSessions(toDateTime(now));
    if (!m_store.hasHealthData()) {
        backfillHealth(now);
        // The backfill already covers the last finished minute, and recording that here keeps
        // step() from sampling it again.
        m_lastHealthSlot = floorMinute(now) - 1min;
    }
    if (m_store.sessionCount() == 0)
        backfillSessions(now);
    m_lastStep = now;
}

void TrafficSimulator::step() {
    std::lock_guard lock(m_stepMutex);
    const TimePoint now = m_clock.now();
    // Without an earlier step the interval is empty, so the first step makes no calls.
    const TimePoint from = m_lastStep.value_or(now);
    if (now < from) {
        m_lastStep = now; // the clock went back: start again from here
        return;
    }
    // Calls arrive as a Poisson process; after a long pause only the last few minutes are made up.
    const TimePoint start = std::max(from, now - 5min);
    const double perMinute = std::max(0.0, m_options.callsPerMinute);
    if (perMinute > 0) {
        const double meanGap = 60.0 / perMinute;
        TimePoint t = start;
        while (true) {
            // Dropping the gap that runs past now and drawing a fresh one in the next step is
            // harmless, because exponential gaps have no memory; the rate does not depend on the
            // step interval.
            t += seconds(std::exponential_distribution<double>(1.0 / meanGap)(m_rng));
            if (t > now)
                break;
            generateCall(t);
        }
    }
    // Streams: deliver their messages, close those whose time is up, keep the wanted number open.
    for (auto& stream : m_openStreams)
        advanceStream(stream, now);
    for (auto it = m_openStreams.begin(); it != m_openStreams.end();) {
        if (it->closesAt <= now) {
            closeStream(*it, it->closesAt);
            it = m_openStreams.erase(it);
        } else {
            ++it;
        }
    }
    // Ends because openStream() adds a stream whenever there is a streaming method; without that
    // second condition the loop would run forever in a project that has none.
    while (static_cast<int>(m_openStreams.size()) < m_options.openStreams && !m_streams.empty())
        openStream(now);

    // One health sample for each minute that has ended since the last one.
    const TimePoint slot = floorMinute(now) - 1min;
    if (!m_lastHealthSlot || slot > *m_lastHealthSlot) {
        sampleHealth(slot);
        m_lastHealthSlot = slot;
    }
    m_lastStep = now;
}

// Does nothing while a thread exists. The first step runs at once, and interval is the pause
// between the end of one step and the start of the next.
void TrafficSimulator::start(std::chrono::milliseconds interval) {
    std::lock_guard lock(m_runMutex);
    if (m_thread.joinable())
        return;
    // Cleared so that the simulator can be started again after stop().
    m_stopping = false;
    m_thread = std::thread([this, interval] {
        std::unique_lock lock(m_runMutex);
        while (!m_stopping) {
            // The mutex is released during the step, so stop() can set its flag without waiting
            // for a long step to finish.
            lock.unlock();
            try {
                step();
            } catch (const std::exception&) {
                // A failed step (a busy or full disk) is retried at the next one.
            }
            lock.lock();
            // The flag is checked under the mutex before and after waiting, so a stop during the
            // step is noticed without waiting out the interval.
            m_wake.wait_for(lock, interval, [this] { return m_stopping; });
        }
    });
}

void TrafficSimulator::stop() {
    {
        // The lock ends with this block, before the join: the thread needs the same mutex to see
        // the flag, so holding it while joining would deadlock.
        std::lock_guard lock(m_runMutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    // Without a running thread there is nothing to join, so stop() may also be called before
    // start() or a second time.
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace quorvane::dev_server
