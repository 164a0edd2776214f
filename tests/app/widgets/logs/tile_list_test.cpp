// The tile lists of the inspector keep their row heights true to the width they are painted at.

#include "app/models/log_entry_list_model.h"
#include "app/widgets/logs/log_tiles.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace quorvane::app::testing {
namespace {

SessionLogInfoPtr sessionWithOneLongEntry() {
    auto info = std::make_shared<SessionLogInfo>();
    info->sessionLogEntry.id = 1;
    LogEntry entry;
    entry.id = 1;
    entry.sessionLogId = 1;
    entry.message = std::string(60, 'x');
    info->logs.push_back(entry);
    return info;
}

TEST(TileListView, RowsGrowWhenTheViewGetsNarrower) {
    LogEntryListModel model;
    model.setSession(sessionWithOneLongEntry());
    TileListView view;
    view.setItemDelegate(new LogEntryListDelegate(10, &view));
    view.setModel(&model);
    view.resize(1200, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QTest::qWait(200);
    const int wide = view.visualRect(model.index(0)).height();

    // Only the width changes: the text now wraps, and the row must be laid out again to hold it.
    view.resize(250, 300);
    const auto height = [&] { return view.visualRect(model.index(0)).height(); };
    for (int waited = 0; height() <= wide && waited < 2000; waited += 20)
        QTest::qWait(20);
    EXPECT_GT(height(), wide);
}

} // namespace
} // namespace quorvane::app::testing
