#pragma once

// Runs quorvane-insights in-process and collects what it printed.

#include "cli/cli.h"

#include <sstream>
#include <string>
#include <vector>

namespace quorvane::cli {

struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

inline ToolRun runTool(const std::vector<std::string>& words, const std::string& input = {}) {
    std::istringstream in(input);
    std::ostringstream out, err;
    Io io{in, out, err};
    const int status = run(words, io);
    return {status, out.str(), err.str()};
}

} // namespace quorvane::cli
