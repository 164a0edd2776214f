#pragma once

// Stack traces in the server runtime's own format, for the simulated failures:
//   #0      InventoryService.reserve (package:demo_server/src/services/inventory_service.dart:15:7)
// Project frames point at real lines of the project's lib/ sources, found by a light scan of its
// Dart files; the other frames come from the framework, the database driver and the core libraries.

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::dev_server {

// One line inside a method body (1-based line and column of its first non-blank character).
struct SourceLine {
    int line = 0;
    int column = 0;
    bool throws = false;
    bool awaits = false;
    std::string text; // the line without its indentation
};

// A method or top-level function of the project's sources.
struct SourceMethod {
    std::string file;      // relative to lib/, with '/' separators: "src/endpoints/chat_endpoint.dart"
    std::string className; // empty for a top-level function
    std::string name;
    int line = 0; // of the declaration
    std::vector<SourceLine> body;

    std::string member() const { return className.empty() ? name : className + "." + name; }
};

// The methods declared in one Dart source text.
std::vector<SourceMethod> scanDartSource(std::string_view text, const std::string& file);

class ProjectSources {
public:
    ProjectSources() = default;
    // Scans every .dart file under <projectDir>/lib (symbolic links are not followed).
    static ProjectSources scan(const std::filesystem::path& projectDir);

    const std::vector<SourceMethod>& methods() const { return m_methods; }
    // The method `name` of class `className`, else of any class; null when there is none.
    const SourceMethod* find(std::string_view className, std::string_view name) const;
    // Methods outside the endpoints, generated code and the entry point (services and helpers).
    std::vector<const SourceMethod*> helpers() const;

    void add(SourceMethod method) { m_methods.push_back(std::move(method)); }

private:
    std::vector<SourceMethod> m_methods;
};

struct Frame {
    std::string member;
    std::string uri;
    int line = 0;   // 0: none
    int column = 0; // 0: none
};

// "#<n>" padded to eight characters, the member, and the URI with line and column in parentheses.
std::string formatStackTrace(const std::vector<Frame>& frames);

// What went wrong, which decides the innermost frames.
enum class FailureCause { Thrown, Database, Timeout };

// A line of the project where a simulated bug passes: the first body line of `className.method`
// whose text holds `marker`.
struct FaultSite {
    std::string className;
    std::string method;
    std::string marker;
};

// How the failing code was entered, which decides the outermost frames.
enum class FaultEntry { Call, StreamMessage, FutureCall };

class StackTraceFactory {
public:
    StackTraceFactory(ProjectSources sources, std::string packageName);

    // A failure inside an endpoint method handled as one call.
    std::string forCall(std::mt19937_64& rng, std::string_view endpoint, std::string_view method,
                        FailureCause cause) const;
    // A failure while handling a message of a streaming session.
    std::string forStreamMessage(std::mt19937_64& rng, std::string_view endpoint, std::string_view method,
                                 FailureCause cause) const;
    // A failure inside a future call.
    std::string forFutureCall(std::mt19937_64& rng, std::string_view futureCall, FailureCause cause) const;

    // A failure passing through `sites`, innermost first; none when a site is not in the sources.
    std::optional<std::string> forSites(std::mt19937_64& rng, const std::vector<FaultSite>& sites, FaultEntry entry,
                                        FailureCause cause) const;

    // "chat" -> "ChatEndpoint".
    static std::string endpointClassName(std::string_view endpoint);

private:
    std::vector<Frame> projectFrames(std::mt19937_64& rng, const SourceMethod* method,
                                     FailureCause cause) const;
    Frame frameFor(const SourceMethod& method, const SourceLine& line) const;
    std::string build(std::mt19937_64& rng, std::vector<Frame> inner, const std::vector<Frame>& outer,
                      FailureCause cause) const;

    ProjectSources m_sources;
    std::string m_packageName;
};

} // namespace quorvane::dev_server
