// Cold start: the installed application (quorvane-gui) started to its first painted frame with a
// signed-in user and the demo project (signed in once beforehand through quorvane-gui-automation),
// against an empty main window with a table view (bench_empty_table_window) started the
// same way: a new process each iteration, timed from its start until it prints that its first frame
// is painted, and its peak resident memory taken from the kernel when it exits.
//
// Both run on the same display: a virtual X display (Xvfb) when one can be started, else Qt's
// offscreen platform. The application needs the local account service and a credential store; run
// the benchmark inside `dbus-run-session -- bash scripts/with-keyring.sh`.
//
// Counters: peak_rss_mb per program; the last lines printed are the ratios application / baseline.

#include "live_app.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QStandardPaths>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <map>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace quorvane::live;

struct Run {
    double seconds = 0;
    double peakMb = 0;
};

// Starts `program` with `environment`, reads its output until the first-frame line, waits for it to
// exit, and returns the time to the line and the process's peak resident memory.
Run coldStart(const QString& program, const QProcessEnvironment& environment) {
    int out[2];
    if (pipe(out) != 0)
        throw failure(QStringLiteral("pipe failed"));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    const QByteArray path = program.toLocal8Bit();
    const QByteArray option("--first-frame=quit");
    char* argv[] = {const_cast<char*>(path.constData()), const_cast<char*>(option.constData()), nullptr};
    std::vector<QByteArray> variables;
    for (const QString& entry : environment.toStringList())
        variables.push_back(entry.toLocal8Bit());
    std::vector<char*> envp;
    for (auto& v : variables)
        envp.push_back(v.data());
    envp.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path.constData(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        throw failure(QStringLiteral("Cannot start ") + program);
    }
    std::string seen;
    double seconds = -1;
    char buffer[512];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) {
        seen.append(buffer, static_cast<size_t>(n));
        if (seconds < 0 && seen.find("first frame painted") != std::string::npos)
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    close(out[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (seconds < 0)
        throw failure(program + QStringLiteral(" never painted a frame:\n") + QString::fromStdString(seen));
    return {seconds, static_cast<double>(usage.ru_maxrss) / 1024.0};
}

// The application's scope for the whole run: the services, the demo project as the current project,
// and the demo account signed in once (the key stays in the credential store).
struct Scene {
    std::unique_ptr<VirtualDisplay> display;
    std::unique_ptr<Services> services;
    QProcessEnvironment environment;

    Scene() {
        if (!QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            display = std::make_unique<VirtualDisplay>();
        services = std::make_unique<Services>(
            Programs{QStringLiteral(QUORVANE_GUI_PATH), QStringLiteral(QUORVANE_CLI_PATH),
                     QStringLiteral(QUORVANE_INSIGHTS_SERVER_PATH), QStringLiteral(QUORVANE_ACCOUNT_SERVER_PATH)});
        environment = services->appEnvironment(display ? display->name() : QString());

        QProcess add;
        add.setProcessEnvironment(environment);
        add.start(services->programs().cli,
                  {QStringLiteral("projects"), QStringLiteral("add"), services->project(), QStringLiteral("--select")});
        if (!add.waitForFinished(30000) || add.exitCode() != 0)
            throw failure(QStringLiteral("projects add failed: ") + QString::fromUtf8(add.readAll()));

        DrivenApp app(services->programs().gui, {}, environment);
        if (!pollUntil([&] { return app.command(QStringLiteral("where\tname:signInPage")).has_value(); }, 30000))
            throw failure(QStringLiteral("No sign-in page:\n") + app.diagnostics());
        app.command(QStringLiteral("click\ttext:I Have An Account Already"));
        app.command(QStringLiteral("set-text\tname:email\t") + QString::fromLatin1(Services::kEmail));
        app.command(QStringLiteral("set-text\tname:password\t") + services->password());
        if (!app.command(QStringLiteral("click\ttext:Sign In")))
            throw failure(QStringLiteral("Cannot sign in: ") + app.lastError());
        if (!pollUntil([&] { return app.command(QStringLiteral("where\tname:projectName")).has_value(); }, 60000))
            throw failure(QStringLiteral("Not signed in:\n") + app.diagnostics());
        app.command(QStringLiteral("quit"));
        pollUntil([&] { return !app.child().running(); }, 30000);

        // A start from here on opens on the demo project, signed in, without the sign-in page.
        DrivenApp again(services->programs().gui, {}, environment);
        if (!pollUntil([&] { return again.command(QStringLiteral("where\tname:projectName")).has_value(); }, 60000) ||
            again.command(QStringLiteral("where\tname:signInPage")))
            throw failure(QStringLiteral("A new start is not signed in on the demo project:\n") + again.diagnostics());
        again.command(QStringLiteral("quit"));
        pollUntil([&] { return !again.child().running(); }, 30000);
    }
};

Scene& scene() {
    static Scene instance;
    return instance;
}

std::map<std::string, Run> g_medians;

void measure(benchmark::State& state, const QString& program, const std::string& name) {
    std::vector<Run> runs;
    for (auto _ : state) {
        const Run run = coldStart(program, scene().environment);
        state.SetIterationTime(run.seconds);
        runs.push_back(run);
    }
    auto median = [&](auto field) {
        std::vector<double> values;
        for (const auto& r : runs)
            values.push_back(r.*field);
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    g_medians[name] = {median(&Run::seconds), median(&Run::peakMb)};
    state.counters["peak_rss_mb"] = g_medians[name].peakMb;
}

void BM_ColdStart_Application(benchmark::State& state) {
    measure(state, QStringLiteral(QUORVANE_INSTALLED_GUI_PATH), "application");
}
void BM_ColdStart_EmptyTableWindow(benchmark::State& state) {
    measure(state, QStringLiteral(QUORVANE_BASELINE_PATH), "baseline");
}

BENCHMARK(BM_ColdStart_EmptyTableWindow)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColdStart_Application)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    try {
        scene();
        // One unmeasured start of each warms the file cache, as a second start by a user would.
        coldStart(QStringLiteral(QUORVANE_INSTALLED_GUI_PATH), scene().environment);
        coldStart(QStringLiteral(QUORVANE_BASELINE_PATH), scene().environment);
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& e) {
        std::cerr << "cold start benchmark: " << e.what() << std::endl;
        return 1;
    }
    benchmark::Shutdown();
    if (g_medians.count("application") && g_medians.count("baseline")) {
        const Run& app = g_medians["application"];
        const Run& base = g_medians["baseline"];
        std::printf("median time to first frame: application %.0f ms, baseline %.0f ms, ratio %.2f (goal <= 1.5)\n",
                    app.seconds * 1000, base.seconds * 1000, app.seconds / base.seconds);
        std::printf("median peak memory: application %.1f MB, baseline %.1f MB, ratio %.2f (goal <= 1.5)\n", app.peakMb,
                    base.peakMb, app.peakMb / base.peakMb);
    }
    return 0;
}
