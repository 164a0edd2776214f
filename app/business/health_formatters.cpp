/*
 * Writes times and values for the health page through one shared US English locale, so the text
 * does not follow the system's language or settings.
 */
#include "app/business/health_formatters.h"

#include <QLocale>

namespace quorvane::app {

namespace {

const QLocale& usEnglish() {
    static const QLocale locale = [] {
        QLocale l(QLocale::English, QLocale::UnitedStates);
        // Otherwise 1234 would read 1,234.000.
        l.setNumberOptions(QLocale::OmitGroupSeparator);
        return l;
    }();
    return locale;
}

} // namespace

QString dateFormatMinutes(const QDateTime& time) {
    return usEnglish().toString(time, QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString healthMetricValueFormat(double value) {
    return usEnglish().toString(value, 'f', 3);
}

} // namespace quorvane::app
