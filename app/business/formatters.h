#pragma once

// Shared formatters: built once on first use and kept for the whole run. They only format; nothing
// parses with them.

#include "serialization/value_kinds.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace quorvane::app {

// Formats date-times with a fixed pattern in a fixed locale, in the machine's local time zone.
class DateFormatter {
public:
    DateFormatter(QString pattern, QLocale locale) : m_pattern(std::move(pattern)), m_locale(std::move(locale)) {}

    QString format(const QDateTime& time) const;
    // A wire date-time, shown in local time whatever zone it carries.
    QString format(const serialization::DateTime& time) const;
    const QString& pattern() const { return m_pattern; }

private:
    QString m_pattern;
    QLocale m_locale;
};

// Formats numbers with a fixed count of fraction digits, at least one integer digit and no grouping.
class NumberFormatter {
public:
    explicit NumberFormatter(int fractionDigits) : m_fractionDigits(fractionDigits) {}
    QString format(double value) const;

private:
    int m_fractionDigits;
};

// "yyyy-MM-dd HH:mm:ss" in US English: session times in the session table.
const DateFormatter& dateFormat();
// "0.00": durations in seconds.
const NumberFormatter& durationFormat();
// "yyyy-MM-dd HH:mm" in US English: when the health checks were looked at.
const DateFormatter& dateFormatMinutes();
// "0.000": a health check's raw value (0.004, 12.500, 1234.000).
const NumberFormatter& healthMetricValueFormat();

} // namespace quorvane::app
