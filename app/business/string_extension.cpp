#include "app/business/string_extension.h"

namespace quorvane::app {

QString StringExtension::firstToUpperCase(const QString& text) {
    if (text.isEmpty())
        return text;
    // The first character may take two code units (a surrogate pair).
    const qsizetype firstLength = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
    return text.left(firstLength).toUpper() + text.mid(firstLength);
}

} // namespace quorvane::app
