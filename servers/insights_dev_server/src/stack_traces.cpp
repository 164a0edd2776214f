/*
 * Builds Dart-style stack traces whose project frames point at real lines of the project's own
 * source. ProjectSources::scan() reads the .dart files under lib and scanDartSource() splits them
 * into methods and body lines, using indentation and not a full parser. StackTraceFactory then
 * looks up the failing method, chooses a line that suits the cause, and places fixed library
 * frames around it. Frames run from innermost to outermost throughout. Random choices come from
 * the caller's generator, so the order of draws affects the result.
 */
#include "insights_dev_server/stack_traces.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

namespace quorvane::dev_server {

namespace fs = std::filesystem;

namespace {

bool isIdentifierChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

std::string_view trimRight(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// "abstract class Foo<T> extends Bar {" -> "Foo".
std::string classDeclaration(std::string_view trimmed) {
    // The modifiers are stripped in list order, so "abstract interface class Foo" is reduced to
    // "class Foo". A line without "class " after that gives an empty string, which the scanner
    // takes as no class.
    for (std::string_view modifier : {"abstract ", "final ", "base ", "sealed ", "interface "}) {
        while (trimmed.substr(0, modifier.size()) == modifier)
            trimmed.remove_prefix(modifier.size());
    }
    if (trimmed.substr(0, 6) != "class ")
        return {};
    trimmed.remove_prefix(6);
    size_t end = 0;
    while (end < trimmed.size() && isIdentifierChar(trimmed[end]))
        ++end;
    return std::string(trimmed.substr(0, end));
}

// paren is an offset into the whole line, indentation included, so that it can be compared with
// other positions in that line.
struct Declaration {
    std::string type;
    std::string name;
    size_t paren = 0;
};

// "  Future<List<Item>> listItems(Session session) async {" -> type and name. A return type is
// required, so calls ("foo(") and constructors ("Foo(this.x)") are not declarations.
std::optional<Declaration> methodDeclaration(const std::string& line, size_t firstChar) {
    const size_t paren = line.find('(', firstChar);
    if (paren == std::string::npos)
        return std::nullopt;
    // For "  Future<void> save(Session s) {" firstChar is 2 and paren is 19, so head is
    // "Future<void> save". Walking back from its end puts nameStart at 13, which leaves "save" as
    // the name.
    std::string_view head = trimRight(std::string_view(line).substr(firstChar, paren - firstChar));
    size_t nameStart = head.size();
    while (nameStart > 0 && isIdentifierChar(head[nameStart - 1]))
        --nameStart;
    if (nameStart == head.size() || std::isdigit(static_cast<unsigned char>(head[nameStart])))
        return std::nullopt;
    Declaration d;
    d.name = std::string(head.substr(nameStart));
    d.paren = paren;
    std::string_view type = trimRight(head.substr(0, nameStart));
    // Trimming must have removed something. In "list.add(" the part before the name is "list.", 5
    // characters long with nameStart also 5, so it is a call. A bare "foo(" gives 0 and 0 and is
    // refused in the same way.
    if (type.size() == nameStart) // no white space between type and name
        return std::nullopt;
    for (std::string_view modifier : {"static ", "external "})
        if (type.substr(0, modifier.size()) == modifier)
            type.remove_prefix(modifier.size());
    if (type.empty())
        return std::nullopt;
    // Only characters that occur in simple, generic, nullable or record-free list types may
    // remain. The "=" in "x = load(" fails here, which keeps assignments out.
    for (char c : type)
        if (!isIdentifierChar(c) && std::string_view("<>?,[] ").find(c) == std::string_view::npos)
            return std::nullopt;
    d.type = std::string(type);
    return d;
}

// Holds words that can stand where methodDeclaration() expects a type or a name, and so would make
// a statement look like a declaration.
bool isKeyword(std::string_view word) {
    static const char* keywords[] = {"return", "throw", "await",  "yield", "new",   "const", "final",
                                     "var",    "else",  "case",   "if",    "for",   "while", "switch",
                                     "catch",  "late",  "assert", "print", "super", "this"};
    return std::any_of(std::begin(keywords), std::end(keywords), [&](const char* k) { return word == k; });
}

std::string firstWord(const std::string& text) {
    size_t end = 0;
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_'))
        ++end;
    return text.substr(0, end);
}

// Judges a single line: a body opens on it, or the parameter list runs on to the next line. A
// statement such as "Foo bar(1);" has neither and is turned down.
bool looksLikeDeclarationEnd(const std::string& line) {
    if (line.find("=>") != std::string::npos || line.find('{') != std::string::npos)
        return true;
    const auto last = line.find_last_not_of(" \t\r");
    return last != std::string::npos && (line[last] == '(' || line[last] == ',');
}

} // namespace

// Makes one pass over the lines with two pieces of state: the class being read and the indentation
// of the method being read. It relies on conventionally indented source, since braces are not
// counted.
std::vector<SourceMethod> scanDartSource(std::string_view text, const std::string& file) {
    std::vector<SourceMethod> methods;
    std::string currentClass;
    // At -1 no class is open, and no line can have an indentation that small, so the closing test
    // below cannot match.
    int classIndent = -1;
    int methodIndent = -1; // indentation of the declaration whose body is being read; -1: none
    int lineNo = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The last line may lack a newline; end then becomes the text size and start moves past
        // it, which ends the loop.
        if (end == std::string_view::npos)
            end = text.size();
        const std::string line(text.substr(start, end - start));
        start = end + 1;
        ++lineNo;

        const auto firstChar = line.find_first_not_of(" \t\r");
        // Blank lines, comments and annotations are skipped before the indentation tests, so a
        // comment at column 0 inside a body does not end that body. lineNo has already advanced,
        // so later line numbers stay right.
        if (firstChar == std::string::npos || line.compare(firstChar, 2, "//") == 0 ||
            line.compare(firstChar, 1, "*") == 0 || line.compare(firstChar, 2, "/*") == 0 ||
            line.compare(firstChar, 1, "@") == 0)
            continue;
        const int indent = static_cast<int>(firstChar);
        // A line at or left of the declaration's indentation ends the body. This has to come
        // before the declaration test below, which is skipped while a body is open; otherwise the
        // next method would be missed.
        if (indent <= methodIndent)
            methodIndent = -1;
        if (indent <= classIndent && line[firstChar] == '}') {
            currentClass.clear();
            classIndent = -1;
            continue;
        }

        if (std::string name = classDeclaration(std::string_view(line).substr(firstChar)); !name.empty()) {
            currentClass = name;
            classIndent = indent;
            methodIndent = -1;
            continue;
        }
        // While a body is open, nested functions are not looked for, so a local function counts as
        // ordinary body lines of its method.
        const auto decl = methodIndent < 0 ? methodDeclaration(line, firstChar) : std::nullopt;
        if (decl) {
            const size_t assignment = line.find('=');
            // The keyword tests drop statements shaped like declarations: "return load(" parses as
            // type "return" and name "load", "else if (" as type "else" and name "if". An "="
            // after the parenthesis is allowed, since it may belong to "=>" or a default value.
            const bool declaration = !isKeyword(firstWord(decl->type)) && !isKeyword(decl->name) &&
                                     looksLikeDeclarationEnd(line) &&
                                     (assignment == std::string::npos || assignment > decl->paren);
            // Top-level functions sit at column 0; members one level inside their class.
            const bool member = !currentClass.empty() && indent > classIndent;
            if (declaration && (member || indent == 0)) {
                SourceMethod method;
                method.file = file;
                method.className = member ? currentClass : std::string();
                method.name = decl->name;
                method.line = lineNo;
                methods.push_back(std::move(method));
                // Opens the body for the lines that follow. The declaration line itself is not
                // part of it, so a one-line "=>" method keeps an empty body.
                methodIndent = indent;
                continue;
            }
        }
        if (methodIndent >= 0 && indent > methodIndent) {
            // Lines made up of closing punctuation, such as "});", hold no statement that a frame
            // could point at.
            const bool closingOnly = line.find_first_not_of(" \t\r});,") == std::string::npos;
            if (!closingOnly) {
                SourceLine body;
                body.line = lineNo;
                // Columns count from 1 in a trace, so a statement indented by 4 spaces is at
                // column 5.
                body.column = indent + 1;
                body.throws = line.find("throw ") != std::string::npos;
                body.awaits = line.find("await ") != std::string::npos;
                body.text = std::string(trimRight(std::string_view(line).substr(firstChar)));
                // methods has an element here, because methodIndent is set only right after a
                // method was added.
                methods.back().body.push_back(body);
            }
        }
    }
    return methods;
}

ProjectSources ProjectSources::scan(const fs::path& projectDir) {
    ProjectSources sources;
    const fs::path lib = projectDir / "lib";
    std::error_code ec;
    // A project without a lib directory gives an empty result, not an error; traces then have
    // library frames only.
    if (!fs::is_directory(lib, ec))
        return sources;
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(lib, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // is_regular_file() follows symbolic links, so links need the separate test to be left
        // out.
        if (it->is_regular_file(ec) && !it->is_symlink(ec) && it->path().extension() == ".dart")
            files.push_back(it->path());
    }
    // Directory iteration has no specified order. Sorting adds the methods in the same order on
    // each run, which matters to first-match lookups and to random picks from a seeded generator.
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
        // A file that cannot be opened reads as empty text and adds no methods. Binary mode leaves
        // any "\r" in place, and the scanner trims it.
        std::ifstream in(path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The path is relative to lib and uses forward slashes, as both package URIs and the
        // "src/generated/" test in helpers() require.
        const std::string relative = fs::relative(path, lib, ec).generic_string();
        if (ec)
            continue;
        for (auto& method : scanDartSource(text, relative))
            sources.add(std::move(method));
    }
    return sources;
}

// Prefers the exact class and otherwise returns the first method of that name in another class, or
// null if the name is unknown. A caller that needs the exact class must compare className itself.
// The pointer refers into m_methods.
const SourceMethod* ProjectSources::find(std::string_view className, std::string_view name) const {
    const SourceMethod* anyClass = nullptr;
    for (const auto& m : m_methods) {
        if (m.name != name)
            continue;
        if (m.className == className)
            return &m;
        if (!anyClass)
            anyClass = &m;
    }
    return anyClass;
}

std::vector<const SourceMethod*> ProjectSources::helpers() const {
    std::vector<const SourceMethod*> out;
    for (const auto& m : m_methods) {
        // The size test demands a prefix: "ItemEndpoint" is an endpoint class, while a class
        // called just "Endpoint" is not.
        const bool endpoint = m.className.size() > 8 && m.className.ends_with("Endpoint");
        // Top-level functions, generated code, methods without body lines and toString are left
        // out, so each helper has at least one line to point at.
        if (!endpoint && !m.className.empty() && m.file.rfind("src/generated/", 0) != 0 && !m.body.empty() &&
            m.name != "toString")
            out.push_back(&m);
    }
    return out;
}

std::string formatStackTrace(const std::vector<Frame>& frames) {
    std::string out;
    for (size_t i = 0; i < frames.size(); ++i) {
        std::string number = "#" + std::to_string(i);
        // Pads the number to 8 characters, so "#0" and "#10" start their member names in the same
        // column. The size plus one keeps at least one space after a longer number.
        number.resize(std::max<size_t>(number.size() + 1, 8), ' ');
        out += number + frames[i].member + " (" + frames[i].uri;
        // A line of 0 means the position is unknown and drops the column too; otherwise the result
        // ends like "(package:app/a.dart:12:5)".
        if (frames[i].line > 0) {
            out += ":" + std::to_string(frames[i].line);
            if (frames[i].column > 0)
                out += ":" + std::to_string(frames[i].column);
        }
        out += ")\n";
    }
    return out;
}

namespace {

// The order matters, because build() takes a prefix of this list: the first entry is the innermost
// frame. It must keep at least 3 entries, the smallest depth drawn there.
const std::vector<Frame> kDatabaseFrames = {
    {"PgConnectionImplementation._sendAndWaitForQuery", "package:postgres/src/v3/connection.dart", 597, 7},
    {"PgConnectionImplementation.execute", "package:postgres/src/v3/connection.dart", 362, 12},
    {"PoolImplementation.withConnection", "package:postgres/src/pool/pool_impl.dart", 122, 22},
    {"DatabaseConnection.query", "package:quorvane/src/database/adapters/postgres/database_connection.dart",
     512, 20},
    {"DatabaseConnection.find", "package:quorvane/src/database/adapters/postgres/database_connection.dart",
     96, 18},
    {"Database.find", "package:quorvane/src/database/database.dart", 64, 12},
};

const std::vector<Frame> kRetryFrames = {
    {"RetryOptions.retry", "package:retry/retry.dart", 131, 16},
};

const std::vector<Frame> kTimeoutFrames = {
    {"Future.timeout.<anonymous closure>", "dart:async/future_impl.dart", 955, 32},
    {"_rootRun", "dart:async/zone.dart", 1399, 47},
    {"_CustomZone.run", "dart:async/zone.dart", 1301, 19},
    {"Timer._createTimer.<anonymous closure>", "dart:async-patch/timer_patch.dart", 18, 15},
};

// This list and the two after it are the outer ends of a trace, one for each way into the server,
// and are appended whole.
const std::vector<Frame> kCallFrames = {
    {"EndpointDispatch.handleCall", "package:quorvane/src/server/endpoint_dispatch.dart", 186, 22},
    {"Server._handleRequest", "package:quorvane/src/server/server.dart", 412, 19},
    {"Server._runServer.<anonymous closure>", "package:quorvane/src/server/server.dart", 301, 15},
    {"_rootRunUnary", "dart:async/zone.dart", 1407, 47},
    {"_CustomZone.runUnary", "dart:async/zone.dart", 1308, 19},
};

const std::vector<Frame> kStreamFrames = {
    {"MethodStreamManager._handleMessage",
     "package:quorvane/src/server/websocket_request_handlers/method_stream_manager.dart", 274, 11},
    {"MethodWebsocketRequestHandler.handleWebsocket.<anonymous closure>",
     "package:quorvane/src/server/websocket_request_handlers/method_websocket_request_handler.dart", 88, 25},
    {"Executor.scheduleTask.<anonymous closure>", "package:executor/src/executor_impl.dart", 79, 23},
    {"_rootRunUnary", "dart:async/zone.dart", 1407, 47},
    {"_BufferingStreamSubscription._sendData", "dart:async/stream_impl.dart", 339, 11},
};

const std::vector<Frame> kFutureCallFrames = {
    {"FutureCallManager._runFutureCall",
     "package:quorvane/src/server/future_call_manager/future_call_manager.dart", 203, 24},
    {"FutureCallManager._scanAndRun",
     "package:quorvane/src/server/future_call_manager/future_call_manager.dart", 156, 9},
    {"Timer._createTimer.<anonymous closure>", "dart:async-patch/timer_patch.dart", 18, 15},
    {"_rootRun", "dart:async/zone.dart", 1391, 13},
};

// Turns "user_profile" into "UserProfile". Capitals already present stay, so "userProfile" gives
// the same result.
std::string capitalize(std::string_view text) {
    std::string out;
    bool upper = true;
    for (char c : text) {
        if (c == '_') {
            upper = true;
            continue;
        }
        out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    return out;
}

// items must not be empty, since size() - 1 would wrap around to a huge upper bound. The result
// refers into items and lives only as long as they do.
template <typename T> const T& pick(std::mt19937_64& rng, const std::vector<T>& items) {
    return items[std::uniform_int_distribution<size_t>(0, items.size() - 1)(rng)];
}

} // namespace

StackTraceFactory::StackTraceFactory(ProjectSources sources, std::string packageName)
    : m_sources(std::move(sources)), m_packageName(std::move(packageName)) {}

std::string StackTraceFactory::endpointClassName(std::string_view endpoint) {
    return capitalize(endpoint) + "Endpoint";
}

Frame StackTraceFactory::frameFor(const SourceMethod& method, const SourceLine& line) const {
    return {method.member(), "package:" + m_packageName + "/" + method.file, line.line, line.column};
}

// Returns at most two frames: a helper as the inner one and the given method as its caller. With a
// null method and no helper chosen the list is empty.
std::vector<Frame> StackTraceFactory::projectFrames(std::mt19937_64& rng, const SourceMethod* method,
                                                    FailureCause cause) const {
    std::vector<Frame> frames;
    // Prefers throwing lines for a Thrown failure and awaiting lines for other causes, then falls
    // back to the whole body, then to the declaration line. The lambda returns a copy, because
    // pick() refers into the local vector.
    auto chooseLine = [&](const SourceMethod& m) {
        std::vector<SourceLine> preferred;
        for (const auto& l : m.body)
            if ((cause == FailureCause::Thrown && l.throws) || (cause != FailureCause::Thrown && l.awaits))
                preferred.push_back(l);
        if (preferred.empty())
            preferred = m.body;
        if (preferred.empty())
            preferred.push_back({m.line, 3, false, false, {}});
        return pick(rng, preferred);
    };
    // Sometimes the failure starts in a service or helper of the project, called from the method.
    const auto helpers = m_sources.helpers();
    if (!helpers.empty() && std::bernoulli_distribution(0.5)(rng)) {
        const SourceMethod* helper = pick(rng, helpers);
        // The draw may hit the failing method itself; adding it would show the method as called
        // from itself.
        if (helper != method)
            frames.push_back(frameFor(*helper, chooseLine(*helper)));
    }
    if (method)
        frames.push_back(frameFor(*method, chooseLine(*method)));
    return frames;
}

std::string StackTraceFactory::build(std::mt19937_64& rng, std::vector<Frame> project,
                                     const std::vector<Frame>& outer, FailureCause cause) const {
    std::vector<Frame> frames;
    if (cause == FailureCause::Database) {
        // A depth of 3 stops at PoolImplementation.withConnection, and the full size goes out to
        // Database.find, so database traces vary in length.
        const size_t depth = std::uniform_int_distribution<size_t>(3, kDatabaseFrames.size())(rng);
        frames.insert(frames.end(), kDatabaseFrames.begin(), kDatabaseFrames.begin() + depth);
        if (std::bernoulli_distribution(0.3)(rng))
            frames.insert(frames.end(), kRetryFrames.begin(), kRetryFrames.end());
    } else if (cause == FailureCause::Timeout) {
        frames.insert(frames.end(), kTimeoutFrames.begin(), kTimeoutFrames.end());
    }
    // Project frames go between the library code they called and the server code that called them.
    // A Thrown failure has nothing above them, so the trace starts in the project.
    frames.insert(frames.end(), project.begin(), project.end());
    frames.insert(frames.end(), outer.begin(), outer.end());
    return formatStackTrace(frames);
}

std::string StackTraceFactory::forCall(std::mt19937_64& rng, std::string_view endpoint,
                                       std::string_view method, FailureCause cause) const {
    // m may be null or belong to another class, as find() allows; projectFrames() accepts both.
    const SourceMethod* m = m_sources.find(endpointClassName(endpoint), method);
    return build(rng, projectFrames(rng, m, cause), kCallFrames, cause);
}

// Builds a trace through exactly the given sites, listed innermost first. If one of them cannot be
// found the result is nullopt, and the generator has not been advanced, because the first draw
// happens in build().
std::optional<std::string> StackTraceFactory::forSites(std::mt19937_64& rng, const std::vector<FaultSite>& sites,
                                                     FaultEntry entry, FailureCause cause) const {
    std::vector<Frame> project;
    for (const auto& site : sites) {
        const SourceMethod* m = m_sources.find(site.className, site.method);
        // Rejects the match from another class that find() may return, since a site names its
        // class on purpose.
        if (!m || m->className != site.className)
            return std::nullopt;
        // The first body line that contains the marker gives the position, so the trace follows
        // the code when lines move.
        const auto line = std::find_if(m->body.begin(), m->body.end(), [&](const SourceLine& l) {
            return l.text.find(site.marker) != std::string::npos;
        });
        if (line == m->body.end())
            return std::nullopt;
        project.push_back(frameFor(*m, *line));
    }
    const std::vector<Frame>& outer = entry == FaultEntry::Call            ? kCallFrames
                                      : entry == FaultEntry::StreamMessage ? kStreamFrames
                                                                           : kFutureCallFrames;
    return build(rng, std::move(project), outer, cause);
}

std::string StackTraceFactory::forStreamMessage(std::mt19937_64& rng, std::string_view endpoint,
                                                std::string_view method, FailureCause cause) const {
    const std::string className = endpointClassName(endpoint);
    // A message is handled in handleMessage where the lookup finds one; otherwise the frame points
    // into the streaming method itself.
    const SourceMethod* m = m_sources.find(className, "handleMessage");
    if (!m)
        m = m_sources.find(className, method);
    return build(rng, projectFrames(rng, m, cause), kStreamFrames, cause);
}

std::string StackTraceFactory::forFutureCall(std::mt19937_64& rng, std::string_view futureCall,
                                             FailureCause cause) const {
    // For "send_reminder" this looks up invoke in SendReminderFutureCall.
    const SourceMethod* m = m_sources.find(capitalize(futureCall) + "FutureCall", "invoke");
    return build(rng, projectFrames(rng, m, cause), kFutureCallFrames, cause);
}

} // namespace quorvane::dev_server
