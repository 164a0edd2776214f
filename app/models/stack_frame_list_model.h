#pragma once

// The frames of one stack trace as a one-column list, with what the panel needs to draw a frame and
// to open a project frame: its member, its location and, for a project frame, the file in lib/.

#include "app/models/table_model.h"

#include "stack_trace/stack_trace.h"

#include <QString>

namespace quorvane::app {

class StackFrameListModel : public VectorTableModel<stack_trace::Frame> {
    Q_OBJECT
public:
    enum Role {
        LocationRole = Qt::UserRole + 1, // QString
        IsLinkRole,                      // bool: a project frame with a file to open
        FileRole,                        // QString "lib/...", invalid for other frames
        LineRole,                        // int, invalid when absent
        ColumnRole,                      // int, invalid when absent
        UnparsedRole,                    // bool
    };

    using VectorTableModel::VectorTableModel;

    // The frames a panel shows for `trace`: simplified, or all of them.
    void setTrace(const QString& trace, bool simplified);
    // Which frames are project frames: "package:<project name>/".
    void setPrefix(const QString& prefix);
    const QString& prefix() const { return m_prefix; }

protected:
    int columns() const override { return 1; }
    QVariant headerCell(int column, int role) const override;
    QVariant cell(const stack_trace::Frame& frame, int column, int role) const override;

private:
    QString m_prefix = QStringLiteral("package:null/");
    std::string m_prefixUtf8 = "package:null/";
};

} // namespace quorvane::app
