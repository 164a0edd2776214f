// The kept mark of the session table's rows, and the list of kept files that cannot be read.

#include "app/models/session_log_table_model.h"
#include "app/models/unreadable_kept_model.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace quorvane::app {
namespace {

using serialization::DateTime;

// A row as the table gets it; without an id the session cannot be matched to a kept one.
SessionLogInfo session(std::optional<std::int64_t> id, DateTime time) {
    SessionLogInfo info;
    info.sessionLogEntry.id = id;
    info.sessionLogEntry.serverId = "default";
    info.sessionLogEntry.time = time;
    return info;
}

// Builds the listing of kept sessions from which the marks are made. The sessions passed in must
// have an id, because it is dereferenced unchecked.
KeptSessionListing listingOf(const std::vector<SessionLogInfo>& sessions) {
    KeptSessionListing listing;
    for (const auto& info : sessions) {
        KeptSession kept;
        kept.id = *info.sessionLogEntry.id;
        kept.info = info;
        listing.sessions.push_back(kept);
    }
    return listing;
}

// A kept mark matches on id and time together, since ids from different logs can coincide. The
// test gives the model marks and rows in both orders, then counts the change signals that new,
// equal and empty marks cause.
TEST(SessionLogTableModel, MarksKeptSessionsByIdAndTime) {
    const DateTime noon = DateTime::utc(2026, 3, 5, 12);
    const DateTime later = DateTime::utc(2026, 3, 6, 9);
    SessionLogTableModel model;
    // Attached before any data so that it watches the later resets and changes too; in fatal mode
    // a broken model rule aborts the run.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Before any rows, marks change nothing.
    model.setKeptMarks(keptSessionMarks(listingOf({session(1, noon)})));
    model.setSessions(std::make_shared<const std::vector<SessionLogInfo>>(std::vector<SessionLogInfo>{
        session(1, noon),  // kept
        session(2, noon),  // not kept
        session(3, later), // an id kept from another log: its time differs
        session(std::nullopt, noon),
    }));
    // Created after the rows are set, so that the counts below cover mark changes alone.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setKeptMarks(keptSessionMarks(listingOf({session(1, noon), session(3, noon)})));
    // One signal covers the whole call, whatever the number of rows.
    EXPECT_EQ(changed.count(), 1);
    auto kept = [&](int row) { return model.index(row, SessionLogTableModel::sessionId).data(SessionLogTableModel::KeptRole).toBool(); };
    EXPECT_TRUE(kept(0));
    EXPECT_FALSE(kept(1));
    EXPECT_FALSE(kept(2));
    EXPECT_FALSE(kept(3));
    // Only the Session ID cell carries the mark; the status reads it out.
    EXPECT_FALSE(model.index(0, SessionLogTableModel::endpoint).data(SessionLogTableModel::KeptRole).toBool());
    // The mark is appended to the status text, so that a screen reader announces it from this
    // cell.
    EXPECT_EQ(model.index(0, SessionLogTableModel::indicator).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Finished, Kept"));
    EXPECT_EQ(model.index(1, SessionLogTableModel::indicator).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Finished"));
    EXPECT_EQ(model.index(0, SessionLogTableModel::sessionId).data(Qt::ToolTipRole).toString(), QStringLiteral("Kept"));
    // An invalid value, not an empty string, stands for no tooltip.
    EXPECT_FALSE(model.index(1, SessionLogTableModel::sessionId).data(Qt::ToolTipRole).isValid());

    // The same marks again change nothing; none clears them.
    model.setKeptMarks(keptSessionMarks(listingOf({session(1, noon), session(3, noon)})));
    // The count stays at 1: setting equal marks must not make views refresh.
    EXPECT_EQ(changed.count(), 1);
    model.setKeptMarks({});
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(kept(0));
}

TEST(UnreadableKeptModel, OneRowPerFileWithItsReason) {
    UnreadableKeptModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.rowCount(), 0);
    // No files are created here; the model works from the paths and reasons it is given.
    const QString folder = QDir::tempPath() + QStringLiteral("/kept");
    model.setFiles({{folder + QStringLiteral("/session-4.json"), QStringLiteral("lacks its format number")},
                    {folder + QStringLiteral("/notes.json"), QStringLiteral("is not valid JSON")}});
    ASSERT_EQ(model.rowCount(), 2);
    // The row shows the file name without its folder, followed by the reason, so reasons are
    // worded to continue a sentence that starts with the name.
    EXPECT_EQ(model.index(0, 0).data().toString(), QStringLiteral("session-4.json lacks its format number"));
    EXPECT_EQ(model.index(1, 0).data().toString(), QStringLiteral("notes.json is not valid JSON"));
    // The tooltip holds the full path with the platform's own separators, which tells apart files
    // of the same name.
    EXPECT_EQ(model.index(1, 0).data(Qt::ToolTipRole).toString(),
              QDir::toNativeSeparators(folder + QStringLiteral("/notes.json")));
    EXPECT_EQ(model.index(0, 0).data(UnreadableKeptModel::ReasonRole).toString(), QStringLiteral("lacks its format number"));
    // A new list replaces the old one instead of adding to it, so an empty list clears the rows.
    model.setFiles({});
    EXPECT_EQ(model.rowCount(), 0);
}

} // namespace
} // namespace quorvane::app
