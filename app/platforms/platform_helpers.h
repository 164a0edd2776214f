#pragma once

// Platform services the application needs beyond Qt, behind an interface so that tests substitute
// their own. The desktop implementation is PlatformHelpersApp.

#include <QSet>
#include <QString>

namespace quorvane::app {

class PlatformHelpers {
public:
    virtual ~PlatformHelpers() = default;
};

// The keyboard as it is at start-up: the keys held down and whether an Alt key is among them.
class KeyboardState {
public:
    virtual ~KeyboardState() = default;
    virtual QStringList physicalPressedKeys() const = 0;
    virtual QStringList logicalPressedKeys() const = 0;
    virtual bool isAltPressed() const = 0;
};

class PlatformHelpersApp : public PlatformHelpers {};

} // namespace quorvane::app
