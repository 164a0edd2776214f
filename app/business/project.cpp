/*
 * Turns directories into project objects and keeps their paths, and the path of the selected one,
 * in the preferences. The list has to be loaded before the current project, which is looked up by
 * path among the loaded objects. Later changes go through the notifier: it replaces its list first
 * and then starts writing all the paths without waiting for the end of the write. Removing the
 * selected project also empties the selection.
 */
#include "app/business/project.h"

#include "app/business/app_services.h"
#include "app/business/app_state.h"
#include "app/business/console.h"

#include "quorvane_shared/yaml.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <fstream>
#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace quorvane::app {

namespace {

bool fileExists(const QString& path) {
    // A directory with the wanted name does not count as the file.
    QFileInfo info(path);
    return info.exists() && info.isFile();
}

QString readPubspecName(const QString& pubspecPath) {
    // The path is passed on as UTF-16, so on Windows it does not depend on the local code page.
    std::ifstream file(std::filesystem::path(pubspecPath.toStdU16String()), std::ios::binary);
    if (!file)
        throw std::runtime_error("Cannot open file " + pubspecPath.toStdString());
    std::stringstream content;
    content << file.rdbuf();
    const shared::YamlValue doc = shared::parseYaml(content.str());
    if (!doc.isMap())
        throw std::runtime_error(pubspecPath.toStdString() + " is not a YAML mapping");
    const shared::YamlValue* name = doc.find("name");
    // A missing name, or one that is a list or a mapping, throws here; readProjectFromDirectory
    // turns that into a printed message and null.
    if (!name || !name->isString())
        throw std::runtime_error(pubspecPath.toStdString() + " has no text value for \"name\"");
    return QString::fromStdString(name->asString());
}

} // namespace

ProjectPtr readProjectFromDirectory(const QString& given) {
    // Shown and compared as the platform writes paths: a folder picked on Windows comes back as
    // "C:/Users/...", one typed or remembered may be "C:\Users\...".
    const QString path = QDir::toNativeSeparators(given);
    static const QString suffix = QStringLiteral("_server");
    // Tested before any file is read, so other directories are turned down without a message. A
    // path that ends in a separator, such as "shop_server/", is turned down as well.
    if (!path.endsWith(suffix))
        return nullptr;
    try {
        // Sub-paths are joined with a forward slash on every platform.
        const QString name = readPubspecName(path + QStringLiteral("/pubspec.yaml"));
        // The name has been read by now, so a bad pubspec.yaml is reported even when the
        // configuration files are missing too. A missing configuration file alone gives null
        // without a message.
        if (!fileExists(path + QStringLiteral("/config/generator.yaml")))
            return nullptr;
        if (!fileExists(path + QStringLiteral("/config/development.yaml")))
            return nullptr;
        QStringList runModes{QStringLiteral("development")};
        if (fileExists(path + QStringLiteral("/config/staging.yaml")))
            runModes.append(QStringLiteral("staging"));
        if (fileExists(path + QStringLiteral("/config/production.yaml")))
            runModes.append(QStringLiteral("production"));
        return std::make_shared<const Project>(Project{path, name, runModes});
    } catch (const std::exception& e) {
        // The error stops here and callers see only null, so one unreadable directory does not
        // keep loadProjectsFromPrefs from reading the others.
        printLine(QStringLiteral("Failed to load project: ") + QString::fromUtf8(e.what()));
        printLine(QStringLiteral("#0 readProjectFromDirectory (") + path + QStringLiteral(")"));
        return nullptr;
    }
}

std::unique_ptr<prefs::PreferenceStore> openDefaultPreferences() {
    const QString file = qEnvironmentVariable("QUORVANE_PREFERENCES_FILE");
    // A variable set to an empty text counts as not set.
    if (!file.isEmpty())
        return std::make_unique<prefs::SettingsPreferenceStore>(file);
    return std::make_unique<prefs::SettingsPreferenceStore>();
}

QCoro::Task<ProjectList> loadProjectsFromPrefs(prefs::PreferenceStore& preferences) {
    const auto paths = co_await preferences.getStringList(QString::fromLatin1(kProjectsKey));
    ProjectList projects;
    if (!paths)
        co_return projects;
    // A path that no longer holds a project is left out of the result; the stored list is not
    // changed here.
    for (const QString& path : *paths)
        if (auto project = readProjectFromDirectory(path))
            projects.append(std::move(project));
    co_return projects;
}

QCoro::Task<ProjectPtr> loadCurrentProjectFromPrefs(prefs::PreferenceStore& preferences, ProjectList projects) {
    const auto current = co_await preferences.getString(QString::fromLatin1(kCurrentProjectPathKey));
    if (!current)
        co_return ProjectPtr{};
    // Returns the list's own pointer, because projects are compared by identity. The stored path
    // gets native separators first, as Project::path did when it was read.
    for (const auto& project : projects)
        if (project->path == QDir::toNativeSeparators(*current))
            co_return project;
    co_return ProjectPtr{};
}

QCoro::Task<void> storeProjectsInPrefs(prefs::PreferenceStore& preferences, ProjectList projects) {
    // The paths are taken now, so a later change of the list cannot alter this write.
    QStringList paths;
    paths.reserve(projects.size());
    for (const auto& project : projects)
        paths.append(project->path);
    co_await preferences.setStringList(QString::fromLatin1(kProjectsKey), paths);
}

QCoro::Task<void> storeCurrentProjectInPrefs(prefs::PreferenceStore& preferences, ProjectPtr project) {
    // No project is stored as an absent key, which loadCurrentProjectFromPrefs reads back as null.
    if (project)
        co_await preferences.setString(QString::fromLatin1(kCurrentProjectPathKey), project->path);
    else
        co_await preferences.remove(QString::fromLatin1(kCurrentProjectPathKey));
}

// The base class is initialized before m_store, so the starting list has to come from the
// parameter.
ProjectListState::ProjectListState(cells::Store& store) : Notifier(initialProjectList(store)), m_store(store) {}

ProjectPtr ProjectListState::addProject(const QString& path) {
    auto project = readProjectFromDirectory(path);
    if (!project)
        return nullptr;
    ProjectList list = state();
    // Appended last and then sorted stably, so among equal names the newly added project comes
    // after the older ones.
    list.append(project);
    // QString's operator< compares UTF-16 code units: upper case before lower case, prefixes first.
    std::stable_sort(list.begin(), list.end(), [](const ProjectPtr& a, const ProjectPtr& b) { return a->name < b->name; });
    setState(list);
    storeProjectsInPrefs(*appServices(m_store).preferences, list); // started, not awaited
    return project;
}

void ProjectListState::removeProject(const ProjectPtr& project) {
    ProjectList list = state();
    // Compares pointers: another entry for the same directory stays in the list.
    auto it = std::find(list.begin(), list.end(), project);
    if (it != list.end())
        list.erase(it);
    setState(list);
    storeProjectsInPrefs(*appServices(m_store).preferences, list); // started, not awaited
    if (m_store.read(projectProvider) == project)
        m_store.set(projectProvider, ProjectPtr{});
}

} // namespace quorvane::app
