/*
 * Parses the words of a subcommand and dispatches the tool. Control enters at run, which answers
 * help requests itself, looks the first word up in the command table and passes the remaining
 * words to that command. The command usually builds an Args from them, so bad options surface as
 * UsageError while the command is already running. Both kinds of failure end in run, which turns
 * exceptions into a message on the error stream and exit status 1.
 */
#include "cli/cli.h"

#include "commands.h"

#include <algorithm>
#include <exception>
#include <iostream>

namespace quorvane::cli {

Args::Args(const std::vector<std::string>& words, const std::vector<std::string>& valueOptions,
           const std::vector<std::string>& flags) {
    auto isIn = [](const std::vector<std::string>& list, const std::string& w) {
        return std::find(list.begin(), list.end(), w) != list.end();
    };
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        // A word without a leading "--" is positional, so "-" and "-x" land here too. A lone "--"
        // is kept as an ordinary word and does not stop option parsing.
        if (w.rfind("--", 0) != 0 || w == "--") {
            m_positional.push_back(w);
            continue;
        }
        std::string name = w.substr(2);
        std::optional<std::string> inlineValue;
        // Only the first '=' splits, so "--arg=numEntries=10" gives the name "arg" and the value
        // "numEntries=10".
        if (auto eq = name.find('='); eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        if (name == "help" || isIn(flags, name)) {
            if (inlineValue)
                throw UsageError("option --" + name + " takes no value");
            m_flags.push_back(name);
        } else if (isIn(valueOptions, name)) {
            if (inlineValue) {
                m_values[name].push_back(*inlineValue);
            } else {
                // The next word is consumed as the value whatever it looks like, and the extra
                // increment keeps the loop from reading it again as an option.
                if (i + 1 >= words.size())
                    throw UsageError("option --" + name + " needs a value");
                m_values[name].push_back(words[++i]);
            }
        } else {
            throw UsageError("unknown option --" + name);
        }
    }
}

bool Args::has(const std::string& flag) const {
    return std::find(m_flags.begin(), m_flags.end(), flag) != m_flags.end();
}

// Meant for options that may appear once: a repeat is an error rather than a silent choice of one
// value. "--url=" counts as given and yields an empty string, not nullopt. Repeatable options go
// through values, which keeps command-line order.
std::optional<std::string> Args::value(const std::string& option) const {
    auto it = m_values.find(option);
    if (it == m_values.end() || it->second.empty())
        return std::nullopt;
    if (it->second.size() > 1)
        throw UsageError("option --" + option + " given more than once");
    return it->second.front();
}

std::string Args::required(const std::string& option) const {
    auto v = value(option);
    if (!v)
        throw UsageError("missing required option --" + option);
    return *v;
}

std::vector<std::string> Args::values(const std::string& option) const {
    auto it = m_values.find(option);
    return it == m_values.end() ? std::vector<std::string>{} : it->second;
}

namespace {

void printOverview(std::ostream& out) {
    out << "Usage: quorvane-insights COMMAND [OPTIONS]\n\n"
           "Inspects Quorvane server projects and talks to their insights service.\n\nCommands:\n";
    // Pads names to 14 columns so the summaries line up: "decode" gets 8 spaces and "demo-project"
    // 2. A name of 14 or more characters still gets one.
    for (const auto& c : commands())
        out << "  " << c.name << std::string(c.name.size() < 14 ? 14 - c.name.size() : 1, ' ') << c.summary
            << "\n";
    out << "\nRun 'quorvane-insights COMMAND --help' for the options of a command.\n";
}

} // namespace

const std::vector<Command>& commands() {
    // Built on the first call and kept until the program ends, so the reference returned here and
    // the iterator held by run stay valid.
    static const std::vector<Command> all = allCommands();
    return all;
}

int run(const std::vector<std::string>& words, Io& io) {
    // The empty case must be tested first, because the other tests read words[0]. Calling with no
    // words is a failure, so the overview goes to the error stream with status 1, while a request
    // for help prints to the output with status 0.
    if (words.empty() || words[0] == "--help" || words[0] == "-h" || words[0] == "help") {
        printOverview(words.empty() ? io.err : io.out);
        return words.empty() ? 1 : 0;
    }
    const auto& all = commands();
    auto it = std::find_if(all.begin(), all.end(), [&](const Command& c) { return c.name == words[0]; });
    if (it == all.end()) {
        io.err << "quorvane-insights: unknown command '" << words[0] << "'\n";
        printOverview(io.err);
        return 1;
    }
    const std::vector<std::string> rest(words.begin() + 1, words.end());
    // Searched before the command parses anything, so help is printed even when the other words
    // would be rejected.
    if (std::find(rest.begin(), rest.end(), "--help") != rest.end()) {
        io.out << it->help;
        return 0;
    }
    // UsageError derives from std::exception, so its handler has to come first or the pointer to
    // --help would be lost.
    try {
        return it->run(rest, io);
    } catch (const UsageError& e) {
        io.err << "quorvane-insights " << it->name << ": " << e.what() << "\n"
               << "Run 'quorvane-insights " << it->name << " --help' for usage.\n";
        return 1;
    } catch (const std::exception& e) {
        io.err << e.what() << "\n";
        return 1;
    }
}

} // namespace quorvane::cli
