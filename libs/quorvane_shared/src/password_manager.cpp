/*
 * Gathers passwords by name from a YAML file and from environment variables. Every loading route
 * ends in loadPasswordsFromMap, which layers the sources from weakest to strongest: the shared
 * section, the section of the run mode, the dedicated variables, then the prefixed user variables.
 * A later layer replaces an equal name, so the environment overrides the file.
 */
#include "quorvane_shared/password_manager.h"

#include "file_text.h"
#include "quorvane_shared/errors.h"

namespace quorvane::shared {

// The path is relative, so without a project directory it resolves against the current working
// directory.
std::filesystem::path PasswordManager::passwordsPath() {
    return std::filesystem::path("config") / "passwords.yaml";
}

Passwords PasswordManager::loadPasswords() const {
    return loadPasswords({}, processEnvironment());
}

Passwords PasswordManager::loadPasswords(const std::filesystem::path& projectDir,
                                         const Environment& env) const {
    const std::filesystem::path path = projectDir.empty() ? passwordsPath() : projectDir / passwordsPath();
    // A missing file gives no passwords (the environment may supply them all); a file that is there
    // but cannot be read or parsed is an error naming it, never a silent "no passwords".
    if (isMissingFile(path))
        return loadPasswordsFromMap(YamlValue::map(), env);
    // Stays outside the try block: a FileReadError already names the path, whereas a YamlError has
    // to have it added.
    const std::string text = readTextFile(path);
    YamlValue document = YamlValue::map();
    try {
        document = parseYaml(text);
    } catch (const YamlError& e) {
        throw YamlError(pathText(path) + ": " + e.what());
    }
    return loadPasswordsFromMap(document, env);
}

// Only malformed YAML is swallowed here; a section of the wrong type or a bad entry still raises
// from extractPasswords.
Passwords PasswordManager::loadPasswordsFromYaml(std::string_view yamlText, const Environment& env) const {
    YamlValue document = YamlValue::map();
    try {
        document = parseYaml(yamlText);
    } catch (const YamlError&) {
        // Malformed: treated like a missing file.
    }
    return loadPasswordsFromMap(document, env);
}

// With "a" for database under shared, "b" under the run mode and "c" in
// QUORVANE_DATABASE_PASSWORD, the result for database is "c".
Passwords PasswordManager::loadPasswordsFromMap(const YamlValue& document, const Environment& env) const {
    Passwords merged = extractPasswords(document, "shared");
    for (auto& [name, password] : extractPasswords(document, m_runMode))
        merged[name] = std::move(password);

    Passwords fromEnv;
    for (const QuorvanePasswordInfo& dedicated : allQuorvanePasswords()) {
        if (auto it = env.find(std::string(dedicated.variable)); it != env.end())
            fromEnv[std::string(dedicated.passwordName)] = it->second;
    }
    // A prefixed variable whose remainder is "database" replaces the value taken from the
    // dedicated variable.
    for (auto& [name, password] : findUserDefinedPasswordsFromEnv(env))
        fromEnv[name] = std::move(password);

    for (auto& [name, password] : fromEnv)
        merged[name] = std::move(password);
    return merged;
}

Passwords PasswordManager::extractPasswords(const YamlValue& document, std::string_view section) {
    const YamlValue* entries = document.find(section);
    // An absent section, a section with nothing under it and a document that is not a map all
    // count as no passwords.
    if (!entries || entries->isNull())
        return {};
    if (!entries->isMap()) {
        // Only the type is named: the value may be a password.
        throw TypeError("Invalid type for password section " + std::string(section) + ": expected Map, got " +
                        entries->typeName() + ".");
    }
    Passwords passwords;
    // Collects the keys of all bad entries so that one error names them together, without their
    // values. An unquoted 12345 is typed as an integer and lands here; it must be quoted.
    std::string offending;
    for (const YamlEntry& entry : entries->asMap()) {
        if (entry.key.isString() && entry.value.isString()) {
            passwords[entry.key.asString()] = entry.value.asString();
            continue;
        }
        if (!offending.empty())
            offending += ", ";
        offending += entry.key.toText();
    }
    if (!offending.empty())
        throw StateError("Invalid password entries in " + std::string(section) + ": " + offending);
    return passwords;
}

Passwords PasswordManager::findUserDefinedPasswordsFromEnv(const Environment& env) {
    Passwords passwords;
    for (const auto& [variable, value] : env) {
        // The name must be longer than the prefix, or the password name would be empty. This match
        // is case-sensitive on every platform.
        if (variable.size() > kUserPasswordPrefix.size() &&
            variable.compare(0, kUserPasswordPrefix.size(), kUserPasswordPrefix) == 0)
            passwords[variable.substr(kUserPasswordPrefix.size())] = value;
    }
    return passwords;
}

} // namespace quorvane::shared
