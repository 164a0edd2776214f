/*
 * Builds the sessions page and keeps its parts in step through the shared store. Each state of
 * sessionLogProvider reaches apply(), which feeds the table model, shows an error page or leaves
 * the choice of the busy page to showBusyWhileLoading(). The selection lives in
 * selectedLogEntryProvider: clicks and model changes write it there, and one listener carries it
 * to the inspector and the table. The count line is worked out anew from the table and the store
 * whenever it is announced. The inspector's width is loaded and saved apart from all this, through
 * the preferences.
 */
#include "app/widgets/logs/log_viewer.h"

#include "app/widgets/logs/detailed_logging_bar.h"
#include "app/widgets/logs/detailed_logging_restorer.h"
#include "app/widgets/logs/keep_session_action.h"
#include "app/widgets/logs/kept_notices.h"

#include "app/widgets/pages/error_page.h"

#include "app/business/app_services.h"
#include "app/business/desktop_habits.h"
#include "app/business/kept_session_state.h"
#include "app/business/session_search.h"
#include "app/models/async_binding.h"
#include "app/models/session_log_table_model.h"
#include "app/widgets/common/accessibility.h"
#include "app/widgets/logs/list_property_row.h"
#include "app/widgets/logs/failure_notifier.h"
#include "app/widgets/logs/live_tail_toggle.h"
#include "app/widgets/logs/search_field.h"
#include "app/widgets/logs/session_log_filter_panel.h"
#include "app/widgets/logs/session_export_actions.h"
#include "app/widgets/logs/session_log_properties.h"
#include "app/widgets/logs/session_log_table.h"

#include <QPointer>
#include <QProgressBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvane::app {

namespace {

// Every move of the divider restarts this wait, so one drag stores the width once, 400 ms after
// the last movement, instead of at every pixel.
constexpr int kSplitSaveDelayMs = 400;

} // namespace

QString sessionCountText(int shown, bool narrowed) {
    if (shown == 0)
        return narrowed ? QStringLiteral("No sessions match") : QStringLiteral("No sessions");
    return shown == 1 ? QStringLiteral("1 session") : QStringLiteral("%1 sessions").arg(shown);
}

// The unreadable count is added whatever the first part says: (0, true, 2) gives "No kept sessions
// match, 2 unreadable files".
QString keptSessionCountText(int shown, bool narrowed, int unreadable) {
    QString text;
    if (shown == 0)
        text = narrowed ? QStringLiteral("No kept sessions match") : QStringLiteral("No kept sessions");
    else
        text = shown == 1 ? QStringLiteral("1 kept session") : QStringLiteral("%1 kept sessions").arg(shown);
    if (unreadable > 0)
        text += unreadable == 1 ? QStringLiteral(", 1 unreadable file")
                                : QStringLiteral(", %1 unreadable files").arg(unreadable);
    return text;
}

// The order matters: most widget pointers have no initial value, so the bindings, watches and
// direct calls at the end may run only once the table, inspector, notices and status line exist.
LogViewer::LogViewer(cells::Store& store, QWidget* parent) : QWidget(parent), m_store(store) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_filterPanel = new SessionLogFilterPanel(store, this);
    layout->addWidget(m_filterPanel);
    layout->addWidget(new DetailedLoggingBar(store, this));
    m_removal = new KeptRemovalNotice(store, this);
    layout->addWidget(m_removal);
    m_unreadable = new UnreadableKeptNotice(this);
    layout->addWidget(m_unreadable);
    layout->addWidget(makeDivider(Qt::Horizontal, this));
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack, 1);

    m_busy = new QWidget(m_stack);
    auto* busyLayout = new QVBoxLayout(m_busy);
    auto* spinner = new QProgressBar(m_busy);
    // A range of 0 to 0 makes QProgressBar run as an indicator without a known end.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(160);
    busyLayout->addWidget(spinner, 0, Qt::AlignCenter);
    // As the first page added it becomes the stack's current one, so showing() starts out as
    // loading.
    m_stack->addWidget(m_busy);

    // The table takes the width the inspector leaves; the inspector keeps its width when the window
    // is resized. The panel paints the divider line on its own left edge.
    m_splitter = new QSplitter(Qt::Horizontal, m_stack);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(3);
    m_table = new SessionLogTable([this](SessionLogInfoPtr session) { select(std::move(session)); }, m_splitter);
    installSessionExportActions(m_table, m_store);
    installKeepSessionShortcut(m_table, m_store);
    new DetailedLoggingRestorer(m_store, this);
    m_properties = new SessionLogProperties(m_store, m_splitter);
    m_splitter->addWidget(m_table);
    m_splitter->addWidget(m_properties);
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 0);
    // Starting sizes only; restoreSplit() replaces them once a stored width has been read.
    m_splitter->setSizes({1000, kSessionLogPropertiesWidth});
    m_stack->addWidget(m_splitter);
    m_status = new accessibility::StatusAnnouncement(this);
    m_status->setObjectName(QStringLiteral("sessionsStatus"));
    m_status->setContentsMargins(8, 2, 8, 2);
    // The width hint is ignored so that a long error text in this line cannot force the window
    // wider.
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    layout->addWidget(makeDivider(Qt::Horizontal, this));
    layout->addWidget(m_status);
    m_saveSplit = new QTimer(this);
    m_saveSplit->setSingleShot(true);
    m_saveSplit->setInterval(kSplitSaveDelayMs);
    connect(m_saveSplit, &QTimer::timeout, this, &LogViewer::saveSplit);
    // The overload without arguments is picked on purpose: start(int) would take the divider's
    // position as the interval.
    connect(m_splitter, &QSplitter::splitterMoved, m_saveSplit, qOverload<>(&QTimer::start));
    restoreSplit();

    m_filterPanel->searchField()->setNavigationTarget(m_table);
    m_liveTail = new LiveTailTimer(store, this, [this] { refreshQuietly(); });
    m_failures = new FailureNotifier(store, this);

    // The rows follow the answers; the selection follows its session: it takes the newer version of a
    // changed session, and goes when its session does or when another list is shown afresh.
    SessionLogTableModel* model = m_table->sessionModel();
    m_failures->follow(model);
    // A merge can bring a new object for the selected session. Storing that object sends it
    // through the selection listener, so the inspector does not go on showing the old version.
    connect(model, &SessionLogTableModel::answerMerged, this,
            [this](const QList<SessionLogInfoPtr>&, const QList<SessionLogInfoPtr>& updated) {
                const SessionLogInfoPtr& selected = m_store.read(selectedLogEntryProvider);
                if (!selected)
                    return;
                // The key is taken before the loop because `selected` may refer to the store's own
                // value, which set() replaces.
                const SessionKey key = sessionKey(*selected);
                for (const SessionLogInfoPtr& session : updated)
                    if (sessionKey(*session) == key)
                        m_store.set(selectedLogEntryProvider, session);
            });
    // This has to run before the removal, while rowOf() can still find the session. The range
    // includes both ends: with row 4 selected, removing rows 3 to 5 clears the selection. With
    // nothing selected the row is -1, which is below any `first`.
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this, model](const QModelIndex&, int first, int last) {
        const SessionLogInfoPtr& selected = m_store.read(selectedLogEntryProvider);
        const int row = selected ? model->rowOf(sessionKey(*selected)) : -1;
        if (row >= first && row <= last)
            m_store.set(selectedLogEntryProvider, SessionLogInfoPtr());
    });
    connect(model, &QAbstractItemModel::modelReset, this,
            [this] { m_store.set(selectedLogEntryProvider, SessionLogInfoPtr()); });
    // A null session passes through here as well, and so clears both the inspector and the table's
    // highlight.
    m_selection = m_store.listen(selectedLogEntryProvider, [this] {
        const SessionLogInfoPtr& session = m_store.read(selectedLogEntryProvider);
        m_properties->setSession(session);
        m_table->showSelected(session.get());
    });

    bindAsync<SessionLogList>(store, this, sessionLogProvider,
                              [this](const cells::AsyncValue<SessionLogList>& state) { apply(state); });
    // New inputs show the busy indicator until their answer is in; a live tick keeps the table shown.
    connect(m_filterPanel->refreshButton(), &QToolButton::clicked, this, &LogViewer::showBusyWhileLoading);
    m_store.watch(this, sessionLogFilterProvider, [this] { showBusyWhileLoading(); });
    m_store.watch(this, projectConfigProvider, [this] { showBusyWhileLoading(); });
    m_store.watch(this, keptViewProvider, [this] { showBusyWhileLoading(); });
    // A second watch on the same provider: switching lists also swaps the marks and the notice,
    // whether or not a load is running.
    m_store.watch(this, keptViewProvider, [this] { updateKept(); });
    m_store.watch(this, keptSessionsProvider, [this] { updateKept(); });
    updateKept();
    m_store.watch(this, sessionSearchResultProvider, [this] { applySearch(); });
    applySearch();
}

// A width still waiting for its timer is stored now, or a drag just before closing would be lost.
// The timer and the splitter are still alive here, since QWidget deletes its children only after
// this body; the store must be alive too.
LogViewer::~LogViewer() {
    if (m_saveSplit->isActive())
        saveSplit();
}

// The state is read off the stack's current page, so there is no separate flag to keep in step.
// m_errorView stays set after a later success, which is why it is compared with the current page
// and not just tested for null.
LogViewer::Showing LogViewer::showing() const {
    if (m_stack->currentWidget() == m_splitter)
        return Showing::loaded;
    if (m_errorView && m_stack->currentWidget() == m_errorView)
        return Showing::error;
    return Showing::loading;
}

// The fetch must be started first, because showBusyWhileLoading() does nothing unless a load is
// running.
void LogViewer::refresh() {
    refreshSessionLog(m_store);
    showBusyWhileLoading();
}

// apply() leaves the table up while this load runs, but replaces an error page with the busy one.
void LogViewer::refreshQuietly() {
    m_store.refresh(sessionLogProvider);
}

void LogViewer::focusSearch() {
    SearchField* field = m_filterPanel->searchField();
    field->setFocus(Qt::ShortcutFocusReason);
    field->selectAll();
}

// Data is tested first, so a state that carries both data and an error shows the table.
void LogViewer::apply(const cells::AsyncValue<SessionLogList>& state) {
    if (state.hasData()) {
        // Taken before the stack is switched below; afterwards it would be true every time.
        const bool wasShown = showing() == Showing::loaded;
        const SessionLogTableModel::Scope scope{m_store.read(projectConfigProvider).get(), m_store.read(keptViewProvider)};
        // Compared with the scope of the rows still in the model, so this must come before
        // showAnswer() hands over the new one.
        const bool afresh = scope != m_table->sessionModel()->scope();
        m_table->sessionModel()->showAnswer(state.value(), scope);
        m_stack->setCurrentWidget(m_splitter);
        // Live tail announces only a change of what the count line says.
        announceCount(!wasShown || afresh);
        return;
    }
    if (state.hasError()) {
        // The rows stay behind the error, so that the next answer merges into them.
        showError(state.error());
        return;
    }
    // Loading: whatever is shown stays until the answer is in, unless nothing is.
    if (!state.isRefreshing() || showing() == Showing::error)
        showBusyWhileLoading();
}

// Safe to call on any change of input: without a running load, or with the busy page already up,
// nothing happens. Once the busy page has been up, apply() announces the next count even if it is
// again "42 sessions".
void LogViewer::showBusyWhileLoading() {
    if (!m_store.read(sessionLogProvider).isLoading() || showing() == Showing::loading)
        return;
    m_stack->setCurrentWidget(m_busy);
    m_status->setText(QStringLiteral("Loading sessions"));
}

void LogViewer::select(SessionLogInfoPtr session) {
    const SessionLogInfoPtr& selected = m_store.read(selectedLogEntryProvider);
    // The same session as shown in the inspector keeps the inspector as it is.
    if (selected && session && sessionKey(*selected) == sessionKey(*session) && !sessionChanged(*selected, *session))
        return;
    // A null session gets here too and clears the selection.
    m_store.set(selectedLogEntryProvider, std::move(session));
}

// With `always` false, a live tick that leaves 42 sessions stays silent, and one that makes it 43
// is announced.
void LogViewer::announceCount(bool always) {
    const QString text = countText();
    if (always || text != m_status->text())
        m_status->announce(text);
}

QString LogViewer::countText() const {
    // A search text of nothing but spaces does not count as narrowing.
    const bool narrowed = m_store.read(sessionLogFilterProvider).has_value() ||
                          !m_store.read(sessionSearchTextProvider).trimmed().isEmpty();
    // Counts the rows of the model the table presents, which need not be sessionModel().
    const int shown = m_table->model()->rowCount();
    // The list is told by the scope of the rows, not by keptViewProvider, which may already have
    // changed while the old rows are still in the table.
    if (!m_table->sessionModel()->scope().kept)
        return sessionCountText(shown, narrowed);
    int unreadable = 0;
    try {
        unreadable = static_cast<int>(m_store.read(keptSessionsProvider)->unreadable.size());
    } catch (const std::exception&) {
        // The kept sessions could not be listed at all; the page shows that error instead.
    }
    return keptSessionCountText(shown, narrowed, unreadable);
}

// Marks and notice exclude each other: the server's list gets marks and an empty notice, the kept
// list gets the notice and no marks. The empty values are passed on purpose, to clear what the
// other list left behind.
void LogViewer::updateKept() {
    const bool keptView = m_store.read(keptViewProvider);
    KeptSessionListingPtr listing;
    try {
        // If this read throws, `listing` stays null and both calls below pass empty values.
        listing = m_store.read(keptSessionsProvider);
    } catch (const std::exception&) {
        // No data folder: nothing is kept, and the kept view shows the error.
    }
    m_table->setKeptMarks(!keptView && listing ? keptSessionMarks(*listing) : KeptSessionMarks{});
    m_unreadable->setFiles(keptView && listing ? listing->unreadable : std::vector<UnreadableKeptSession>{});
}

void LogViewer::applySearch() {
    m_table->setSearchResult(m_store.read(sessionSearchResultProvider));
    // The selected session shows selected again when the search lists it.
    m_table->showSelected(m_store.read(selectedLogEntryProvider).get());
    // While the busy or error page is up, the status line keeps that page's text.
    if (showing() == Showing::loaded)
        announceCount();
}

// Each error gets a new page. removeWidget() does not delete the old one, and deleteLater() keeps
// it alive until control is back in the event loop, in case this call started in one of its own
// handlers.
void LogViewer::showError(const cells::CaughtError& error) {
    if (m_errorView) {
        m_stack->removeWidget(m_errorView);
        m_errorView->deleteLater();
    }
    m_errorView = new ErrorPage(error, m_store, m_stack);
    m_stack->addWidget(m_errorView);
    m_stack->setCurrentWidget(m_errorView);
    m_status->announce(static_cast<ErrorPage*>(m_errorView)->announcement());
}

void LogViewer::restoreSplit() {
    auto preferences = appServices(m_store).preferences;
    QPointer<LogViewer> self(this);
    // The lambda captures nothing because it is a temporary: parameters are copied into the
    // coroutine's frame, while captures would be gone after the first suspension. The QPointer
    // tells whether the page was destroyed during the wait.
    [](QPointer<LogViewer> self, std::shared_ptr<prefs::PreferenceStore> preferences) -> QCoro::Task<void> {
        const auto width = co_await loadInspectorWidth(preferences);
        if (!self || !width)
            co_return;
        const QList<int> sizes = self->m_splitter->sizes();
        // The total leaves the table at least 1000, even before layout: for a stored 300, sizes of
        // 0 and 0 give {1000, 300}, and a splitter 1600 wide gives {1300, 300}. QSplitter fits the
        // sizes to its real width, and setSizes() does not emit splitterMoved, so restoring
        // triggers no save.
        const int total = std::max(sizes.value(0) + sizes.value(1), *width + 1000);
        self->m_splitter->setSizes({total - *width, *width});
    }(self, std::move(preferences));
}

void LogViewer::saveSplit() {
    m_saveSplit->stop();
    // value(1) gives 0 when there is no second size; a width of 0 is not stored, so it cannot come
    // back at the next start.
    const int width = m_splitter->sizes().value(1);
    if (width > 0)
        saveInspectorWidth(appServices(m_store).preferences, width);
}

} // namespace quorvane::app
