/*
 * Loads a project directory into a Project and lists its endpoints, turning missing or malformed
 * input into ProjectError messages. Loading takes the passwords first, then the configuration that
 * needs them, then the package name from pubspec.yaml. The protocol file is read separately, on
 * each call of protocolEndpoints(), so its errors appear there and not in load().
 */
#include "insights_dev_server/project.h"

#include "insights_dev_server/file_access.h"
#include "quorvane_shared/errors.h"
#include "quorvane_shared/password_manager.h"
#include "quorvane_shared/yaml.h"

namespace quorvane::dev_server {

namespace fs = std::filesystem;
using shared::YamlValue;

std::vector<ProtocolEndpoint> parseProtocolEndpoints(std::string_view yamlText) {
    YamlValue document;
    try {
        document = shared::parseYaml(yamlText);
    } catch (const shared::ConfigLoadError& e) {
        throw ProjectError(std::string("The protocol file is not valid YAML: ") + e.what());
    }
    if (!document.isMap())
        throw ProjectError("The protocol file must be a mapping from endpoint names to methods.");
    std::vector<ProtocolEndpoint> endpoints;
    for (const auto& entry : document.asMap()) {
        if (!entry.key.isString())
            throw ProjectError("The protocol file has an endpoint name that is not text.");
        ProtocolEndpoint endpoint{entry.key.asString(), {}};
        // An endpoint without a value, as in "item:", is accepted and yields an empty method list.
        if (!entry.value.isNull()) {
            if (!entry.value.isList())
                throw ProjectError("The methods of endpoint " + endpoint.name + " are not a list.");
            for (const auto& method : entry.value.asList()) {
                // Each list item must be a map whose first key is the method name: "- list:" gives
                // "list", while a bare "- list" is text and is refused.
                if (!method.isMap() || method.asMap().empty() || !method.asMap().front().key.isString())
                    throw ProjectError("A method of endpoint " + endpoint.name + " has no name.");
                endpoint.methods.push_back(method.asMap().front().key.asString());
            }
        }
        endpoints.push_back(std::move(endpoint));
    }
    return endpoints;
}

Project Project::load(const fs::path& directory, const std::string& runMode, const shared::Environment& env) {
    Project project;
    project.directory = directory;
    project.runMode = runMode;

    const shared::Passwords passwords = shared::PasswordManager(runMode).loadPasswords(directory, env);
    project.config = shared::QuorvaneConfig::load(runMode, passwords, directory, env);
    if (!project.config.insightsServer)
        throw ProjectError("Project is missing insights server config");
    project.insightsServer = *project.config.insightsServer;
    // An empty secret is refused like an absent one, so a loaded project has a secret with
    // content.
    if (!project.config.serviceSecret || project.config.serviceSecret->empty())
        throw ProjectError("Project has no service secret: set serviceSecret in the " + runMode +
                           " section of config/passwords.yaml or the QUORVANE_SERVICE_SECRET variable");

    try {
        // The name must be non-empty text, because it becomes part of the project's identity in
        // packageName.
        const YamlValue pubspec = shared::parseYaml(readProjectFile(directory, "pubspec.yaml"));
        const YamlValue* name = pubspec.find("name");
        if (!name || !name->isString() || name->asString().empty())
            throw ProjectError("pubspec.yaml has no text \"name\"");
        project.packageName = name->asString();
    } catch (const FileMissing&) {
        throw ProjectError("The project directory has no pubspec.yaml");
    } catch (const shared::ConfigLoadError& e) {
        throw ProjectError(std::string("pubspec.yaml is not valid YAML: ") + e.what());
    }
    return project;
}

std::vector<ProtocolEndpoint> Project::protocolEndpoints() const {
    std::string text;
    try {
        text = readProjectFile(directory, kProtocolFile);
    } catch (const std::exception&) {
        throw ProjectError(std::string("The project has no readable ") + kProtocolFile);
    }
    // Parsing stays outside the try block. Inside it, the catch would replace the parser's
    // specific messages with the general one about an unreadable file.
    return parseProtocolEndpoints(text);
}

} // namespace quorvane::dev_server
