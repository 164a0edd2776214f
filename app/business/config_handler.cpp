/*
 * Turns the selected project and run mode into a connected insights client, and uses that client
 * to read which endpoints and methods the server has. Control runs through watched cells:
 * projectConfigProvider builds a ConfigHandler from the project and run mode, and
 * protocolInfoProvider fetches and parses the protocol file through it. A project that cannot be
 * connected gives a null handler, which users of the cell have to expect.
 */
#include "app/business/config_handler.h"

#include "app/business/app_state.h"
#include "app/business/console.h"

#include "quorvane_shared/config.h"
#include "quorvane_shared/errors.h"
#include "quorvane_shared/password_manager.h"
#include "quorvane_shared/yaml.h"
#include "service_client/client.h"

#include <filesystem>
#include <stdexcept>

namespace quorvane::app {

// Each step needs the one before: the passwords feed the configuration, which supplies the service
// secret and the server address. If a step after the directory change throws, no handler exists
// but the process stays in the project's directory.
ConfigHandler::ConfigHandler(const QString& projectPath, const QString& runMode) {
    // Every relative path of the process, the configuration files among them, resolves against the
    // project from now on.
    std::filesystem::current_path(std::filesystem::path(projectPath.toStdU16String()));
    const std::string mode = runMode.toStdString();
    const shared::Passwords passwords = shared::PasswordManager(mode).loadPasswords();
    const shared::QuorvaneConfig config = shared::QuorvaneConfig::load(mode, passwords);
    m_keyManager = std::make_shared<service_client::ServiceKeyManager>("GUI", config.serviceSecret);
    if (!config.insightsServer)
        throw shared::StateError("Project is missing insights server config");
    const auto& server = *config.insightsServer;
    // An IPv6 address goes in brackets in a URL.
    const bool ipv6 = server.publicHost.find(':') != std::string::npos && server.publicHost[0] != '[';
    const std::string host = ipv6 ? "[" + server.publicHost + "]" : server.publicHost;
    m_address = server.publicScheme + "://" + host + ":" + std::to_string(server.publicPort) + "/";
    m_client = std::make_unique<service_client::Client>(m_address, m_keyManager);
}

// Defined here because the header only forward-declares Client, and destroying the unique_ptr
// needs the complete type.
ConfigHandler::~ConfigHandler() = default;

// Walks the top-level mapping once and stops at the first entry of the wrong shape, so a caller
// gets the whole file or an exception. For example, endpoint "session" with the list items "open:"
// and "close:" yields endpoints {"session"} and methods["session"] = {"open", "close"}.
ProtocolInfo ProtocolInfo::parse(const std::string& yamlText) {
    const shared::YamlValue doc = shared::parseYaml(yamlText);
    if (!doc.isMap())
        throw std::runtime_error("The protocol file is not a YAML mapping");
    ProtocolInfo info;
    for (const auto& [key, value] : doc.asMap()) {
        if (!key.isString())
            throw std::runtime_error("The protocol file has an endpoint name that is not text: " + key.toText());
        const std::string& endpoint = key.asString();
        std::vector<std::string> methods;
        // An endpoint with nothing after its colon is valid and gets an empty method list.
        if (!value.isNull()) {
            if (!value.isList())
                throw std::runtime_error("The methods of endpoint " + endpoint + " are not a list");
            for (const auto& item : value.asList()) {
                if (!item.isMap() || item.asMap().empty())
                    throw std::runtime_error("A method of endpoint " + endpoint + " is not a mapping");
                // The method's name is the first key of the item; its value and further keys are
                // not looked at.
                const auto& name = item.asMap().front().key;
                if (!name.isString())
                    throw std::runtime_error("A method name of endpoint " + endpoint + " is not text");
                methods.push_back(name.asString());
            }
        }
        info.endpoints.push_back(endpoint);
        // Every listed endpoint gets an entry here, even without methods. The map sorts by name,
        // so the vector is what keeps the file's order.
        info.methods[endpoint] = std::move(methods);
    }
    return info;
}

QCoro::Task<ProtocolInfo> ProtocolInfo::load(service_client::Client& client) {
    const std::string text = co_await client.insights.fetchFile(kProtocolFilePath);
    co_return parse(text);
}

const cells::Provider<ConfigHandlerPtr> projectConfigProvider([](cells::Ref& ref) -> ConfigHandlerPtr {
    const QString runMode = ref.watch(runModeProvider);
    const ProjectPtr project = ref.watch(projectProvider);
    if (!project)
        return nullptr;
    try {
        return std::make_shared<const ConfigHandler>(project->path, runMode);
    } catch (const std::exception& e) {
        printLine(QStringLiteral("Failed to load project: ") + project->path);
        const QString message = QString::fromUtf8(e.what());
        printLine(message);
        cells::Store* store = &ref.store();
        // The callback runs after this function has returned, when the store may be gone; the
        // QPointer then reads as null and nothing is done.
        QPointer<cells::Store> guard(store);
        cells::Store::addPostFrameCallback([guard, project, message] {
            if (!guard)
                return;
            // The failure is set before the project is removed, so whoever reacts to the removal
            // can already find the reason.
            guard->set(lastConnectionFailureProvider, std::make_shared<const ConnectionFailure>(
                                                          ConnectionFailure{project->name, project->path, message}));
            guard->notifier(projectListProvider).removeProject(project);
        });
        return nullptr;
    }
});

// Watching the connection makes a change of project or run mode load the protocol again. No
// connection counts as empty information, not as an error, whereas a failed fetch or parse leaves
// through the task as an exception.
const cells::FutureProvider<ProtocolInfo> protocolInfoProvider([](cells::Ref ref) -> QCoro::Task<ProtocolInfo> {
    const ConfigHandlerPtr handler = ref.watch(projectConfigProvider);
    if (!handler)
        co_return ProtocolInfo::empty();
    // The handler is held for the whole call, so its client outlives the request.
    co_return co_await ProtocolInfo::load(handler->client());
});

// Null until a connection has failed.
const cells::StateProvider<std::shared_ptr<const ConnectionFailure>> lastConnectionFailureProvider(
    [] { return std::shared_ptr<const ConnectionFailure>(); });

const cells::StateProvider<QString> webServerAddressProvider([] { return QStringLiteral("http://localhost:8081/"); });
const cells::StateProvider<QString> webServiceSecretProvider([] { return QString(); });

} // namespace quorvane::app
