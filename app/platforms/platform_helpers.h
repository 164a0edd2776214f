#pragma once

// Platform services the application needs beyond Qt, behind an interface so that tests substitute
// their own. The desktop implementation is PlatformHelpersApp.

#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace quorvane::app {

class ProcessLauncher;

class PlatformHelpers {
public:
    virtual ~PlatformHelpers() = default;
    // Opens `filePath` (relative to `projectPath`) in Visual Studio Code, at the line and column when
    // given. True when the editor command started, false when it could not be started.
    virtual bool openVSCode(std::optional<int> column, const QString& filePath, std::optional<int> line,
                            const QString& projectPath) = 0;
};

// The keyboard as it is at start-up: the keys held down and whether an Alt key is among them.
class KeyboardState {
public:
    virtual ~KeyboardState() = default;
    virtual QStringList physicalPressedKeys() const = 0;
    virtual QStringList logicalPressedKeys() const = 0;
    virtual bool isAltPressed() const = 0;
};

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
