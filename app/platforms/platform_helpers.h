#pragma once

// The desktop implementation of the platform helpers (PlatformHelpers, app/business/app_services.h).

#include "app/business/app_services.h"

#include <QString>

#include <memory>
#include <optional>

namespace quorvane::app {

// Starts Visual Studio Code's command-line program "code" through the launcher: an argument list,
// never a shell, and no waiting beyond the program's start.
class PlatformHelpersApp : public PlatformHelpers {
public:
    explicit PlatformHelpersApp(std::shared_ptr<ProcessLauncher> launcher);
    bool openVSCode(std::optional<int> column, const QString& filePath, std::optional<int> line,
                    const QString& projectPath) override;

private:
    std::shared_ptr<ProcessLauncher> m_launcher;
};

} // namespace quorvane::app
