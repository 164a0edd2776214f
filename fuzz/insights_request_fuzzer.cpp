// Feeds arbitrary request bodies to the development insights endpoint: every body must be answered
// with 200, 400 or 500 and never crash the server.

#include "insights_dev_server/insights_service.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using namespace quorvane::dev_server;

struct State {
    State() {
        char pattern[] = "/tmp/insights_fuzz_XXXXXX";
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array;
        // the path then copies it.
        projectDir = mkdtemp(pattern);
        std::filesystem::create_directories(projectDir / "lib/src/generated");
        std::ofstream(projectDir / "lib/src/generated/protocol.yaml") << "greeting:\n  - hello:\n";
        store = std::make_unique<InsightsStore>(":memory:", defaultRuntimeSettings("development"));
        service = std::make_unique<InsightsService>(*store, projectDir, "fuzz-secret", clock, "default");
        // Made from the same secret as the service's, because any status other than 200, 400 or
        // 500, a 401 included, aborts the run.
        authorization = serviceAuthorizationHeader("fuzz-secret");
    }
    std::filesystem::path projectDir;
    SystemClock clock;
    std::unique_ptr<InsightsStore> store;
    std::unique_ptr<InsightsService> service;
    std::string authorization;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built at the first input and never deleted, so all inputs of a process share one store and
    // one project folder.
    static State* state = new State();
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const ServiceResponse response = state->service->handle(body, state->authorization);
    if (response.status != 200 && response.status != 400 && response.status != 500)
        std::abort();
    return 0;
}
