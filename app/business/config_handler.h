#pragma once

// The connection to the selected project's insights service, and what the server's protocol file says
// about its endpoints.

#include "app/business/project.h"

#include "cells/cells.h"

#include <QString>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quorvane::service_client {
class Client;
class ServiceKeyManager;
} // namespace quorvane::service_client

namespace quorvane::app {

// One project and run mode, connected. Creation makes the project directory the process's current
// directory, loads passwords and configuration, and builds the insights client.
class ConfigHandler {
public:
    // Throws the loaders' errors, or a state error "Project is missing insights server config".
    ConfigHandler(const QString& projectPath, const QString& runMode);
    ~ConfigHandler();
    ConfigHandler(const ConfigHandler&) = delete;
    ConfigHandler& operator=(const ConfigHandler&) = delete;

    service_client::Client& client() const { return *m_client; }
    const std::shared_ptr<service_client::ServiceKeyManager>& keyManager() const { return m_keyManager; }
    // The insights server's base address, ending in "/".
    const std::string& address() const { return m_address; }

private:
    std::shared_ptr<service_client::ServiceKeyManager> m_keyManager;
    std::string m_address;
    std::unique_ptr<service_client::Client> m_client;
};
using ConfigHandlerPtr = std::shared_ptr<const ConfigHandler>;

// Endpoints and their methods, in the order of the server's protocol file.
struct ProtocolInfo {
    std::vector<std::string> endpoints;
    std::map<std::string, std::vector<std::string>> methods;

    static ProtocolInfo empty() { return {}; }
    // Fetches lib/src/generated/protocol.yaml through the client and reads it.
    static QCoro::Task<ProtocolInfo> load(service_client::Client& client);
    // Reads the text of a protocol file; throws std::runtime_error when it does not have the shape
    // of one (a mapping of endpoint names to lists of one-key mappings named by method).
    static ProtocolInfo parse(const std::string& yamlText);

    bool operator==(const ProtocolInfo&) const = default;
};

inline constexpr auto kProtocolFilePath = "lib/src/generated/protocol.yaml";

// The connection of the selected project and run mode, or null. A project that fails to connect is
// reported on the console and removed from the project list at the end of the frame.
extern const cells::Provider<ConfigHandlerPtr> projectConfigProvider;
extern const cells::FutureProvider<ProtocolInfo> protocolInfoProvider;
// The last project that failed to connect and was removed from the list, with the loader's message;
// set at the end of the frame in which the connection failed, so the window can say why the project
// is gone. Each failure is a new object, so watchers hear of a repeated one too.
struct ConnectionFailure {
    QString projectName;
    QString projectPath;
    QString message;
};
extern const cells::StateProvider<std::shared_ptr<const ConnectionFailure>> lastConnectionFailureProvider;
// A connection by address instead of by project directory; nothing in the application uses them.
extern const cells::StateProvider<QString> webServerAddressProvider;
extern const cells::StateProvider<QString> webServiceSecretProvider;

} // namespace quorvane::app
