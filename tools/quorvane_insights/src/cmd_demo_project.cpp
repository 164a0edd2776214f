/*
 * Creates a demo server project in a given directory and prints where it is and which ports its
 * two insights servers use. The work is done by createDemoProject; the code here checks the words,
 * formats the result and reports the expected kind of failure.
 */
#include "commands.h"
#include "insights_dev_server/demo_project.h"

#include <ostream>

namespace quorvane::cli {

Command demoProjectCommand() {
    return {"demo-project", "Create a demo server project with simulated insights",
            "Usage: quorvane-insights demo-project DIR\n\n"
            "Creates DIR/demo_server: a complete server project with development and staging\n"
            "configurations (insights server on a free loopback port), a passwords file with freshly\n"
            "generated secrets, the protocol file and the Dart sources of its endpoints.\n"
            "An existing DIR/demo_server is never overwritten.\n\n"
            "Serve it with simulated traffic:\n"
            "  quorvane-insights-dev-server --project DIR/demo_server --simulate\n",
            [](const std::vector<std::string>& words, Io& io) {
                // No options are declared, so a word such as "--force" is already rejected while
                // parsing.
                Args args(words, {}, {});
                // Exactly one directory is needed. Two words give "expected one directory, got 2".
                if (args.positional().size() != 1)
                    throw UsageError(args.positional().empty()
                                         ? "missing the directory DIR"
                                         : "expected one directory, got " +
                                               std::to_string(args.positional().size()));
                // DemoProjectError is handled here so that its message carries the command's name
                // and no pointer to --help. Other exceptions still reach the tool's run function.
                try {
                    const auto demo = dev_server::createDemoProject(args.positional().front());
                    io.out << "Created " << demo.directory.string() << "\n"
                           << "  development insights server: http://localhost:"
                           << demo.developmentInsightsPort << "/\n"
                           << "  staging insights server:     http://localhost:" << demo.stagingInsightsPort
                           << "/\n";
                    return 0;
                } catch (const dev_server::DemoProjectError& e) {
                    io.err << "quorvane-insights demo-project: " << e.what() << "\n";
                    return 1;
                }
            }};
}

} // namespace quorvane::cli
