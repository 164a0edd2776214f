#pragma once

#include "app/business/app_services.h"

namespace quorvane::app {

// Reads the keyboard modifiers held down right now from the window system.
class SystemKeyboardState final : public KeyboardState {
public:
    QStringList physicalPressedKeys() const override;
    QStringList logicalPressedKeys() const override;
    bool isAltPressed() const override;
};

} // namespace quorvane::app
