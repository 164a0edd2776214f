#include "insights_dev_server/dev_server.h"

#include <system_error>

namespace quorvane::dev_server {

namespace fs = std::filesystem;

DevServer::DevServer(DevServerOptions options)
    : m_options(std::move(options)), m_clock(m_options.clock ? m_options.clock : &m_systemClock) {
    m_project = Project::load(m_options.projectDir, m_options.runMode,
                              m_options.environment ? *m_options.environment : shared::processEnvironment());
    if (m_options.database) {
        m_databaseFile = *m_options.database;
    } else {
        const fs::path dir = m_options.projectDir / ".quorvane_insights";
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec)
            throw ProjectError("Cannot create " + dir.string() + ": " + ec.message());
        m_databaseFile = dir / (m_options.runMode + ".sqlite");
    }
    m_store = std::make_unique<InsightsStore>(m_databaseFile, defaultRuntimeSettings(m_options.runMode));
    m_service = std::make_unique<InsightsService>(
        *m_store, m_options.projectDir, *m_project.config.serviceSecret, *m_clock, m_options.serverId);
    HttpServerOptions http;
    http.host = m_options.host;
    http.port = m_options.port ? *m_options.port : static_cast<int>(m_project.insightsServer.port);
    http.maxRequestSize =
        static_cast<std::size_t>(std::max<std::int64_t>(1024, m_project.config.maxRequestSize));
    http.headerDeadline = m_options.headerDeadline;
    http.bodyDeadline = m_options.bodyDeadline;
    http.idleTimeout = m_options.idleTimeout;
    m_http = std::make_unique<HttpServer>(*m_service, http);
    if (m_options.simulate) {
        SimulationOptions simulation = m_options.simulation;
        simulation.serverId = m_options.serverId;
        simulation.seed = m_options.seed;
        m_simulator = std::make_unique<TrafficSimulator>(*m_store, *m_clock, m_project.protocolEndpoints(),
                                                         ProjectSources::scan(m_options.projectDir),
                                                         m_project.packageName, simulation);
    }
}

DevServer::~DevServer() {
    stop();
}

int DevServer::start() {
    const int port = m_http->start();
    if (m_simulator) {
        m_simulator->prepare();
        if (m_options.simulationThread)
            m_simulator->start(m_options.simulationInterval);
    }
    return port;
}

void DevServer::stop() {
    if (m_simulator)
        m_simulator->stop();
    if (m_http)
        m_http->stop();
}

std::string DevServer::baseUrl() const {
    return "http://" + m_options.host + ":" + std::to_string(port()) + "/";
}

} // namespace quorvane::dev_server
