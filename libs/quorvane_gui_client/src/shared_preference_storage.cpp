/*
 * Forwards reads, writes and removals to the preference store that the getter returns at that
 * moment, and gives the store's results back unchanged, a false included.
 */
#include "gui_client/shared_preference_storage.h"

#include <stdexcept>

namespace quorvane::gui_client {

SharedPreferenceStorage::SharedPreferenceStorage(Instance instance) : m_instance(std::move(instance)) {
    // Caught here because an empty std::function would otherwise throw only at the first read or
    // write, far from the place that made the storage.
    if (!m_instance)
        throw std::invalid_argument("SharedPreferenceStorage needs the preference store it works on");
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
