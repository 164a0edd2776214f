/*
 * Keeps the window geometry and the inspector width in the preference store. Loading answers a
 * missing or unusable value with nullopt instead of an error, and the limits on the width are
 * applied there, not when saving. The store is passed as a shared pointer by value, so each
 * coroutine keeps it alive while waiting.
 */
#include "app/business/desktop_habits.h"

namespace quorvane::app {

QCoro::Task<std::optional<QByteArray>> loadWindowGeometry(std::shared_ptr<prefs::PreferenceStore> preferences) {
    const auto stored = co_await preferences->getString(QString::fromLatin1(kWindowGeometryKey));
    if (!stored || stored->isEmpty())
        co_return std::nullopt;
    // Decoding is strict: a single invalid character rejects the whole value, where lenient
    // decoding would skip it and return damaged geometry.
    auto decoded = QByteArray::fromBase64Encoding(stored->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        co_return std::nullopt;
    co_return *decoded;
}

QCoro::Task<void> saveWindowGeometry(std::shared_ptr<prefs::PreferenceStore> preferences, QByteArray geometry) {
    co_await preferences->setString(QString::fromLatin1(kWindowGeometryKey), QString::fromLatin1(geometry.toBase64()));
}

QCoro::Task<std::optional<int>> loadInspectorWidth(std::shared_ptr<prefs::PreferenceStore> preferences) {
    const auto stored = co_await preferences->getInt(QString::fromLatin1(kInspectorWidthKey));
    // The check comes before the cast, so narrowing to int cannot change the value; 1 and 10000
    // pass, 0 and 10001 do not.
    if (!stored || *stored < 1 || *stored > 10000)
        co_return std::nullopt;
    co_return static_cast<int>(*stored);
}

QCoro::Task<void> saveInspectorWidth(std::shared_ptr<prefs::PreferenceStore> preferences, int width) {
    co_await preferences->setInt(QString::fromLatin1(kInspectorWidthKey), width);
}

} // namespace quorvane::app
