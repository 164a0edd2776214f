/*
 * Prints a fixed version text and refuses any positional word with a UsageError, so a mistyped
 * call is not silently accepted.
 */
#include "commands.h"

#include <ostream>

namespace quorvane::cli {

Command versionCommand() {
    return {"version", "Print the tool's version",
            "Usage: quorvane-insights version\n\nPrints the version of the tool.\n",
            [](const std::vector<std::string>& words, Io& io) {
                Args args(words, {}, {});
                if (!args.positional().empty())
                    throw UsageError("unexpected argument '" + args.positional().front() + "'");
                io.out << "quorvane-insights 0.1.0\n";
                return 0;
            }};
}

} // namespace quorvane::cli
