#pragma once

// The left pane of the log settings dialog: "Global", then the endpoint overrides and the method
// overrides under their headings.

#include "app/business/log_settings_overrides.h"

#include <QAbstractListModel>

#include <optional>
#include <vector>

namespace quorvane::app {

class LogSettingsOverrideModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind { global, heading, override };
    enum Role {
        KindRole = Qt::UserRole + 1, // Kind as int
        PositionRole,                // the override's position in the settings' list (overrides only)
        HighlightedRole,             // bool: the chosen entry
    };

    using QAbstractListModel::QAbstractListModel;

    // Rebuilds the entries from `settings` (not kept beyond this call) and the current choice.
    void reset(RuntimeSettings* settings, const std::optional<std::size_t>& selection);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The row showing a choice (none: "Global"), or -1.
    int rowOf(const std::optional<std::size_t>& selection) const;

private:
    struct Entry {
        Kind kind;
        QString text;
        std::size_t position = 0;
    };
    std::vector<Entry> m_entries;
    std::optional<std::size_t> m_selection;
};

} // namespace quorvane::app
