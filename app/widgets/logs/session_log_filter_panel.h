#pragma once

// The filter bar of the sessions page: refresh, endpoint and method drop-downs from the server's
// protocol, the "Open", "Slow" and "Error" check boxes, and "Log Settings"; beside refresh the live
// tail toggle and the "Kept" toggle (the kept sessions instead of the server's latest, filtered and
// searched alike), and before "Log Settings" the search field.

#include "cells/cells.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QPushButton;
class QToolButton;

namespace quorvane::app {

class LiveTailToggle;
class SearchField;

class SessionLogFilterPanel : public QWidget {
    Q_OBJECT
public:
    explicit SessionLogFilterPanel(cells::Store& store, QWidget* parent = nullptr);

    QToolButton* refreshButton() const { return m_refresh; }
    QComboBox* endpointBox() const { return m_endpoint; }
    QComboBox* methodBox() const { return m_method; }
    QCheckBox* openBox() const { return m_open; }
    QCheckBox* slowBox() const { return m_slow; }
    QCheckBox* errorBox() const { return m_error; }
    QPushButton* logSettingsButton() const { return m_logSettings; }
    LiveTailToggle* liveTailToggle() const { return m_liveTail; }
    QToolButton* keptToggle() const { return m_kept; }
    SearchField* searchField() const { return m_search; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void syncKept();

    cells::Store& m_store;
    QToolButton* m_refresh;
    QComboBox* m_endpoint;
    QComboBox* m_method;
    QCheckBox* m_open;
    QCheckBox* m_slow;
    QCheckBox* m_error;
    QPushButton* m_logSettings;
    LiveTailToggle* m_liveTail;
    QToolButton* m_kept;
    SearchField* m_search;
};

} // namespace quorvane::app
