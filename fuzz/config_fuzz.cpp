// Feeds arbitrary bytes through the configuration and password loaders. The input holds up to three
// parts separated by a line "%%": the run mode's configuration file, the passwords file, and
// environment variables as NAME=value lines. Only the loaders' own errors may escape a load.

#include "quorvane_shared/config.h"
#include "quorvane_shared/errors.h"
#include "quorvane_shared/password_manager.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace quorvane::shared;

namespace {

// Cuts the input at its first two separators. The last part is not searched, so further "%%" lines
// stay inside it, and parts the input does not reach stay empty: "a\n%%\nb" gives "a", "b" and "".
// The views point into the input and are valid only as long as it is.
std::array<std::string_view, 3> splitParts(std::string_view input) {
    constexpr std::string_view separator = "\n%%\n";
    std::array<std::string_view, 3> parts{};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::size_t at = i + 1 < parts.size() ? input.find(separator) : std::string_view::npos;
        parts[i] = input.substr(0, at);
        if (at == std::string_view::npos)
            break;
        input.remove_prefix(at + separator.size());
    }
    return parts;
}

Environment parseEnvironment(std::string_view lines) {
    Environment env;
    while (!lines.empty()) {
        const std::size_t end = lines.find('\n');
        const std::string_view line = lines.substr(0, end);
        // Splits at the first '=', so "A=b=c" sets A to "b=c". Lines without '=' or with an empty
        // name are skipped.
        if (const std::size_t eq = line.find('='); eq != std::string_view::npos && eq > 0)
            env[std::string(line.substr(0, eq))] = std::string(line.substr(eq + 1));
        if (end == std::string_view::npos)
            break;
        lines.remove_prefix(end + 1);
    }
    return env;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto [configText, passwordsText, envText] = splitParts(input);
    const Environment env = parseEnvironment(envText);
    static constexpr std::array<const char*, 3> runModes{"development", "staging", "production"};
    // The run mode comes from the input's length, which leaves every byte to the three parts: 4
    // bytes give 4 % 3 = 1, staging.
    const std::string runMode = runModes[size % runModes.size()];

    // When the password load throws, this stays default-constructed and the configuration is still
    // loaded with it.
    Passwords passwords;
    try {
        passwords = PasswordManager(runMode).loadPasswordsFromYaml(passwordsText, env);
    } catch (const ConfigLoadError&) {
    }
    try {
        const QuorvaneConfig config =
            QuorvaneConfig::loadFromYaml(runMode, passwords, configText, env, "fuzz");
        (void)config.toString();
    } catch (const ConfigLoadError&) {
    }
    // The same text also goes straight to the YAML parser, where YamlError is the one accepted
    // failure.
    try {
        (void)parseYaml(configText).toText();
    } catch (const YamlError&) {
    }
    return 0;
}
