#pragma once

// The development insights server of a demo project, in-process, for tests of its clients.

#include "insights_dev_server/demo_project.h"
#include "insights_dev_server/dev_server.h"

#include <filesystem>
#include <memory>

namespace quorvane::test {

// The server's options for `demo`: its database in `folder`, and none of the test process's
// environment variables, so that the project's own configuration decides.
inline dev_server::DevServerOptions demoServerOptions(const dev_server::DemoProject& demo,
                                                      const std::filesystem::path& folder) {
    dev_server::DevServerOptions options;
    options.projectDir = demo.directory;
    options.database = folder / "insights.sqlite";
    options.environment = shared::Environment{};
    return options;
}

// A started server with those options.
inline std::unique_ptr<dev_server::DevServer> startDemoServer(const dev_server::DemoProject& demo,
                                                              const std::filesystem::path& folder) {
    auto server = std::make_unique<dev_server::DevServer>(demoServerOptions(demo, folder));
    server->start();
    return server;
}

} // namespace quorvane::test
