#pragma once

// Commands that talk to a project's insights service connect exactly as the application does.

#include "app/business/config_handler.h"
#include "cli/cli.h"

#include "quorvane_client/wait.h"

#include <chrono>
#include <memory>

namespace quorvane::cli {

// Connects to the insights service of --project in --run-mode (the project directory becomes the
// current directory). Loader errors propagate with their messages.
std::unique_ptr<app::ConfigHandler> connectToProject(const Args& args, bool allowPositional = false);

// Runs a task to completion; the client's own time-outs bound every call, this limit only guards
// against a task that never ends.
template <class T>
T runToCompletion(QCoro::Task<T> task) {
    return client::waitForTask(std::move(task), std::chrono::minutes(2));
}

} // namespace quorvane::cli
