#pragma once

// The development insights server as a whole: the project's configuration, the database, the HTTP
// endpoint and, when asked for, the simulated traffic. Tests run it in-process on a free port.

#include "insights_dev_server/clock.h"
#include "insights_dev_server/http_server.h"
#include "insights_dev_server/insights_service.h"
#include "insights_dev_server/insights_store.h"
#include "insights_dev_server/project.h"
#include "insights_dev_server/traffic_simulator.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace quorvane::dev_server {

struct DevServerOptions {
    std::filesystem::path projectDir;
    std::string runMode = "development";
    // Default: <project>/.quorvane_insights/<run mode>.sqlite
    std::optional<std::filesystem::path> database;
    bool simulate = false;
    std::string host = "127.0.0.1";
    // Default: the insights server's port from the configuration; 0 picks a free port.
    std::optional<int> port;
    std::string serverId = "default";
    std::uint64_t seed = 0;
    // Default: the system clock.
    const Clock* clock = nullptr;
    // Simulation cadence; tests may turn the background thread off and call simulator()->step().
    std::chrono::milliseconds simulationInterval = std::chrono::seconds(1);
    bool simulationThread = true;
    SimulationOptions simulation;
    std::optional<shared::Environment> environment; // default: the process environment
    // How long the HTTP front waits on a peer (tests shorten them).
    std::chrono::milliseconds headerDeadline{std::chrono::seconds(10)};
    std::chrono::milliseconds bodyDeadline{std::chrono::seconds(20)};
    std::chrono::milliseconds idleTimeout{std::chrono::seconds(5)};
};

class DevServer {
public:
    // Loads the project and opens the database; throws ProjectError, the loaders' errors or
    // sqlite::Error with a message fit for the user.
    explicit DevServer(DevServerOptions options);
    ~DevServer();

    // Starts listening (and simulating); returns the port.
    int start();
    // Stops the simulation and the listener; every committed write is in the database file.
    void stop();

    int port() const { return m_http ? m_http->port() : 0; }
    // "http://<host>:<port>/"
    std::string baseUrl() const;
    const Project& project() const { return m_project; }
    const std::filesystem::path& databaseFile() const { return m_databaseFile; }
    InsightsStore& store() { return *m_store; }
    TrafficSimulator* simulator() { return m_simulator.get(); }

private:
    DevServerOptions m_options;
    SystemClock m_systemClock;
    const Clock* m_clock;
    Project m_project;
    std::filesystem::path m_databaseFile;
    std::unique_ptr<InsightsStore> m_store;
    std::unique_ptr<InsightsService> m_service;
    std::unique_ptr<HttpServer> m_http;
    std::unique_ptr<TrafficSimulator> m_simulator;
};

} // namespace quorvane::dev_server
