// Stack-trace texts come from the server's session log: parse, simplify and map any of them to
// project files without crashing, and keep the invariants the panel relies on.

#include "stack_trace/stack_trace.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace quorvane::stack_trace;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto frames = parse(text);
    const auto simplified = simplify(frames);
    if (simplified.size() > frames.size())
        std::abort();
    const std::string prefix = serverPackagePrefix(std::string("shop"));
    for (const auto& frame : simplified) {
        if (frame.column && !frame.line)
            std::abort();
        (void)frame.location();
        if (const auto file = projectFile(frame, prefix)) {
            if (!isProjectFrame(frame, prefix) || file->rfind("lib/", 0) != 0 || file->find("/../") != std::string::npos)
                std::abort();
        }
    }
    return 0;
}
