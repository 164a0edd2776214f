/*
 * Stacks an error box and an optional stack-trace panel in one column, with the given margin at
 * the sides and a fixed vertical size policy that keeps it at its hinted height.
 */
#include "app/widgets/exceptions/exception_property.h"

#include "app/widgets/common/containers.h"
#include "app/widgets/exceptions/stacktrace_panel.h"

#include <QVBoxLayout>

namespace quorvane::app {

ExceptionProperty::ExceptionProperty(const QString& error, const std::optional<QString>& stackTrace,
                                     cells::Store& store, QWidget* parent, int horizontalMargin,
                                     ErrorContainer::Length errorLength)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(horizontalMargin, 0, horizontalMargin, 0);
    layout->setSpacing(0);
    m_error = new ErrorContainer(error, errorLength);
    layout->addWidget(m_error);
    // An empty string still counts as a trace and gets a panel; only an absent one leaves m_panel
    // null.
    if (stackTrace) {
        m_panel = new StackTracePanel(*stackTrace, store);
        layout->addWidget(m_panel);
        layout->addSpacing(8);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

} // namespace quorvane::app
