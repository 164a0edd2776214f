#pragma once

// The platform's key-value preference store, behind a small asynchronous interface so that the
// application and its tests can substitute another store. Values are text, whole numbers or lists
// of text; reads of an absent key, or of a key holding another kind of value, give none.

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QSettings;

namespace quorvane::prefs {

class PreferenceStore {
public:
    virtual ~PreferenceStore() = default;

    virtual QCoro::Task<std::optional<QString>> getString(QString key) = 0;
    virtual QCoro::Task<std::optional<qint64>> getInt(QString key) = 0;
    virtual QCoro::Task<std::optional<QStringList>> getStringList(QString key) = 0;

    // Writes report whether the value reached the store.
    virtual QCoro::Task<bool> setString(QString key, QString value) = 0;
    virtual QCoro::Task<bool> setInt(QString key, qint64 value) = 0;
    virtual QCoro::Task<bool> setStringList(QString key, QStringList value) = 0;
    virtual QCoro::Task<bool> remove(QString key) = 0;

    // Reads the list under `key` (none when absent), lets `change` make the new list from it (none
    // removes the key) and writes that back, as one step: another writer of the same store, in this
    // process or another, waits until it is done, so neither's edit is lost. Reports whether the
    // new value reached the store. This default reads and writes without waiting for anyone.
    using ListChange = std::function<std::optional<QStringList>(std::optional<QStringList>)>;
    virtual QCoro::Task<bool> updateStringList(QString key, ListChange change);
};

// The store on QSettings: the registry on Windows, an INI file on Linux. Each read first takes in
// what other processes wrote; each write is synced to disk before its task completes; writing the
// value a key already holds leaves the file untouched.
class SettingsPreferenceStore final : public PreferenceStore {
public:
    // The application's own store at the platform's usual place.
    SettingsPreferenceStore();
    // A store in the given INI file (tests, portable installs).
    explicit SettingsPreferenceStore(const QString& iniFile);
    ~SettingsPreferenceStore() override;

    QCoro::Task<std::optional<QString>> getString(QString key) override;
    QCoro::Task<std::optional<qint64>> getInt(QString key) override;
    QCoro::Task<std::optional<QStringList>> getStringList(QString key) override;
    QCoro::Task<bool> setString(QString key, QString value) override;
    QCoro::Task<bool> setInt(QString key, qint64 value) override;
    QCoro::Task<bool> setStringList(QString key, QStringList value) override;
    QCoro::Task<bool> remove(QString key) override;
    // Holds a lock file beside the store (in the temporary folder for the registry) while it reads,
    // changes and writes.
    QCoro::Task<bool> updateStringList(QString key, ListChange change) override;

private:
    bool sync();
    // True when `key` holds a value of `kind` and nothing else (after taking in other processes'
    // writes): then comparing what the read below returns tells whether a write would change it.
    bool holdsOnly(const QString& key, const char* kind);
    bool writeStringList(const QString& key, const QStringList& value);
    QString updateLockPath() const;
    std::optional<QString> readString(const QString& key) const;
    std::optional<qint64> readInt(const QString& key) const;
    std::optional<QStringList> readStringList(const QString& key) const;
    std::unique_ptr<QSettings> m_settings;
};

} // namespace quorvane::prefs
