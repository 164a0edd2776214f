#include "preferences/preference_store.h"

#include <QSettings>

namespace quorvane::prefs {

namespace {
// Every value is stored with a kind prefix in its key group so that a text "1" and a number 1, or a
// one-element list and a text, stay distinguishable in an INI file, which keeps no types.
constexpr auto kText = "text";
constexpr auto kInt = "int";
constexpr auto kList = "list";

QString slot(const QString& key, const char* kind) {
    return key + QLatin1Char('/') + QLatin1String(kind);
}
} // namespace

SettingsPreferenceStore::SettingsPreferenceStore()
    : m_settings(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                             QStringLiteral("Quorvane"), QStringLiteral("Quorvane Insights"))) {}

SettingsPreferenceStore::SettingsPreferenceStore(const QString& iniFile)
    : m_settings(std::make_unique<QSettings>(iniFile, QSettings::IniFormat)) {}

SettingsPreferenceStore::~SettingsPreferenceStore() = default;

bool SettingsPreferenceStore::sync() {
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

QCoro::Task<std::optional<QString>> SettingsPreferenceStore::getString(QString key) {
    const QVariant v = m_settings->value(slot(key, kText));
    if (!v.isValid())
        co_return std::nullopt;
    co_return v.toString();
}

QCoro::Task<std::optional<qint64>> SettingsPreferenceStore::getInt(QString key) {
    const QVariant v = m_settings->value(slot(key, kInt));
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    if (!v.isValid() || !ok)
        co_return std::nullopt;
    co_return n;
}

QCoro::Task<std::optional<QStringList>> SettingsPreferenceStore::getStringList(QString key) {
    const QString group = slot(key, kList);
    if (!m_settings->contains(group + QStringLiteral("/size")))
        co_return std::nullopt;
    const int size = m_settings->beginReadArray(group);
    QStringList list;
    list.reserve(size);
    for (int i = 0; i < size; ++i) {
        m_settings->setArrayIndex(i);
        list.append(m_settings->value(QStringLiteral("v")).toString());
    }
    m_settings->endArray();
    co_return list;
}

QCoro::Task<bool> SettingsPreferenceStore::setString(QString key, QString value) {
    m_settings->remove(key);
    m_settings->setValue(slot(key, kText), value);
    co_return sync();
}

QCoro::Task<bool> SettingsPreferenceStore::setInt(QString key, qint64 value) {
    m_settings->remove(key);
    m_settings->setValue(slot(key, kInt), value);
    co_return sync();
}

QCoro::Task<bool> SettingsPreferenceStore::setStringList(QString key, QStringList value) {
    m_settings->remove(key);
    const QString group = slot(key, kList);
    m_settings->beginWriteArray(group, int(value.size()));
    for (int i = 0; i < value.size(); ++i) {
        m_settings->setArrayIndex(i);
        m_settings->setValue(QStringLiteral("v"), value[i]);
    }
    m_settings->endArray();
    // An empty array writes nothing; record its size so that "empty" differs from "absent".
    if (value.isEmpty())
        m_settings->setValue(group + QStringLiteral("/size"), 0);
    co_return sync();
}

QCoro::Task<bool> SettingsPreferenceStore::remove(QString key) {
    m_settings->remove(key);
    co_return sync();
}

} // namespace quorvane::prefs
