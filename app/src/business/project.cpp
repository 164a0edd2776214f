/*
 * Recognises server projects on disk and keeps the list of them, and the current one, in the
 * preferences. A directory becomes a project when its name, its pubspec and its config files fit;
 * the list is stored as paths and read again from disk on loading. ProjectListState changes a copy
 * of the list, publishes it with setState() and then starts the write. Project objects are
 * compared by pointer there, so the current project has to be the very object that is in the list.
 */
#include "app/business/project.h"

#include "app/business/app_state.h"
#include "app/business/console.h"

#include <yaml-cpp/yaml.h>

#include <QFileInfo>

#include <algorithm>
#include <fstream>
#include <string_view>
#include <sstream>
#include <stdexcept>

namespace quorvane::app {

namespace {

// Empty until preferences() is first called or setPreferences() fills it.
std::unique_ptr<prefs::PreferenceStore>& preferenceSlot() {
    static std::unique_ptr<prefs::PreferenceStore> store;
    return store;
}

// A directory of the same name does not count as the file.
bool fileExists(const QString& path) {
    QFileInfo info(path);
    return info.exists() && info.isFile();
}

// An empty text fails, which is what makes isCoreNumber() refuse a bare "0x" or an exponent
// without digits.
bool allOf(std::string_view s, std::string_view allowed) {
    return !s.empty() && s.find_first_not_of(allowed) == std::string_view::npos;
}

// True when a plain (unquoted) YAML scalar is a number under the core schema.
bool isCoreNumber(std::string_view s) {
    // The prefixes are tested before a sign is removed, so "0x1f" is a number but "+0x1f" is text.
    if (s.starts_with("0o"))
        return allOf(s.substr(2), "01234567");
    if (s.starts_with("0x"))
        return allOf(s.substr(2), "0123456789abcdefABCDEF");
    if (!s.empty() && (s[0] == '+' || s[0] == '-'))
        s.remove_prefix(1);
    if (s == ".inf" || s == ".Inf" || s == ".INF")
        return true;
    // Splits at the exponent: "1.5e-3" gives the mantissa "1.5" and the exponent "-3", whose sign
    // is dropped before the digits are checked.
    const auto e = s.find_first_of("eE");
    std::string_view mantissa = s.substr(0, e);
    if (e != std::string_view::npos) {
        std::string_view exponent = s.substr(e + 1);
        if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-'))
            exponent.remove_prefix(1);
        if (!allOf(exponent, "0123456789"))
            return false;
    }
    const auto dot = mantissa.find('.');
    if (dot == std::string_view::npos)
        return allOf(mantissa, "0123456789");
    const auto whole = mantissa.substr(0, dot), fraction = mantissa.substr(dot + 1);
    // One side of the dot may be empty, but not both: ".5" and "5." are numbers, "." is text. In
    // "1.2.3" the fraction "2.3" holds a dot, so the whole is text.
    return (whole.empty() || allOf(whole, "0123456789")) && (fraction.empty() || allOf(fraction, "0123456789")) &&
           !(whole.empty() && fraction.empty());
}

// True when a plain (unquoted) YAML scalar is text under the core schema, not a null, bool or number.
bool plainScalarIsText(std::string_view s) {
    // The words are matched exactly, so "tRue" or "yes" is text.
    static constexpr std::string_view nonText[] = {"",     "~",     "null",  "Null", "NULL", "true",  "True",
                                                   "TRUE", "false", "False", "FALSE", ".nan", ".NaN", ".NAN"};
    for (auto word : nonText)
        if (s == word)
            return false;
    return !isCoreNumber(s);
}

QString readPubspecName(const QString& pubspecPath) {
    std::ifstream file(pubspecPath.toStdString(), std::ios::binary);
    if (!file)
        throw std::runtime_error("Cannot open file " + pubspecPath.toStdString());
    std::stringstream content;
    content << file.rdbuf();
    const YAML::Node doc = YAML::Load(content.str());
    // An empty file loads as a null node and is refused here as well.
    if (!doc.IsMap())
        throw std::runtime_error(pubspecPath.toStdString() + " is not a YAML mapping");
    const YAML::Node name = doc["name"];
    // yaml-cpp gives a quoted scalar the tag "!", and quoted values are text whatever they
    // contain. So name: "123" is accepted while a plain name: 123 is refused.
    if (!name || !name.IsScalar() || (name.Tag() != "!" && !plainScalarIsText(name.Scalar())))
        throw std::runtime_error(pubspecPath.toStdString() + " has no text value for \"name\"");
    return QString::fromStdString(name.Scalar());
}

} // namespace

// Returns null without a message when the suffix or a required config file is missing. A pubspec
// that cannot be opened, parsed or used throws, and that is caught here, printed and turned into
// null as well.
ProjectPtr readProjectFromDirectory(const QString& path) {
    static const QString suffix = QStringLiteral("_server");
    // The comparison is case-sensitive and a trailing slash makes it fail: "/work/shop_server"
    // fits, "/work/shop_server/" does not.
    if (!path.endsWith(suffix))
        return nullptr;
    try {
        // Sub-paths are joined with a forward slash on every platform.
        const QString name = readPubspecName(path + QStringLiteral("/pubspec.yaml"));
        if (!fileExists(path + QStringLiteral("/config/generator.yaml")))
            return nullptr;
        if (!fileExists(path + QStringLiteral("/config/development.yaml")))
            return nullptr;
        // Development is certain at this point, since its file was required above; the other modes
        // are added when their files exist.
        QStringList runModes{QStringLiteral("development")};
        if (fileExists(path + QStringLiteral("/config/staging.yaml")))
            runModes.append(QStringLiteral("staging"));
        if (fileExists(path + QStringLiteral("/config/production.yaml")))
            runModes.append(QStringLiteral("production"));
        return std::make_shared<const Project>(Project{path, name, runModes});
    } catch (const std::exception& e) {
        printLine(QStringLiteral("Failed to load project: ") + QString::fromUtf8(e.what()));
        printLine(QStringLiteral("#0 readProjectFromDirectory (") + path + QStringLiteral(")"));
        return nullptr;
    }
}

prefs::PreferenceStore& preferences() {
    auto& store = preferenceSlot();
    if (!store)
        store = std::make_unique<prefs::SettingsPreferenceStore>();
    return *store;
}

// Destroys the previous store, so references obtained from preferences() before this call must not
// be used afterwards. Passing null makes the next preferences() call create the settings store
// again.
void setPreferences(std::unique_ptr<prefs::PreferenceStore> store) {
    preferenceSlot() = std::move(store);
}

QCoro::Task<ProjectList> loadProjectsFromPrefs() {
    const auto paths = co_await preferences().getStringList(QString::fromLatin1(kProjectsKey));
    ProjectList projects;
    if (!paths)
        co_return projects;
    // A stored path that no longer reads as a project is left out of the result; the stored list
    // itself is not changed here.
    for (const QString& path : *paths)
        if (auto project = readProjectFromDirectory(path))
            projects.append(std::move(project));
    co_return projects;
}

QCoro::Task<ProjectPtr> loadCurrentProjectFromPrefs(ProjectList projects) {
    const auto current = co_await preferences().getString(QString::fromLatin1(kCurrentProjectPathKey));
    if (!current)
        co_return ProjectPtr{};
    // Returns the object out of the given list instead of reading the directory again, because
    // removeProject() recognises the current project by its pointer. A stored path that is not in
    // the list gives null.
    for (const auto& project : projects)
        if (project->path == *current)
            co_return project;
    co_return ProjectPtr{};
}

QCoro::Task<void> storeProjectsInPrefs(ProjectList projects) {
    // The paths are taken now, so a later change of the list cannot alter this write.
    QStringList paths;
    paths.reserve(projects.size());
    for (const auto& project : projects)
        paths.append(project->path);
    co_await preferences().setStringList(QString::fromLatin1(kProjectsKey), paths);
}

QCoro::Task<void> storeCurrentProjectInPrefs(ProjectPtr project) {
    if (project)
        co_await preferences().setString(QString::fromLatin1(kCurrentProjectPathKey), project->path);
    else
        co_await preferences().remove(QString::fromLatin1(kCurrentProjectPathKey));
}

ProjectListState::ProjectListState(cells::Store& store) : Notifier(initialProjectList()), m_store(store) {}

ProjectPtr ProjectListState::addProject(const QString& path) {
    auto project = readProjectFromDirectory(path);
    if (!project)
        return nullptr;
    ProjectList list = state();
    list.append(project);
    // QString's operator< compares UTF-16 code units: upper case before lower case, prefixes first.
    std::stable_sort(list.begin(), list.end(), [](const ProjectPtr& a, const ProjectPtr& b) { return a->name < b->name; });
    setState(list);
    storeProjectsInPrefs(list); // started, not awaited
    return project;
}

void ProjectListState::removeProject(const ProjectPtr& project) {
    ProjectList list = state();
    auto it = std::find(list.begin(), list.end(), project);
    if (it != list.end())
        list.erase(it);
    setState(list);
    storeProjectsInPrefs(list); // started, not awaited
    // Clears the selection when it was the removed project, so the current project does not stay
    // one that the list no longer has.
    if (m_store.read(projectProvider) == project)
        m_store.set(projectProvider, ProjectPtr{});
}

} // namespace quorvane::app
