// Pictures of the sessions page in both themes, for looking at the page: a selected session, and a
// search in use. Run when QUORVANE_SCREENSHOTS names a folder to write into.

#include "logs_fixture.h"

#include "app/business/live_tail.h"
#include "app/business/session_log.h"
#include "app/business/session_search.h"
#include "app/models/session_filter_proxy_model.h"
#include "app/models/session_log_table_model.h"
#include "app/widgets/logs/log_viewer.h"
#include "app/widgets/logs/search_field.h"
#include "app/widgets/logs/session_log_filter_panel.h"
#include "app/widgets/logs/session_log_table.h"

#include <QApplication>
#include <QDir>

#include <functional>

namespace quorvane::app::testing {
namespace {

// The server's log is filled by simulation, so the sessions differ in content and each test picks
// its row by scoring the sessions instead of naming one.
class SessionsPageScreenshots : public LogsFixture {
protected:
    // SetUp of the fixture reads this while filling the server options, so the sessions exist
    // before a page connects.
    bool simulate() const override { return true; }

    // Shows the loaded page in each theme, lets `pick` choose a row (and prepare the page), selects
    // it and saves `<stem>-light.png` and `<stem>-dark.png`.
    void takePictures(const QString& stem, const std::function<int(cells::Store&, LogViewer&)>& pick) {
        const QString folder = qEnvironmentVariable("QUORVANE_SCREENSHOTS");
        // The skip returns from this function only, so a test must do nothing after calling it.
        if (folder.isEmpty())
            GTEST_SKIP() << "QUORVANE_SCREENSHOTS is not set";
        QDir().mkpath(folder);
        // Each theme gets its own store and viewer, built after the theme is applied, so no
        // selection or search carries over from the light pass to the dark one.
        for (Brightness brightness : {Brightness::light, Brightness::dark}) {
            applyTheme(brightness);
            cells::Store store;
            connect(store);
            LogViewer viewer(store);
            viewer.resize(1440, 860);
            viewer.show();
            ASSERT_TRUE(waitFor([&] { return viewer.showing() == LogViewer::Showing::loaded; }));
            const int row = pick(store, viewer);
            // A pick of -1 means that no row suits and ends the test here.
            ASSERT_GE(row, 0);
            auto* table = viewer.table();
            const QModelIndex index = table->model()->index(row, 1);
            // A row outside the visible part has no place in the viewport to click, so it is
            // scrolled into view first.
            table->scrollTo(index);
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(index).center());
            ASSERT_TRUE(waitFor([&] { return store.read(selectedLogEntryProvider) != nullptr; }));
            // Work queued by the selection has to run before the grab, or the picture could miss
            // it.
            deliverQueuedEvents();
            const QString name = stem + (brightness == Brightness::light ? QStringLiteral("-light.png")
                                                                          : QStringLiteral("-dark.png"));
            EXPECT_TRUE(viewer.grab().save(QDir(folder).filePath(name)));
        }
        // The theme outlives this test's widgets, so it is put back for the tests that follow.
        applyTheme(Brightness::light);
    }
};

TEST_F(SessionsPageScreenshots, SelectedSessionInLightAndDark) {
    takePictures(QStringLiteral("sessions"), [&](cells::Store&, LogViewer& viewer) {
        auto* table = viewer.table();
        EXPECT_GT(table->model()->rowCount(), 0) << "stored sessions: " << m_server->store().sessionCount()
                                        << " simulator: " << (m_server->simulator() != nullptr);
        // The session with the most log entries shows the inspector best; prefer one that failed.
        int best = table->model()->rowCount() > 0 ? 0 : -1;
        // With a starting score of 0, row 0 stays the choice when no session has anything to
        // score.
        std::size_t bestScore = 0;
        for (int row = 0; row < table->model()->rowCount(); ++row) {
            const auto session = table->sessionAtRow(row);
            // Three logs, one message, four queries and an error give 30 + 20 + 4 + 30 = 84, which
            // beats eight logs alone at 80.
            const std::size_t score = session->logs.size() * 10 + session->messages.size() * 20 +
                                      session->queries.size() + (session->sessionLogEntry.error ? 30 : 0);
            if (score > bestScore) {
                bestScore = score;
                best = row;
            }
        }
        return best;
    });
}

TEST_F(SessionsPageScreenshots, SearchInUseInLightAndDark) {
    const QString text = qEnvironmentVariable("QUORVANE_SEARCH", QStringLiteral("order"));
    takePictures(QStringLiteral("search"), [&](cells::Store& store, LogViewer& viewer) {
        store.set(liveTailProvider, true);
        viewer.focusSearch();
        QTest::keyClicks(viewer.filterPanel()->searchField(), text);
        // Applies the text at once instead of after the typing pause.
        viewer.filterPanel()->searchField()->commit();
        auto* table = viewer.table();
        // Rows are scored only once the proxy has a search result. A timeout gives -1, which fails
        // the row check in takePictures.
        if (!waitFor([&] { return table->proxyModel()->searchResult() != nullptr; }))
            return -1;
        // The shown session with the most marked entries.
        int best = -1;
        std::size_t most = 0;
        for (int row = 0; row < table->model()->rowCount(); ++row) {
            // A session can be listed for its endpoint or error alone. With no marked entry it
            // scores 0 and is not picked.
            const auto hits = findSearchHits(*table->sessionAtRow(row), text);
            const std::size_t marked = hits.logs.size() + hits.queries.size() + hits.messages.size();
            if (marked > most) {
                most = marked;
                best = row;
            }
        }
        return best;
    });
}

} // namespace
} // namespace quorvane::app::testing
