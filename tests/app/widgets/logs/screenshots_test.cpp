// Pictures of the sessions page with a selected session, in both themes, for looking at the page.
// Runs when QUORVANE_SCREENSHOTS names a folder to write into.

#include "logs_fixture.h"

#include "app/business/session_log.h"
#include "app/models/session_log_table_model.h"
#include "app/widgets/logs/log_viewer.h"
#include "app/widgets/logs/session_log_table.h"

#include <QApplication>
#include <QDir>

namespace quorvane::app::testing {
namespace {

class SessionsPageScreenshots : public LogsFixture {
protected:
    bool simulate() const override { return true; }
};

TEST_F(SessionsPageScreenshots, SelectedSessionInLightAndDark) {
    const QString folder = qEnvironmentVariable("QUORVANE_SCREENSHOTS");
    if (folder.isEmpty())
        GTEST_SKIP() << "QUORVANE_SCREENSHOTS is not set";
    QDir().mkpath(folder);
    for (Brightness brightness : {Brightness::light, Brightness::dark}) {
        applyTheme(brightness);
        cells::Store store;
        connect(store);
        LogViewer viewer(store);
        viewer.resize(1440, 860);
        viewer.show();
        ASSERT_TRUE(waitFor([&] { return viewer.showing() == LogViewer::Showing::loaded; }));
        auto* model = viewer.table()->sessionModel();
        ASSERT_GT(model->rowCount(), 0) << "stored sessions: " << m_server->store().sessionCount()
                                        << " simulator: " << (m_server->simulator() != nullptr);
        // The session with the most log entries shows the inspector best; prefer one that failed.
        int best = 0;
        std::size_t bestScore = 0;
        for (int row = 0; row < model->rowCount(); ++row) {
            const auto session = model->sessionAt(row);
            const std::size_t score = session->logs.size() * 10 + session->messages.size() * 20 +
                                      session->queries.size() + (session->sessionLogEntry.error ? 30 : 0);
            if (score > bestScore) {
                bestScore = score;
                best = row;
            }
        }
        auto* table = viewer.table();
        table->scrollTo(model->index(best, 1));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(model->index(best, 1)).center());
        QTest::qWait(100);
        const QString name = brightness == Brightness::light ? QStringLiteral("sessions-light.png")
                                                             : QStringLiteral("sessions-dark.png");
        EXPECT_TRUE(viewer.grab().save(QDir(folder).filePath(name)));
    }
    applyTheme(Brightness::light);
}

} // namespace
} // namespace quorvane::app::testing
