// The tile lists of the inspector keep their row heights true to the width they are painted at.

#include "app/models/log_entry_list_model.h"
#include "app/theme/theme.h"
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.visualRect(model.index(0)).height() > 0; }));
    const int wide = view.visualRect(model.index(0)).height();

    // Only the width changes: the text now wraps, and the row must be laid out again to hold it.
    view.resize(250, 300);
    const auto height = [&] { return view.visualRect(model.index(0)).height(); };
    EXPECT_TRUE(QTest::qWaitFor([&] { return height() > wide; }));
}

TEST(TileListView, RowsAreAsTallAsTheirTextWrappedAtWords) {
    TileListView view;
    view.setItemDelegate(new LogEntryListDelegate(10, &view));
    view.resize(500, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Columns of code text beside the row's badge and icons.
    const qreal advance = QFontMetricsF(Fonts::of(&view).codeStyle.font).horizontalAdvance(QLatin1Char('M'));
    const int columns = static_cast<int>((view.viewport()->width() - 84) / advance);
    ASSERT_GT(columns, 10);
    // Two words that each nearly fill a line and a short third: two lines when broken at any
    // character, three at words, as tall as three one-word lines.
    const std::string word(static_cast<std::size_t>(columns - 2), 'w');
    auto info = std::make_shared<SessionLogInfo>();
    info->sessionLogEntry.id = 1;
    for (const std::string& text : {word + " " + word + " zz", std::string("x\ny\nz")}) {
        LogEntry entry;
        entry.id = entry.order = static_cast<std::int64_t>(info->logs.size()) + 1;
        entry.sessionLogId = 1;
        entry.message = text;
        info->logs.push_back(entry);
    }
    LogEntryListModel model;
    model.setSession(info);
    view.setModel(&model);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.visualRect(model.index(1)).height() > 0; }));
    EXPECT_EQ(view.visualRect(model.index(0)).height(), view.visualRect(model.index(1)).height());
}

} // namespace
} // namespace quorvane::app::testing
