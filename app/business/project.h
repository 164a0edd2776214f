#pragma once

// Projects: server directories on the local disk that the application knows about, remembered in
// the preference store.

#include "cells/cells.h"
#include "preferences/preference_store.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace quorvane::app {

// A known server directory. Immutable once made; compared by identity (the pointer), never by value.
struct Project {
    QString path;         // as given, in the platform's separators (backslashes on Windows); also the
                          // key in the preference store
    QString name;         // top-level "name" of the directory's pubspec.yaml
    QStringList runModes; // "development" first, then "staging" and "production" when present
};
using ProjectPtr = std::shared_ptr<const Project>;
using ProjectList = QList<ProjectPtr>;

inline constexpr auto kProjectsKey = "projects";
inline constexpr auto kCurrentProjectPathKey = "current_project_path";

// The project in a directory, or null when the directory is not a project. A directory whose
// pubspec.yaml is unreadable or lacks a text "name" prints "Failed to load project: " and the error.
ProjectPtr readProjectFromDirectory(const QString& path);

// The remembered projects and the current project in a preference store.
QCoro::Task<ProjectList> loadProjectsFromPrefs(prefs::PreferenceStore& preferences);
QCoro::Task<ProjectPtr> loadCurrentProjectFromPrefs(prefs::PreferenceStore& preferences, ProjectList projects);
QCoro::Task<void> storeProjectsInPrefs(prefs::PreferenceStore& preferences, ProjectList projects);
QCoro::Task<void> storeCurrentProjectInPrefs(prefs::PreferenceStore& preferences, ProjectPtr project);

// The preference store named by QUORVANE_PREFERENCES_FILE (an INI file), or else the user's own.
// The application and the command-line tool share it, so a demo or a test can keep to a scope of
// its own.
std::unique_ptr<prefs::PreferenceStore> openDefaultPreferences();

// The notifier behind projectListProvider.
class ProjectListState : public cells::Notifier<ProjectList> {
public:
    explicit ProjectListState(cells::Store& store);

    // Adds the project in `path` (even when it is listed already) and keeps the list sorted by name,
    // code unit by code unit. Null, and no change, when the directory is not a project.
    ProjectPtr addProject(const QString& path);
    // Removes this very project object; clears the selection when it was the selected project.
    void removeProject(const ProjectPtr& project);

private:
    cells::Store& m_store;
};

} // namespace quorvane::app
