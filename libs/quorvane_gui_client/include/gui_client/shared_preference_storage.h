#pragma once

// A thin adapter over the application's shared preference store: every operation fetches the
// shared instance first, so that whoever installs the store (the application, a test) decides
// where the values live.

#include "preferences/preference_store.h"

#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace quorvane::gui_client {

class SharedPreferenceStorage {
public:
    using Instance = std::function<prefs::PreferenceStore&()>;

    // Uses the process-wide shared instance.
    SharedPreferenceStorage() = default;
    // Uses the given store getter instead.
    explicit SharedPreferenceStorage(Instance instance) : m_instance(std::move(instance)) {}

    // Installs the getter of the process-wide shared store. Without one, a store at the platform's
    // usual place is created on first use.
    static void setSharedInstance(Instance instance);
    static prefs::PreferenceStore& sharedInstance();

    QCoro::Task<std::optional<QString>> getString(QString key);
    QCoro::Task<bool> setString(QString key, QString value);
    QCoro::Task<std::optional<qint64>> getInt(QString key);
    QCoro::Task<bool> setInt(QString key, qint64 value);
    QCoro::Task<bool> remove(QString key);

private:
    prefs::PreferenceStore& store();
    Instance m_instance;
};

} // namespace quorvane::gui_client
