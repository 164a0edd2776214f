/*
 * Turns times and numbers into display text through a few shared formatter objects. Each accessor
 * holds its formatter in a function-local static, so it is built on the first call and the
 * returned reference stays valid afterwards.
 */
#include "app/business/formatters.h"

#include <cmath>

namespace quorvane::app {

QString DateFormatter::format(const QDateTime& time) const {
    return m_locale.toString(time.toLocalTime(), m_pattern);
}

// Goes through milliseconds since the epoch, so anything finer than a millisecond is dropped.
QString DateFormatter::format(const serialization::DateTime& time) const {
    return format(QDateTime::fromMSecsSinceEpoch(time.millisecondsSinceEpoch(), Qt::LocalTime));
}

QString NumberFormatter::format(double value) const {
    // Infinities and NaN have no fraction digits to fix, so they skip the sign handling below.
    if (!std::isfinite(value))
        return QString::number(value);
    // With two digits -0.004 becomes "-0.00": 3 zeros equal the length 5 less the sign and the
    // point, so the sign goes. "-0.01" has only 2 zeros and keeps it.
    QString text = QString::number(value, 'f', m_fractionDigits);
    // A value that rounds to zero is shown without a sign.
    if (text.startsWith(QLatin1Char('-')) && text.count(QLatin1Char('0')) == text.size() - 1 - (m_fractionDigits > 0))
        text.remove(0, 1);
    return text;
}

namespace {

const QLocale& usEnglish() {
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

} // namespace

const DateFormatter& dateFormat() {
    static const DateFormatter formatter(QStringLiteral("yyyy-MM-dd HH:mm:ss"), usEnglish());
    return formatter;
}

const NumberFormatter& durationFormat() {
    static const NumberFormatter formatter(2);
    return formatter;
}

const DateFormatter& dateFormatMinutes() {
    static const DateFormatter formatter(QStringLiteral("yyyy-MM-dd HH:mm"), usEnglish());
    return formatter;
}

const NumberFormatter& healthMetricValueFormat() {
    static const NumberFormatter formatter(3);
    return formatter;
}

} // namespace quorvane::app
