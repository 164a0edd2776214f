#pragma once

// Remembers a window's size, position and maximised state in the preference store: restored when it
// is made (before it is first shown), saved a moment after the user stops moving or resizing it, and
// when it closes.

#include "preferences/preference_store.h"

#include <QObject>

#include <memory>

class QTimer;
class QWidget;

namespace quorvane::app {

class WindowStateKeeper : public QObject {
    Q_OBJECT
public:
    static constexpr int kSaveDelayMs = 500;

    WindowStateKeeper(QWidget* window, std::shared_ptr<prefs::PreferenceStore> preferences);
    ~WindowStateKeeper() override;

    // Writes the current geometry now.
    void save();
    bool hasPendingSave() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_window;
    std::shared_ptr<prefs::PreferenceStore> m_preferences;
    QTimer* m_delay;
    bool m_restoring = false;
};

} // namespace quorvane::app
