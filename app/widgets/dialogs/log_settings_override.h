/*
 * Declares a dialog that holds two combo boxes and an add button, works on a store it is given,
 * and keeps a callback that takes the chosen endpoint and method; an empty optional stands for no
 * method.
 */
#pragma once

// Choosing the endpoint, and optionally the method, of a new log settings override.

#include "cells/cells.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <string>

class QComboBox;
class QPushButton;

namespace quorvane::app {

class LogSettingsOverrideDialog : public QDialog {
    Q_OBJECT
public:
    using OnAdd = std::function<void(const std::string& endpoint, const std::optional<std::string>& method)>;
    LogSettingsOverrideDialog(cells::Store& store, OnAdd onAdd, QWidget* parent = nullptr);

    QComboBox* endpointBox() const { return m_endpoint; }
    QComboBox* methodBox() const { return m_method; }
    QPushButton* addButton() const { return m_add; }

private:
    void fillEndpoints();
    void fillMethods();
    void syncAdd();

    // Held by reference, so the store must outlive the dialog.
    cells::Store& m_store;
    OnAdd m_onAdd;
    QComboBox* m_endpoint;
    QComboBox* m_method;
    QPushButton* m_add;
};

} // namespace quorvane::app
