#pragma once

// Creates a complete demo server project: pubspec.yaml, the generator and run-mode configurations
// with an insights server on a free loopback port, passwords with freshly generated secrets, the
// protocol file and the Dart sources that the simulated stack traces point into.

#include <filesystem>
#include <stdexcept>
#include <string>

namespace quorvane::dev_server {

class DemoProjectError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct DemoProject {
    std::filesystem::path directory; // <parent>/demo_server
    int developmentInsightsPort = 0;
    int stagingInsightsPort = 0;
};

inline constexpr const char* kDemoProjectName = "demo_server";

// Creates `parent`/demo_server (and `parent` when missing). Refuses to touch an existing
// demo_server directory, so nothing of an earlier project is overwritten. The passwords file is
// readable by its owner only.
DemoProject createDemoProject(const std::filesystem::path& parent);

// A TCP port on the loopback interface that nothing listens on right now; `avoid` is never chosen.
int findFreeLoopbackPort(int avoid = 0);

// A random secret of 32 bytes from the system's secure generator, as URL-safe Base64 text.
std::string generateSecret();

} // namespace quorvane::dev_server
