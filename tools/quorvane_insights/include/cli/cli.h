#pragma once

// The command-line tool `quorvane-insights`: one subcommand per capability of the libraries.
// Commands write to the given streams so that tests can run them in-process.

#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvane::cli {

struct Io {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
};

// A usage error: the message is printed with a pointer to --help, exit status 1.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parsed command-line words of one subcommand: `--name value` options (repeatable), `--flag`
// switches and positional words. Unknown options are usage errors.
class Args {
public:
    // `valueOptions` take a value; `flags` do not. "--help" is always accepted as a flag.
    Args(const std::vector<std::string>& words, const std::vector<std::string>& valueOptions,
         const std::vector<std::string>& flags);

    bool has(const std::string& flag) const;
    std::optional<std::string> value(const std::string& option) const;
    std::string required(const std::string& option) const;
    std::vector<std::string> values(const std::string& option) const;
    const std::vector<std::string>& positional() const { return m_positional; }

private:
    std::map<std::string, std::vector<std::string>> m_values;
    std::vector<std::string> m_flags;
    std::vector<std::string> m_positional;
};

struct Command {
    std::string name;
    std::string summary;
    std::string help; // full usage text printed by --help
    std::function<int(const std::vector<std::string>& words, Io& io)> run;
};

// Every subcommand of the tool, in the order of `quorvane-insights --help`.
const std::vector<Command>& commands();

// Runs the tool on argv-style words (without the program name); returns the exit status.
int run(const std::vector<std::string>& words, Io& io);

} // namespace quorvane::cli
