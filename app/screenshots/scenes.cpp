// The scenes of the screenshot tour, in the order they are taken. Each screen adds its own here.

#include "app/business/app_state.h"
#include "app/business/config_handler.h"
#include "app/screenshots/tour.h"
#include "app/business/health_data.h"
#include "app/business/kept_session_state.h"
#include "app/business/runtime_settings.h"
#include "app/business/session_log.h"
#include "app/business/session_search.h"
#include "app/widgets/logs/detailed_logging_bar.h"
#include "app/widgets/logs/entry_details_dialogs.h"
#include "app/widgets/logs/session_compare_view.h"
#include "app/models/session_log_table_model.h"
#include "app/widgets/logs/session_log_table.h"
#include "app/widgets/dialogs/log_settings.h"
#include "app/widgets/dialogs/project_manager.h"
#include "app/widgets/navigation/sign_in_page.h"
#include "app/widgets/sign_in/consent.h"

#include <QMainWindow>
#include <QPushButton>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>

namespace quorvane::app::screenshots {

namespace {

// The project the tour started with (the demo project), kept to come back to after a scene.
ProjectPtr& homeProject() {
    static ProjectPtr project;
    return project;
}

void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
}

// A project directory that is found but cannot be connected: its configuration lacks the insights
// server.
QString makeUnconnectableProject(const QString& root) {
    const QString path = root + QStringLiteral("/inventory_server");
    writeFile(path + QStringLiteral("/pubspec.yaml"), "name: inventory\n");
    writeFile(path + QStringLiteral("/config/generator.yaml"), "type: server\n");
    writeFile(path + QStringLiteral("/config/development.yaml"),
              "apiServer:\n  port: 8080\n  publicHost: localhost\n  publicPort: 8080\n  publicScheme: http\n");
    return path;
}

bool protocolSettled(Tour& tour) {
    const auto& info = tour.store().read(protocolInfoProvider);
    return !info.isLoading();
}

void backToHome(Tour& tour) {
    if (homeProject())
        tour.store().set(projectProvider, homeProject());
    tour.store().set(mainNavigationProvider, MainNavigation::sessions);
}

bool healthSettled(Tour& tour) { return !tour.store().read(healthDataProvider).isLoading(); }

void healthScene(std::vector<Scene>& scenes, const QString& name, const HealthDateRange& range) {
    scenes.push_back({name,
                      [range](Tour& tour) {
                          tour.store().set(mainNavigationProvider, MainNavigation::health);
                          tour.store().set(healthDateRangeProvider, range);
                      },
                      healthSettled,
                      [](Tour& tour) {
                          tour.store().set(healthDateRangeProvider, HealthDateRange::lastHour);
                          backToHome(tour);
                      }});
}

// Shows the sign-in page in the window in place of the application, as a signed-out user sees it.
QWidget*& takenCentral() {
    static QWidget* widget = nullptr;
    return widget;
}

void showSignInPage(Tour& tour) {
    auto* window = static_cast<QMainWindow*>(tour.window());
    takenCentral() = window->takeCentralWidget();
    window->setCentralWidget(new SignInPage(tour.store()));
}

void restoreApplication(Tour& tour) {
    auto* window = static_cast<QMainWindow*>(tour.window());
    if (takenCentral())
        window->setCentralWidget(takenCentral()); // deletes the sign-in page
    takenCentral() = nullptr;
}

bool sessionsLoaded(Tour& tour) {
    const auto& state = tour.store().read(sessionLogProvider);
    return state.hasData() && !state.isLoading();
}

// The row of the most telling session: one that failed with a stack trace and has log entries and
// queries; -1 without sessions.
int tellingRow(Tour& tour) {
    const auto& state = tour.store().read(sessionLogProvider);
    if (!state.hasData() || !state.value() || state.value()->empty())
        return -1;
    const SessionLogList& list = state.value();
    std::size_t best = 0;
    int bestScore = -1;
    for (std::size_t i = 0; i < list->size(); ++i) {
        const auto& s = (*list)[i];
        const int score = (s.sessionLogEntry.stackTrace ? 4 : 0) + (s.logs.empty() ? 0 : 2) + (s.queries.empty() ? 0 : 1);
        if (score > bestScore) {
            bestScore = score;
            best = i;
        }
    }
    return static_cast<int>(best);
}

// Selects session `row` of the loaded list in the sessions table, as a click on its row does, so
// that the row shows as selected beside its inspector.
void selectSession(Tour& tour, int row) {
    if (row < 0)
        return;
    const SessionLogList& list = tour.store().read(sessionLogProvider).value();
    const auto id = (*list)[static_cast<std::size_t>(row)].sessionLogEntry.id;
    if (auto* table = tour.window()->findChild<SessionLogTable*>(); table && table->isVisible() && id) {
        // The table may show the sessions in another order: find the row by its session id.
        const QAbstractItemModel* model = table->model();
        for (int r = 0; r < model->rowCount(); ++r) {
            if (model->index(r, SessionLogTableModel::sessionId).data().toString() == QString::number(*id)) {
                table->selectRow(r);
                table->scrollTo(model->index(r, 0));
                return;
            }
        }
    }
    tour.store().set(selectedLogEntryProvider, SessionLogInfoPtr(list, &(*list)[static_cast<std::size_t>(row)]));
}

void selectTellingSession(Tour& tour) { selectSession(tour, tellingRow(tour)); }

// The word the search scene looks for: the demo's calls are about orders.
const QString kSearchText = QStringLiteral("order");

// Selects the loaded session with the most places the search marks.
void selectMostMarkedSession(Tour& tour) {
    const SessionLogList& list = tour.store().read(sessionLogProvider).value();
    int best = -1;
    std::size_t most = 0;
    for (std::size_t i = 0; list && i < list->size(); ++i) {
        const auto hits = findSearchHits((*list)[i], kSearchText);
        const std::size_t marked = hits.logs.size() + hits.queries.size() + hits.messages.size();
        if (marked > most) {
            most = marked;
            best = static_cast<int>(i);
        }
    }
    selectSession(tour, best);
}

// The log entry of a session that tells most in its dialog: one with a stack trace, else one with an
// error, else the first; null when the session has none.
const service_client::LogEntry* tellingEntry(const SessionLogInfo& session) {
    const service_client::LogEntry* chosen = nullptr;
    for (const auto& entry : session.logs)
        if (!chosen || (entry.stackTrace && !chosen->stackTrace) || (entry.error && !chosen->error && !chosen->stackTrace))
            chosen = &entry;
    return chosen;
}

int entryScore(const service_client::LogEntry* entry) {
    return entry ? 1 + (entry->error ? 1 : 0) + (entry->stackTrace ? 2 : 0) : 0;
}

// Opens the dialog of a log entry of the session the window shows. When the shown session has no log
// entries, the session with the most telling entry is selected first, so that the inspector behind
// the dialog shows the session the entry belongs to.
void showTellingLogEntry(Tour& tour) {
    const auto& state = tour.store().read(sessionLogProvider);
    if (!state.hasData() || !state.value())
        return;
    SessionLogInfoPtr shown = tour.store().read(selectedLogEntryProvider);
    if (!shown || !tellingEntry(*shown)) {
        const SessionLogList list = state.value();
        int best = -1, bestScore = 0;
        for (std::size_t i = 0; i < list->size(); ++i) {
            const int score = entryScore(tellingEntry((*list)[i]));
            if (score > bestScore) {
                bestScore = score;
                best = static_cast<int>(i);
            }
        }
        selectSession(tour, best);
        shown = tour.store().read(selectedLogEntryProvider);
    }
    const service_client::LogEntry* chosen = shown ? tellingEntry(*shown) : nullptr;
    if (!chosen)
        return;
    auto* dialog = new LogEntryDetailsDialog(*chosen, tour.store(), tour.window());
    dialog->setObjectName(QStringLiteral("logEntryDetailsDialog"));
    dialog->setModal(false);
    dialog->show();
}

// Where the tour puts the kept sessions between its two passes, so that the scenes before the kept
// sessions' own show no kept marks in either theme.
QString keptAside(const KeptSessionStore& kept) {
    return kept.directory() + QStringLiteral(".aside");
}

void putKeptSessionsAside(Tour& tour) {
    if (const auto kept = selectedKeptSessionStore(tour.store()); kept && QDir(kept->directory()).exists())
        QDir().rename(kept->directory(), keptAside(*kept));
    refreshSessionLog(tour.store());
}

// Keeps the telling session and the next few of the loaded list (fetched afresh from the server, as
// "Keep Session" does) and leaves a cut-off kept file beside them, then shows the kept sessions.
void showKeptSessions(Tour& tour) {
    Tour::waitUntil([&] { return sessionsLoaded(tour); });
    const auto& state = tour.store().read(sessionLogProvider);
    const auto kept = selectedKeptSessionStore(tour.store());
    // The second theme's picture shows the sessions the first one kept.
    if (kept && QDir(keptAside(*kept)).exists())
        QDir().rename(keptAside(*kept), kept->directory());
    if (!kept || !kept->list().sessions.empty() || tour.store().read(keptViewProvider) || !state.hasData() ||
        !state.value() || state.value()->empty()) {
        setKeptView(tour.store(), true);
        return;
    }
    const SessionLogList list = state.value();
    std::vector<std::int64_t> ids;
    const int telling = tellingRow(tour);
    for (int row = 0; row < static_cast<int>(list->size()) && ids.size() < 5; ++row)
        if (row == telling || ids.size() < 4)
            if (const auto& id = (*list)[static_cast<std::size_t>(row)].sessionLogEntry.id)
                ids.push_back(*id);
    auto pending = std::make_shared<int>(static_cast<int>(ids.size()));
    for (const std::int64_t id : ids)
        [](cells::Store* store, std::int64_t id, std::shared_ptr<int> pending) -> QCoro::Task<void> {
            try {
                co_await keepSession(*store, id);
            } catch (const std::exception&) {
                // The session left the server's log meanwhile: the picture shows the others.
            }
            --*pending;
        }(&tour.store(), id, pending);
    Tour::waitUntil([&] { return *pending == 0; });
    // Session ids start at 1: this file name never holds a real session.
    if (!ids.empty()) {
        QFile good(kept->filePath(ids.front()));
        if (good.open(QIODevice::ReadOnly))
            writeFile(kept->directory() + QStringLiteral("/session-0.json"), good.readAll().left(120));
    }
    setKeptView(tour.store(), true);
}

bool keptSessionsShown(Tour& tour) {
    if (!tour.store().read(keptViewProvider) || !sessionsLoaded(tour))
        return false;
    if (!tour.store().read(selectedLogEntryProvider))
        selectTellingSession(tour);
    return true;
}

// Turns on detailed logging for the telling session's endpoint, as its inspector's "Log This
// Endpoint in Detail…" does, and waits for the bar.
void startDetailedLoggingScene(Tour& tour) {
    Tour::waitUntil([&] { return sessionsLoaded(tour); });
    // The newest kept session of the server's list, so that the kept marks show beside it.
    if (auto* table = tour.window()->findChild<SessionLogTable*>(); table && table->isVisible()) {
        const QAbstractItemModel* model = table->model();
        for (int r = 0; r < model->rowCount(); ++r) {
            if (model->index(r, SessionLogTableModel::sessionId).data(SessionLogTableModel::KeptRole).toBool()) {
                table->selectRow(r);
                table->scrollTo(model->index(r, 0));
                break;
            }
        }
    }
    if (!tour.store().read(selectedLogEntryProvider))
        selectTellingSession(tour);
    const SessionLogInfoPtr session = tour.store().read(selectedLogEntryProvider);
    if (!session || !session->sessionLogEntry.endpoint)
        return;
    [](cells::Store* store, std::string endpoint, std::optional<std::string> method) -> QCoro::Task<void> {
        try {
            co_await startDetailedLogging(*store, endpoint, method, 15);
        } catch (const std::exception&) {
            // The picture then lacks the bar; the tour says the scene was not ready.
        }
    }(&tour.store(), *session->sessionLogEntry.endpoint, session->sessionLogEntry.method);
}

bool detailedLoggingShown(Tour& tour) {
    for (auto* bar : tour.window()->findChildren<DetailedLoggingBar*>())
        if (bar->isVisible() && !bar->text().isEmpty())
            return sessionsLoaded(tour);
    return false;
}

// "Stop Now": puts the endpoint's log settings back before the next scene, and the kept sessions
// aside.
void stopDetailedLogging(Tour& tour) {
    bool done = false;
    [](cells::Store* store, bool* done) -> QCoro::Task<void> {
        try {
            co_await restoreDueDetailedLogging(*store, true);
        } catch (const std::exception&) {
        }
        *done = true;
    }(&tour.store(), &done);
    Tour::waitUntil([&] { return done; });
    putKeptSessionsAside(tour);
}

} // namespace

std::vector<Scene> allScenes() {
    std::vector<Scene> scenes;

    scenes.push_back({QStringLiteral("main-window"),
                      [](Tour& tour) {
                          // The first scene: the project shown now is the one to come back to.
                          homeProject() = tour.store().read(projectProvider);
                          tour.store().set(mainNavigationProvider, MainNavigation::sessions);
                      },
                      protocolSettled, {}});

    scenes.push_back({QStringLiteral("main-window-health"),
                      [](Tour& tour) { tour.store().set(mainNavigationProvider, MainNavigation::health); },
                      protocolSettled, backToHome});

    scenes.push_back({QStringLiteral("project-manager"),
                      [](Tour& tour) {
                          // A second project, so the list shows a highlighted row among others.
                          const QString other = tour.scratchDir() + QStringLiteral("/shop_server");
                          writeFile(other + QStringLiteral("/pubspec.yaml"), "name: shop\n");
                          writeFile(other + QStringLiteral("/config/generator.yaml"), "type: server\n");
                          writeFile(other + QStringLiteral("/config/development.yaml"), "{}\n");
                          const auto& list = tour.store().read(projectListProvider);
                          bool listed = false;
                          for (const auto& p : list)
                              listed = listed || p->path == QDir::toNativeSeparators(other);
                          if (!listed)
                              tour.store().notifier(projectListProvider).addProject(other);
                          showProjectManagerDialog(tour.window(), tour.store());
                      },
                      [](Tour& tour) { return tour.topLevel(QStringLiteral("projectManagerDialog")) != nullptr; },
                      [](Tour& tour) { delete tour.topLevel(QStringLiteral("projectManagerDialog")); }});

    scenes.push_back({QStringLiteral("project-failed-to-connect"),
                      [](Tour& tour) {
                          const QString path = makeUnconnectableProject(tour.scratchDir());
                          tour.store().set(projectProvider, tour.store().notifier(projectListProvider).addProject(path));
                      },
                      [](Tour& tour) { return tour.store().read(lastConnectionFailureProvider) != nullptr; },
                      backToHome});

    scenes.push_back({QStringLiteral("sessions"),
                      [](Tour& tour) { tour.store().set(mainNavigationProvider, MainNavigation::sessions); },
                      [](Tour& tour) {
                          if (!sessionsLoaded(tour))
                              return false;
                          if (!tour.store().read(selectedLogEntryProvider))
                              selectTellingSession(tour);
                          return true;
                      },
                      {}});

    scenes.push_back({QStringLiteral("search"),
                      [](Tour& tour) {
                          tour.store().set(mainNavigationProvider, MainNavigation::sessions);
                          tour.store().set(sessionSearchTextProvider, kSearchText);
                      },
                      [](Tour& tour) {
                          if (!sessionsLoaded(tour) || !tour.store().read(sessionSearchResultProvider))
                              return false;
                          selectMostMarkedSession(tour);
                          return true;
                      },
                      [](Tour& tour) {
                          tour.store().set(sessionSearchTextProvider, QString());
                          selectTellingSession(tour);
                      }});

    scenes.push_back({QStringLiteral("log-entry-details"), showTellingLogEntry,
                      [](Tour& tour) { return tour.topLevel(QStringLiteral("logEntryDetailsDialog")) != nullptr; },
                      [](Tour& tour) { delete tour.topLevel(QStringLiteral("logEntryDetailsDialog")); }});

    scenes.push_back({QStringLiteral("query-details"),
                      [](Tour& tour) {
                          // The longest query of the loaded sessions, laid out with "Format".
                          const auto& state = tour.store().read(sessionLogProvider);
                          const service_client::QueryLogEntry* chosen = nullptr;
                          if (state.hasData() && state.value())
                              for (const auto& session : *state.value())
                                  for (const auto& query : session.queries)
                                      if (!chosen || query.query.size() > chosen->query.size())
                                          chosen = &query;
                          if (!chosen)
                              return;
                          auto* dialog = new QueryLogEntryDetailsDialog(*chosen, tour.store(), tour.window());
                          dialog->setObjectName(QStringLiteral("queryDetailsDialog"));
                          dialog->setModal(false);
                          dialog->formatButton()->setChecked(true);
                          dialog->show();
                      },
                      [](Tour& tour) { return tour.topLevel(QStringLiteral("queryDetailsDialog")) != nullptr; },
                      [](Tour& tour) { delete tour.topLevel(QStringLiteral("queryDetailsDialog")); }});

    scenes.push_back({QStringLiteral("compare-sessions"),
                      [](Tour& tour) {
                          // Two sessions of the same call, the one with the most queries and another.
                          const auto& state = tour.store().read(sessionLogProvider);
                          if (!state.hasData() || !state.value())
                              return;
                          const auto& list = *state.value();
                          const service_client::SessionLogInfo* most = nullptr;
                          for (const auto& session : list)
                              if (!most || session.queries.size() > most->queries.size())
                                  most = &session;
                          const service_client::SessionLogInfo* other = nullptr;
                          for (const auto& session : list)
                              if (&session != most && most && session.sessionLogEntry.endpoint == most->sessionLogEntry.endpoint &&
                                  session.sessionLogEntry.method == most->sessionLogEntry.method &&
                                  (!other || session.queries.size() > other->queries.size()))
                                  other = &session;
                          if (!most || !other)
                              return;
                          auto keep = [&](const service_client::SessionLogInfo& s) {
                              return SessionLogInfoPtr(state.value(), &s);
                          };
                          const bool olderFirst =
                              session_report::comparedFirst(other->sessionLogEntry, most->sessionLogEntry);
                          auto* dialog = new SessionCompareDialog(olderFirst ? keep(*other) : keep(*most),
                                                                  olderFirst ? keep(*most) : keep(*other), tour.window());
                          dialog->setObjectName(QStringLiteral("compareSessionsDialog"));
                          dialog->resize(1100, 640);
                          dialog->show();
                      },
                      [](Tour& tour) { return tour.topLevel(QStringLiteral("compareSessionsDialog")) != nullptr; },
                      [](Tour& tour) { delete tour.topLevel(QStringLiteral("compareSessionsDialog")); }});

    scenes.push_back({QStringLiteral("kept-sessions"), showKeptSessions, keptSessionsShown,
                      [](Tour& tour) { setKeptView(tour.store(), false); }});

    scenes.push_back({QStringLiteral("detailed-logging"), startDetailedLoggingScene, detailedLoggingShown,
                      stopDetailedLogging});

    healthScene(scenes, QStringLiteral("health-hour"), HealthDateRange::lastHour);
    healthScene(scenes, QStringLiteral("health-days"), HealthDateRange::last5Days);
    healthScene(scenes, QStringLiteral("health-year"), HealthDateRange::oneYear);

    scenes.push_back({QStringLiteral("log-settings"),
                      [](Tour& tour) {
                          auto* dialog = new LogSettingsDialog(tour.store(), tour.window());
                          dialog->setObjectName(QStringLiteral("logSettingsDialog"));
                          dialog->setModal(false);
                          dialog->show();
                      },
                      [](Tour& tour) {
                          auto* dialog = static_cast<LogSettingsDialog*>(tour.topLevel(QStringLiteral("logSettingsDialog")));
                          return dialog && dialog->editor() != nullptr;
                      },
                      [](Tour& tour) { delete tour.topLevel(QStringLiteral("logSettingsDialog")); }});

    scenes.push_back({QStringLiteral("sign-in"), showSignInPage, {}, restoreApplication});

    scenes.push_back({QStringLiteral("consent"),
                      [](Tour& tour) {
                          showSignInPage(tour);
                          showConsentDialog(tour.window(), tour.store(), [](bool) {});
                      },
                      [](Tour&) {
                          for (QWidget* w : QApplication::topLevelWidgets())
                              if (w->isVisible() && qobject_cast<QDialog*>(w))
                                  return true;
                          return false;
                      },
                      [](Tour& tour) {
                          for (QWidget* w : QApplication::topLevelWidgets())
                              if (qobject_cast<QDialog*>(w))
                                  w->deleteLater();
                          restoreApplication(tour);
                      }});

    return scenes;
}

} // namespace quorvane::app::screenshots
