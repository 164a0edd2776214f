#pragma once

// An error with its stack trace: the red error box and, when there is a trace, the stack-trace panel
// under it, across the available width.

#include "app/widgets/common/containers.h"

#include "cells/cells.h"

#include <QString>
#include <QWidget>

#include <optional>

namespace quorvane::app {

class StackTracePanel;

class ExceptionProperty : public QWidget {
    Q_OBJECT
public:
    // `horizontalMargin`: the content margin of the property inspector it stands in, else 8.
    // `errorLength`: the error cut to three lines (inspector rows) or whole (dialogs).
    ExceptionProperty(const QString& error, const std::optional<QString>& stackTrace, cells::Store& store,
                      QWidget* parent = nullptr, int horizontalMargin = 8,
                      ErrorContainer::Length errorLength = ErrorContainer::Length::cut);

    ErrorContainer* errorBox() const { return m_error; }
    StackTracePanel* stackTracePanel() const { return m_panel; } // null without a trace

private:
    ErrorContainer* m_error;
    StackTracePanel* m_panel = nullptr;
};

} // namespace quorvane::app
