/*
 * Turns the settings into a flat list of tagged entries, copying each name and position so that
 * later calls need no settings object. The list and the chosen position change together in reset,
 * the only place that writes them; rowCount, data, flags and rowOf just read them. After a reset
 * with null settings the list is empty, without even the global entry.
 */
#include "app/models/log_settings_override_model.h"

namespace quorvane::app {

void LogSettingsOverrideModel::reset(RuntimeSettings* settings, const std::optional<std::size_t>& selection) {
    beginResetModel();
    m_entries.clear();
    m_selection = selection;
    if (settings) {
        m_entries.push_back({Kind::global, QStringLiteral("Global")});
        // Base address for turning the override pointers below into positions by subtraction,
        // which needs both helpers to point into this very list. With overrides method, endpoint,
        // method, the endpoint entry gets position 1 and the method entries 0 and 2.
        const auto* first = settings->logSettingsOverrides.data();
        const auto endpoints = logSettingsEndpointOverrides(*settings);
        // A heading is added only when at least one override follows it.
        if (!endpoints.empty()) {
            m_entries.push_back({Kind::heading, QStringLiteral("Endpoint overrides")});
            for (const auto* o : endpoints)
                m_entries.push_back({Kind::override, displayName(*o), static_cast<std::size_t>(o - first)});
        }
        const auto methods = logSettingsMethodOverrides(*settings);
        if (!methods.empty()) {
            m_entries.push_back({Kind::heading, QStringLiteral("Method overrides")});
            for (const auto* o : methods)
                m_entries.push_back({Kind::override, displayName(*o), static_cast<std::size_t>(o - first)});
        }
    }
    endResetModel();
}

int LogSettingsOverrideModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_entries.size());
}

QVariant LogSettingsOverrideModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Entry& e = m_entries[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return e.text;
    case KindRole:
        return static_cast<int>(e.kind);
    case PositionRole:
        // Other kinds give an invalid value, because their default position 0 would look like the
        // first override.
        return e.kind == Kind::override ? QVariant(static_cast<qulonglong>(e.position)) : QVariant();
    case HighlightedRole:
        return (e.kind == Kind::global && !m_selection) ||
               (e.kind == Kind::override && m_selection && *m_selection == e.position);
    default:
        return {};
    }
}

Qt::ItemFlags LogSettingsOverrideModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    // A heading stays enabled but cannot be selected, so a selection lands only on entries that
    // stand for a choice.
    if (m_entries[static_cast<std::size_t>(index.row())].kind == Kind::heading)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

int LogSettingsOverrideModel::rowOf(const std::optional<std::size_t>& selection) const {
    for (std::size_t row = 0; row < m_entries.size(); ++row) {
        const Entry& e = m_entries[row];
        if ((!selection && e.kind == Kind::global) ||
            (selection && e.kind == Kind::override && e.position == *selection))
            return static_cast<int>(row);
    }
    // Reached when no override entry has the chosen position, or when the list is empty.
    return -1;
}

} // namespace quorvane::app
