#pragma once

// "Error Details": a failure together with where it happened: the selected project, its path and
// run mode, the insights server's address, and the error with its stack trace.

#include "cells/cells.h"

#include <QDialog>

class QStackedLayout;
class QWidget;

namespace quorvane::app {

class ExceptionProperty;

class _ErrorDetailsDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 500;
    static constexpr int kBodyHeight = 420;
    static constexpr int kLabelWidth = 80;

    _ErrorDetailsDialog(const cells::CaughtError& error, cells::Store& store, QWidget* parent = nullptr);

    // The value shown in a row ("Project", "Path", "Run mode", "Host"); empty when there is none.
    QString rowValue(const QString& label) const;
    bool showsNoProject() const;
    ExceptionProperty* exceptionProperty() const { return m_exception; }

private:
    void rebuild();

    cells::Store& m_store;
    QString m_message;
    QString m_stackTrace;
    QWidget* m_body;
    QWidget* m_content = nullptr;
    ExceptionProperty* m_exception = nullptr;
};

// Opens the dialog modally over `parent` and returns when it is closed.
void showErrorDetailsDialog(QWidget* parent, const cells::CaughtError& error, cells::Store& store);

} // namespace quorvane::app
