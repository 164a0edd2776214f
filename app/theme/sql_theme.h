#pragma once

// The colours of highlighted SQL in the light and the dark theme. Each one keeps a contrast ratio of
// at least 4.5:1 against the theme's text backgrounds (base, alternate base and window), the rule for
// normal text.

#include "app/theme/theme.h"

#include <QColor>

namespace quorvane::app {

struct SqlColors {
    QColor keyword;
    QColor string;
    QColor number;
    QColor quotedName;
    QColor parameter;
    QColor comment;
};

SqlColors sqlColors(Brightness brightness);

// The contrast ratio of two opaque colours, from 1 (none) to 21 (black on white), by the relative
// luminance of sRGB colours.
double contrastRatio(const QColor& a, const QColor& b);

} // namespace quorvane::app
