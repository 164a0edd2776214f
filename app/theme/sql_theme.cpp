/*
 * Supplies a fixed set of SQL highlighting colours for each brightness, and measures the contrast
 * between two colours from their relative luminance.
 */
#include "app/theme/sql_theme.h"

#include <algorithm>
#include <cmath>

namespace quorvane::app {

SqlColors sqlColors(Brightness brightness) {
    // The values follow the order of the fields in SqlColors, so reordering those fields would
    // swap colours without an error.
    if (brightness == Brightness::light)
        return {QColor(0x00, 0x37, 0xa6), QColor(0x0a, 0x6a, 0x0a), QColor(0x9a, 0x44, 0x00),
                QColor(0x7a, 0x2e, 0x9d), QColor(0xa3, 0x00, 0x5a), QColor(0x63, 0x63, 0x63)};
    return {QColor(0x7a, 0xbc, 0xff), QColor(0x8f, 0xd1, 0x8f), QColor(0xf0, 0xa8, 0x68),
            QColor(0xd7, 0xa6, 0xff), QColor(0xff, 0x8f, 0xc7), QColor(0xa6, 0xa6, 0xa6)};
}

namespace {

double channel(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& c) {
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

} // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    // Black against white gives 1.05 / 0.05 = 21, the highest ratio.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace quorvane::app
