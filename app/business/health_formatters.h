#pragma once

// Formatters of the health page.

#include <QDateTime>
#include <QString>

namespace quorvane::app {

// "yyyy-MM-dd HH:mm" in US English, e.g. 2026-01-31 14:05.
QString dateFormatMinutes(const QDateTime& time);

// A health check's raw value with at least one integer digit and exactly three decimals, no
// grouping: 0.004, 12.500, 1234.000.
QString healthMetricValueFormat(double value);

} // namespace quorvane::app
