#include "app/platforms/system_keyboard_state.h"

#include <QGuiApplication>

namespace quorvane::app {

namespace {
// The window system reports held modifier keys, not which physical key of a pair is down.
QStringList heldModifiers() {
    const Qt::KeyboardModifiers mods = QGuiApplication::queryKeyboardModifiers();
    QStringList keys;
    if (mods & Qt::ShiftModifier)
        keys << QStringLiteral("Shift");
    if (mods & Qt::ControlModifier)
        keys << QStringLiteral("Control");
    if (mods & Qt::AltModifier)
        keys << QStringLiteral("Alt");
    if (mods & Qt::MetaModifier)
        keys << QStringLiteral("Meta");
    return keys;
}
} // namespace

QStringList SystemKeyboardState::physicalPressedKeys() const { return heldModifiers(); }
QStringList SystemKeyboardState::logicalPressedKeys() const { return heldModifiers(); }
bool SystemKeyboardState::isAltPressed() const {
    return QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier;
}

} // namespace quorvane::app
