#pragma once

// Small helpers on text.

#include <QString>

namespace quorvane::app {

struct StringExtension {
    // The text with its first character in upper case and the rest unchanged; empty stays empty.
    static QString firstToUpperCase(const QString& text);
};

} // namespace quorvane::app
