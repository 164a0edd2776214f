#pragma once

// The kept session files that cannot be read, one row each: the file's name and why it cannot be
// read ("session-7.json is not valid JSON …"), its full path as the tooltip.

#include "app/business/kept_session_state.h"

#include <QAbstractListModel>

#include <vector>

namespace quorvane::app {

class UnreadableKeptModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        PathRole = Qt::UserRole + 1, // QString: the file's full path
        ReasonRole,                  // QString: why it cannot be read
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    void setFiles(std::vector<UnreadableKeptSession> files);
    const std::vector<UnreadableKeptSession>& files() const { return m_files; }

private:
    std::vector<UnreadableKeptSession> m_files;
};

} // namespace quorvane::app
