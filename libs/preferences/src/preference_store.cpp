#include "preferences/preference_store.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QVariant>

#include <algorithm>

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

QCoro::Task<bool> PreferenceStore::updateStringList(QString key, ListChange change) {
    const std::optional<QStringList> updated = change(co_await getStringList(key));
    co_return updated ? co_await setStringList(key, *updated) : co_await remove(key);
}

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

bool SettingsPreferenceStore::holdsOnly(const QString& key, const char* kind) {
    // Takes in what another process wrote since the last look (a no-op when the file is unchanged).
    m_settings->sync();
    m_settings->beginGroup(key);
    const QStringList keys = m_settings->allKeys();
    m_settings->endGroup();
    const QString prefix = QLatin1String(kind);
    return !keys.isEmpty() && std::all_of(keys.begin(), keys.end(), [&](const QString& k) {
        return k == prefix || k.startsWith(prefix + QLatin1Char('/'));
    });
}

std::optional<QString> SettingsPreferenceStore::readString(const QString& key) const {
    const QVariant v = m_settings->value(slot(key, kText));
    if (!v.isValid())
        return std::nullopt;
    return v.toString();
}

std::optional<qint64> SettingsPreferenceStore::readInt(const QString& key) const {
    const QVariant v = m_settings->value(slot(key, kInt));
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    if (!v.isValid() || !ok)
        return std::nullopt;
    return n;
}

std::optional<QStringList> SettingsPreferenceStore::readStringList(const QString& key) const {
    const QString group = slot(key, kList);
    if (!m_settings->contains(group + QStringLiteral("/size")))
        return std::nullopt;
    const int size = m_settings->beginReadArray(group);
    QStringList list;
    list.reserve(size);
    for (int i = 0; i < size; ++i) {
        m_settings->setArrayIndex(i);
        list.append(m_settings->value(QStringLiteral("v")).toString());
    }
    m_settings->endArray();
    return list;
}

// Reads first take in what another process wrote since the last look (a no-op when the file is
// unchanged): a window left open for hours must not act on a stale copy.
QCoro::Task<std::optional<QString>> SettingsPreferenceStore::getString(QString key) {
    m_settings->sync();
    co_return readString(key);
}

QCoro::Task<std::optional<qint64>> SettingsPreferenceStore::getInt(QString key) {
    m_settings->sync();
    co_return readInt(key);
}

QCoro::Task<std::optional<QStringList>> SettingsPreferenceStore::getStringList(QString key) {
    m_settings->sync();
    co_return readStringList(key);
}

QCoro::Task<bool> SettingsPreferenceStore::setString(QString key, QString value) {
    if (holdsOnly(key, kText) && readString(key) == value)
        co_return true;
    m_settings->remove(key);
    m_settings->setValue(slot(key, kText), value);
    co_return sync();
}

QCoro::Task<bool> SettingsPreferenceStore::setInt(QString key, qint64 value) {
    if (holdsOnly(key, kInt) && readInt(key) == value)
        co_return true;
    m_settings->remove(key);
    m_settings->setValue(slot(key, kInt), value);
    co_return sync();
}

QCoro::Task<bool> SettingsPreferenceStore::setStringList(QString key, QStringList value) {
    co_return writeStringList(key, value);
}

bool SettingsPreferenceStore::writeStringList(const QString& key, const QStringList& value) {
    if (holdsOnly(key, kList) && readStringList(key) == value)
        return true;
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
    return sync();
}

QCoro::Task<bool> SettingsPreferenceStore::remove(QString key) {
    m_settings->remove(key);
    co_return sync();
}

QString SettingsPreferenceStore::updateLockPath() const {
    const QString file = m_settings->fileName();
#ifndef Q_OS_WIN
    return file + QStringLiteral(".update-lock");
#else
    if (m_settings->format() == QSettings::IniFormat)
        return file + QStringLiteral(".update-lock");
    // The registry has no folder of its own: a lock named after the store in the temporary folder.
    const QByteArray hash = QCryptographicHash::hash(file.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QDir::temp().filePath(QStringLiteral("quorvane-preferences-") + QString::fromLatin1(hash) +
                                 QStringLiteral(".lock"));
#endif
}

QCoro::Task<bool> SettingsPreferenceStore::updateStringList(QString key, ListChange change) {
    // Read, change and write happen without a suspension, under the lock, so no other writer can
    // slip in between. A writer that died holding the lock leaves a stale lock, which QLockFile
    // takes over after its stale time.
    const QString lockPath = updateLockPath();
    // The store's folder may not exist before its first write.
    QDir().mkpath(QFileInfo(lockPath).absolutePath());
    QLockFile lock(lockPath);
    lock.setStaleLockTime(10000);
    if (!lock.tryLock(15000))
        co_return false;
    m_settings->sync();
    const std::optional<QStringList> updated = change(readStringList(key));
    if (!updated) {
        m_settings->remove(key);
        co_return sync();
    }
    co_return writeStringList(key, *updated);
}

} // namespace quorvane::prefs
