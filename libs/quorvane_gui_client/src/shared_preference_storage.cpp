#include "gui_client/shared_preference_storage.h"

#include <memory>

namespace quorvane::gui_client {

namespace {
SharedPreferenceStorage::Instance& sharedGetter() {
    static SharedPreferenceStorage::Instance getter;
    return getter;
}
} // namespace

void SharedPreferenceStorage::setSharedInstance(Instance instance) {
    sharedGetter() = std::move(instance);
}

prefs::PreferenceStore& SharedPreferenceStorage::sharedInstance() {
    if (auto& getter = sharedGetter())
        return getter();
    static auto fallback = std::make_unique<prefs::SettingsPreferenceStore>();
    return *fallback;
}

prefs::PreferenceStore& SharedPreferenceStorage::store() {
    return m_instance ? m_instance() : sharedInstance();
}

QCoro::Task<std::optional<QString>> SharedPreferenceStorage::getString(QString key) {
    co_return co_await store().getString(std::move(key));
}

QCoro::Task<bool> SharedPreferenceStorage::setString(QString key, QString value) {
    co_return co_await store().setString(std::move(key), std::move(value));
}

QCoro::Task<std::optional<qint64>> SharedPreferenceStorage::getInt(QString key) {
    co_return co_await store().getInt(std::move(key));
}

QCoro::Task<bool> SharedPreferenceStorage::setInt(QString key, qint64 value) {
    co_return co_await store().setInt(std::move(key), value);
}

QCoro::Task<bool> SharedPreferenceStorage::remove(QString key) {
    co_return co_await store().remove(std::move(key));
}

} // namespace quorvane::gui_client
