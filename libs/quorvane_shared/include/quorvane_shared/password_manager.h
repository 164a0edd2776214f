#pragma once

// The passwords of one run mode: config/passwords.yaml ("shared" section, then the run mode's
// section), overridden by the dedicated variables and then by QUORVANE_PASSWORD_<name> variables.

#include "quorvane_shared/config.h"
#include "quorvane_shared/environment_variables.h"
#include "quorvane_shared/yaml.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvane::shared {

class PasswordManager {
public:
    explicit PasswordManager(std::string runMode) : m_runMode(std::move(runMode)) {}

    const std::string& runMode() const { return m_runMode; }

    // Reads config/passwords.yaml relative to the process's current directory, with the process
    // environment. A missing, unreadable or malformed file, or one that is not a mapping, gives no
    // passwords from the file and no error.
    Passwords loadPasswords() const;
    // The same, with the project's server directory given explicitly and the environment injectable.
    Passwords loadPasswords(const std::filesystem::path& projectDir, const Environment& env) const;
    // The same from the passwords file's text.
    Passwords loadPasswordsFromYaml(std::string_view yamlText, const Environment& env) const;
    // Merges a parsed passwords document (a document that is not a mapping counts as empty).
    // Raises StateError for malformed entries in the sections read and TypeError for such a section
    // that is not a mapping.
    Passwords loadPasswordsFromMap(const YamlValue& document, const Environment& env) const;

    // One section of the document as name -> password; empty when the section is absent.
    static Passwords extractPasswords(const YamlValue& document, std::string_view section);
    // The passwords named by QUORVANE_PASSWORD_<name> variables.
    static Passwords findUserDefinedPasswordsFromEnv(const Environment& env);
    // "config" joined with "passwords.yaml".
    static std::filesystem::path passwordsPath();

private:
    std::string m_runMode;
};

} // namespace quorvane::shared
