#pragma once

// A thin adapter over the application's preference store: every operation fetches the store through
// the getter it was made with first, so that whoever makes it (the application, a test) decides where
// the values live. There is no default store: a storage without a getter is a programming error.

#include "preferences/preference_store.h"

#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace quorvane::gui_client {

class SharedPreferenceStorage {
public:
    using Instance = std::function<prefs::PreferenceStore&()>;

    // std::invalid_argument when `instance` is empty.
    explicit SharedPreferenceStorage(Instance instance);

    QCoro::Task<std::optional<QString>> getString(QString key);
    QCoro::Task<bool> setString(QString key, QString value);
    QCoro::Task<std::optional<qint64>> getInt(QString key);
    QCoro::Task<bool> setInt(QString key, qint64 value);
    QCoro::Task<bool> remove(QString key);

private:
    prefs::PreferenceStore& store() { return m_instance(); }
    Instance m_instance;
};

} // namespace quorvane::gui_client
