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
    QString path;         // as given, not normalised; also the key in the preference store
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

// The application's preference store (set at start-up; tests set their own).
prefs::PreferenceStore& preferences();
void setPreferences(std::unique_ptr<prefs::PreferenceStore> store);

QCoro::Task<ProjectList> loadProjectsFromPrefs();
QCoro::Task<ProjectPtr> loadCurrentProjectFromPrefs(ProjectList projects);
QCoro::Task<void> storeProjectsInPrefs(ProjectList projects);
QCoro::Task<void> storeCurrentProjectInPrefs(ProjectPtr project);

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
