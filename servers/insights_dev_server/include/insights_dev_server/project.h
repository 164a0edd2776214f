#pragma once

// What the server needs to know about the project it serves: its configuration and passwords as the
// project's own loader reads them, its package name and the endpoints of its protocol file.

#include "quorvane_shared/config.h"
#include "quorvane_shared/environment_variables.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::dev_server {

class ProjectError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ProtocolEndpoint {
    std::string name;
    std::vector<std::string> methods;
};

// Reads a protocol file: a mapping from endpoint name to a sequence of mappings whose first key is
// a method name (no value counts as an empty sequence). Raises ProjectError for any other shape.
std::vector<ProtocolEndpoint> parseProtocolEndpoints(std::string_view yamlText);

inline constexpr const char* kProtocolFile = "lib/src/generated/protocol.yaml";

struct Project {
    std::filesystem::path directory;
    std::string runMode;
    std::string packageName; // "name" of pubspec.yaml
    shared::QuorvaneConfig config;
    shared::ServerConfig insightsServer;

    // Loads the passwords and the configuration of `runMode` with the project's loaders. Raises the
    // loaders' errors, and ProjectError when there is no insights server or no service secret.
    static Project load(const std::filesystem::path& directory, const std::string& runMode,
                        const shared::Environment& env = shared::processEnvironment());

    // The endpoints of lib/src/generated/protocol.yaml; ProjectError when it is missing or malformed.
    std::vector<ProtocolEndpoint> protocolEndpoints() const;
};

} // namespace quorvane::dev_server
