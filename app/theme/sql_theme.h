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

// Each colour keeps 4.5:1 contrast (contrastRatio in theme.h) against the theme's backgrounds.
SqlColors sqlColors(Brightness brightness);

} // namespace quorvane::app
