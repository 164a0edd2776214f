#pragma once

// The log settings dialog: the connected server's global log settings and its endpoint and method
// overrides, edited in the dialog's own copy of the loaded settings and sent in one call on Save;
// Cancel drops the copy.

#include "app/business/runtime_settings.h"

#include "cells/cells.h"

#include <QDialog>

#include <functional>
#include <optional>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListView;
class QModelIndex;
class QPushButton;
class QStackedWidget;

namespace quorvane::app {

class LogSettingsOverrideModel;

// Opens the dialog, modal, over `parent`.
void showLogSettingsDialog(QWidget* parent, cells::Store& store);

// The editor of one LogSettings: every change is written into `settings` at once.
class LogSettingsEditor : public QWidget {
    Q_OBJECT
public:
    // `isMethodOverride` locks continuous stream logging, which a single method cannot change.
    LogSettingsEditor(LogSettings& settings, bool isMethodOverride, QWidget* parent = nullptr);

private:
    void syncEnabled();
    QWidget* durationField(double LogSettings::*member);

    LogSettings& m_settings;
    QCheckBox* m_logAllSessions = nullptr;
    QCheckBox* m_logFailedSessions = nullptr;
    QCheckBox* m_logSlowSessions = nullptr;
    QCheckBox* m_continuous = nullptr;
    QCheckBox* m_logAllQueries = nullptr;
    QCheckBox* m_logFailedQueries = nullptr;
    QCheckBox* m_logSlowQueries = nullptr;
};

// The log level drop-down: debug, info, warning, error, fatal with their icons; the value is the index.
class LogLevelProp : public QWidget {
    Q_OBJECT
public:
    LogLevelProp(int index, std::function<void(int)> onChanged, QWidget* parent = nullptr);
    QComboBox* comboBox() const { return m_combo; }

private:
    QComboBox* m_combo;
};

class LogSettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit LogSettingsDialog(cells::Store& store, QWidget* parent = nullptr);

    // The dialog's actions.
    void addOverride(const std::string& endpoint, const std::optional<std::string>& method);
    void deleteOverride(std::size_t position);
    void clearLogs();
    void save();

    // The dialog's copy of the loaded settings, which its editors change; null until they are loaded.
    RuntimeSettings* editedSettings();

    QListView* overrideList() const { return m_list; }
    // Where an override row's close mark is drawn while the pointer is over it, in the list's viewport.
    QRect closeMarkOf(const QModelIndex& index) const;
    LogSettingsEditor* editor() const { return m_editor; }
    // "Delete Override" under the editor of a chosen override (null while "Global" is chosen): the
    // keyboard's and assistive technology's way to what the list's close mark does.
    QPushButton* deleteOverrideButton() const { return m_deleteOverride; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showState();
    void rebuildPanes();
    // Makes the list entry at `index` the edited one ("Global" or an override; headings do nothing).
    void choose(const QModelIndex& index);
    // Puts the editor between the list and the buttons in the Tab order.
    void orderTabStops();

    cells::Store& m_store;
    std::optional<RuntimeSettings> m_edited;
    QStackedWidget* m_body = nullptr;
    QWidget* m_busy = nullptr;
    QWidget* m_errorHolder = nullptr;
    QWidget* m_loaded = nullptr;
    QWidget* m_editorHolder = nullptr;
    QListView* m_list = nullptr;
    LogSettingsOverrideModel* m_model = nullptr;
    LogSettingsEditor* m_editor = nullptr;
    QPushButton* m_deleteOverride = nullptr;
    QPushButton* m_addButton = nullptr;
    QPushButton* m_clearButton = nullptr;
    QPushButton* m_saveButton = nullptr;
    QPoint m_releasedAt; // in the list's viewport
};

// Asks whether to clear every stored log. True on "Clear".
bool confirmClearLogs(QWidget* parent);

} // namespace quorvane::app
