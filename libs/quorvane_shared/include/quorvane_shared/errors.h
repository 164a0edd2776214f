#pragma once

// Errors raised while loading a project's configuration and passwords. Each kind is its own type so
// that callers and tests can tell them apart; `what()` is the exact message.

#include <stdexcept>
#include <string>

namespace quorvane::shared {

// Base of every error the configuration and password loaders raise.
class ConfigLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A setting is missing or its value cannot be used ("... is missing required configuration for ...").
class ConfigurationError : public ConfigLoadError {
public:
    using ConfigLoadError::ConfigLoadError;
};

// A value is not one of the accepted names or texts ("Invalid console log format: ...").
class InvalidArgumentError : public ConfigLoadError {
public:
    using ConfigLoadError::ConfigLoadError;
};

// Settings that are valid on their own but impossible together, or malformed password entries.
class StateError : public ConfigLoadError {
public:
    using ConfigLoadError::ConfigLoadError;
};

// A value of the wrong type where no dedicated message exists (an empty configuration file, a
// section that is not a mapping, a flag that is not a boolean).
class TypeError : public ConfigLoadError {
public:
    using ConfigLoadError::ConfigLoadError;
};

// The text is not well-formed YAML, or is too large or too deeply nested to be read safely.
class YamlError : public ConfigLoadError {
public:
    using ConfigLoadError::ConfigLoadError;
};

// A file that exists could not be read.
class FileReadError : public ConfigLoadError {
public:
    using ConfigLoadError::ConfigLoadError;
};

} // namespace quorvane::shared
