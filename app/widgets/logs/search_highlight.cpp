/*
 * Search hits, kept as element indexes into one session's log, message and query vectors, become
 * marks on list rows. A new session or search text makes the highlighter recompute the hits and
 * schedule a repaint of both lists; while painting, each delegate asks the highlighter about its
 * row, and the row's record is traced back to its index. The hits and the session they came from
 * must stay a pair, since an index means nothing in another session's vectors.
 */
#include "app/widgets/logs/search_highlight.h"

#include "app/models/log_entry_list_model.h"
#include "app/models/repeated_query_model.h"
#include "app/theme/theme.h"
#include "app/widgets/logs/log_entry_list_prop.h"
#include "app/widgets/logs/log_tiles.h"
#include "app/widgets/logs/session_log_properties.h"

#include <QPainter>

#include <algorithm>

namespace quorvane::app {

namespace {

constexpr int kBar = 3;

// Whether `record` is one of `list`'s elements whose index is in the ascending `indexes`.
template <class T>
bool marked(const T* record, const std::vector<T>& list, const std::vector<std::size_t>& indexes) {
    // The index comes from the record's address, so a record stored outside this vector has to be
    // turned away before the subtraction.
    if (!record || list.empty() || record < list.data() || record >= list.data() + list.size())
        return false;
    // A record at the third element gives index 2, which is marked for indexes {0, 2, 5} and not
    // for {0, 3}.
    return std::binary_search(indexes.begin(), indexes.end(), static_cast<std::size_t>(record - list.data()));
}

} // namespace

SearchHighlightDelegate::SearchHighlightDelegate(QAbstractItemDelegate* inner, QObject* parent)
    : QStyledItemDelegate(parent), m_inner(inner) {
    // The view listens to the delegate it was given, so the inner delegate's size changes have to
    // be passed on.
    connect(inner, &QAbstractItemDelegate::sizeHintChanged, this, &QAbstractItemDelegate::sizeHintChanged);
}

void SearchHighlightDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    if (matches(index.row())) {
        QColor accent = accentColors(brightnessOf(option.widget)).orange;
        QColor band = accent;
        band.setAlphaF(0.16);
        painter->fillRect(option.rect, band);
        painter->fillRect(QRect(option.rect.left(), option.rect.top(), kBar, option.rect.height()), accent);
    }
    m_inner->paint(painter, option, index);
}

QSize SearchHighlightDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    return m_inner->sizeHint(option, index);
}

InspectorSearchHighlighter::InspectorSearchHighlighter(cells::Store& store, SessionLogProperties* panel)
    : QObject(panel), m_store(store), m_panel(panel) {
    TileListView* logs = panel->logEntries()->view();
    // The list's current delegate is taken as the inner one before it is replaced below.
    m_logs = new SearchHighlightDelegate(logs->itemDelegate(), logs);
    m_logs->setMatches([this](int row) { return marksLogRow(row); });
    logs->setItemDelegate(m_logs);
    TileListView* queries = panel->queriesView();
    m_queries = new SearchHighlightDelegate(queries->itemDelegate(), queries);
    m_queries->setMatches([this](int row) { return marksQueryRow(row); });
    queries->setItemDelegate(m_queries);
    m_store.watch(this, sessionSearchTextProvider, [this] { update(); });
}

void InspectorSearchHighlighter::setSession(SessionLogInfoPtr session) {
    m_session = std::move(session);
    update();
}

bool InspectorSearchHighlighter::marksLogRow(int row) const {
    if (!m_session)
        return false;
    const LogEntryListModel* model = m_panel->logEntries()->model();
    // The list's model can hold a different session than the hits were computed for; its rows stay
    // unmarked until the two agree.
    if (model->session() != m_session)
        return false;
    return marked(model->logEntryAt(row), m_session->logs, m_hits.logs) ||
           marked(model->messageAt(row), m_session->messages, m_hits.messages);
}

bool InspectorSearchHighlighter::marksQueryRow(int row) const {
    if (!m_session)
        return false;
    // The list may group repeated queries; a group row stands for its first query.
    const RepeatedQueryModel* shown = m_panel->repeatedQueries();
    const int source = shown->sourceRow(shown->index(row, 0));
    return marked(m_panel->queriesModel()->queryAt(source), m_session->queries, m_hits.queries);
}

void InspectorSearchHighlighter::update() {
    m_hits = m_session ? findSearchHits(*m_session, m_store.read(sessionSearchTextProvider)) : SessionSearchHits{};
    m_panel->logEntries()->view()->viewport()->update();
    m_panel->queriesView()->viewport()->update();
}

} // namespace quorvane::app
