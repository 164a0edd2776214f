#pragma once

// A guided tour of the application for screenshots: it starts the real root view, and for each scene
// sets cells or opens dialogs, waits until the data has arrived, and saves a picture of the window in
// the light and the dark theme.

#include "app/quorvane_gui_app.h"

#include <QDir>
#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace quorvane::app::screenshots {

class Tour;

struct Scene {
    QString name; // the file name stem: <name>-light.png, <name>-dark.png
    // Puts the application into the state to show.
    std::function<void(Tour&)> setup;
    // True once the scene has what it shows (polled, bounded); empty: ready at once.
    std::function<bool(Tour&)> ready;
    // Undoes what setup did that the next scene must not see (closes dialogs and the like).
    std::function<void(Tour&)> teardown;
};

// Every scene, in order. Scenes of other screens are appended in scenes.cpp.
std::vector<Scene> allScenes();

class Tour {
public:
    Tour(QuorvaneGuiApp& root, QDir outputDir);

    cells::Store& store() { return m_root.store(); }
    QWidget* window() { return m_root.window(); }
    // A scratch directory that lives as long as the tour (for made-up project directories).
    QString scratchDir() const;

    // Runs the event loop until `done` holds or `timeoutMs` passed; returns whether it holds.
    static bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000);
    // Runs the event loop for a while (animations, layouts).
    void settle(int ms = 300);
    // The visible top-level widget with this object name, or null.
    QWidget* topLevel(const QString& objectName) const;

    // Runs every scene in the light and the dark theme; returns the number of failures.
    int run(const std::vector<Scene>& scenes, const QStringList& only);
    // With a label, run() takes the light theme only and names the pictures <scene>-<label>.png (for
    // pictures at another scale factor beside the usual ones).
    void setLabel(const QString& label) { m_label = label; }

private:
    QImage capture();
    QuorvaneGuiApp& m_root;
    QDir m_out;
    QString m_scratch;
    QString m_label;
};

} // namespace quorvane::app::screenshots
