/*
 * Checks the export of a session to a file: the choice of path and format from what a file dialog
 * returns, the suggested file name, and the writing itself. A target made of path and format is
 * handed to writeSessionExport, which produces either the readable report or the JSON wire form.
 * The written files are read back and compared with the report function or decoded again.
 */
#include "app/business/session_export.h"

#include "service_client/protocol.h"
#include "session_report/report.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvane::app {
namespace {

using service_client::SessionLogInfo;

TEST(SessionExport, FormatAndPathFollowTheSuffixThenTheFilter) {
    // The positions matter: the first filter stands for text and the second for JSON, and the
    // cases below pass these strings back as the dialog would.
    const QString text = sessionExportFilters().at(0), json = sessionExportFilters().at(1);
    struct Case {
        const char* path;
        QString filter;
        const char* expectedPath;
        SessionExportFormat format;
    };
    // A known suffix wins over the filter, whatever its case. An unknown one such as .log stays in
    // the path while the filter picks the format. The dot in "/d.v2/s" belongs to the directory,
    // so that file still gets a suffix.
    const Case cases[] = {
        {"/d/s.json", text, "/d/s.json", SessionExportFormat::json},
        {"/d/s.JSON", text, "/d/s.JSON", SessionExportFormat::json},
        {"/d/s.txt", json, "/d/s.txt", SessionExportFormat::text},
        {"/d/s", json, "/d/s.json", SessionExportFormat::json},
        {"/d/s", text, "/d/s.txt", SessionExportFormat::text},
        {"/d/s", QString(), "/d/s.txt", SessionExportFormat::text},
        {"/d/s.log", json, "/d/s.log", SessionExportFormat::json},
        {"/d.v2/s", json, "/d.v2/s.json", SessionExportFormat::json},
    };
    for (const auto& c : cases) {
        const auto target = sessionExportTarget(QString::fromUtf8(c.path), c.filter);
        EXPECT_EQ(target.path, QString::fromUtf8(c.expectedPath)) << c.path;
        EXPECT_EQ(target.format, c.format) << c.path;
    }
}

SessionLogInfo failedSession() {
    SessionLogInfo info;
    info.sessionLogEntry.id = 12;
    info.sessionLogEntry.endpoint = std::string("orders");
    info.sessionLogEntry.error = std::string("boom");
    return info;
}

TEST(SessionExport, WritesTheReportOrTheWireFormAndReportsFailures) {
    QTemporaryDir dir;
    const SessionLogInfo info = failedSession();
    EXPECT_EQ(suggestedSessionFileName(info), QStringLiteral("session-12.txt"));
    // A session without an ID gets a name without a number.
    EXPECT_EQ(suggestedSessionFileName(SessionLogInfo{}), QStringLiteral("session.txt"));

    const QString textPath = dir.filePath(QStringLiteral("s.txt"));
    QFile old(textPath);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // These 5000 bytes are meant to be longer than the report, so a write that did not truncate
    // would leave a tail of x behind.
    old.write(QByteArray(5000, 'x'));
    old.close();
    // An existing file is replaced as a whole.
    writeSessionExport({textPath, SessionExportFormat::text}, info);
    QFile text(textPath);
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    EXPECT_EQ(text.readAll().toStdString(), session_report::sessionText(info));

    const QString jsonPath = dir.filePath(QStringLiteral("s.json"));
    writeSessionExport({jsonPath, SessionExportFormat::json}, info);
    QFile json(jsonPath);
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    const QByteArray content = json.readAll();
    ASSERT_TRUE(content.endsWith('\n'));
    // The final newline belongs to the file and not to the wire form, so it is taken off before
    // decoding.
    EXPECT_EQ(service_client::Protocol::instance().decode<SessionLogInfo>(content.chopped(1).toStdString()), info);

    const QString missing = dir.filePath(QStringLiteral("no/such/dir/s.txt"));
    try {
        writeSessionExport({missing, SessionExportFormat::text}, info);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        // "Cannot write " has 13 characters and the colon makes 14. The comparison stops there
        // because the system's reason that follows can differ by platform.
        EXPECT_EQ(QString::fromUtf8(e.what()).left(14 + missing.size()), QStringLiteral("Cannot write ") + missing + u':');
    }
}

} // namespace
} // namespace quorvane::app
