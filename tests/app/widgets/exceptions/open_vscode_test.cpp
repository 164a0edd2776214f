/*
 * Checks how openVSCode() turns a file, line and column into a command for the "code" program,
 * what it prints and how it reports failure. Three tests use the real QProcessLauncher with a
 * RecordingEditor standing in for the program, and waitForRun() returns the working directory
 * followed by the arguments. The last test goes through the fixture's recording launcher and
 * starts no process. Printed lines are read from m_out and m_err, which collect across calls
 * within a test.
 */
#include "app_fixture.h"
#include "recording_editor.h"

#include "app/platforms/desktop_services.h"
#include "app/platforms/platform_helpers.h"

#include <QDir>

namespace quorvane::app::testing {
namespace {

class OpenVSCodeTest : public AppFixture {};

TEST_F(OpenVSCodeTest, RunsCodeWithTheTargetInTheProjectDirectory) {
    const QString project = makeServer(QStringLiteral("shop_server"), QStringLiteral("shop"));
    const struct {
        std::optional<int> line, column;
        QString target;
        QString opening;
    } cases[] = {
        {12, 3, QStringLiteral("lib/src/cart:12:3"), QStringLiteral("Opening VS Code at lib/src/cart:12:3 projectPath: ")},
        {12, std::nullopt, QStringLiteral("lib/src/cart:12"), QStringLiteral("Opening VS Code at lib/src/cart:12:null projectPath: ")},
        {std::nullopt, std::nullopt, QStringLiteral("lib/src/cart"), QStringLiteral("Opening VS Code at lib/src/cart:null:null projectPath: ")},
        // A column without a line means nothing to the editor.
        {std::nullopt, 3, QStringLiteral("lib/src/cart"), QStringLiteral("Opening VS Code at lib/src/cart:null:3 projectPath: ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        RecordingEditor editor;
        // Output from the previous case would otherwise remain and break the exact list comparison
        // below.
        m_out.clear();
        m_err.clear();
        PlatformHelpersApp helpers(std::make_shared<QProcessLauncher>());
        // The column is the first argument and the line the third, the reverse of their order in
        // the target.
        EXPECT_TRUE(helpers.openVSCode(c.column, QStringLiteral("lib/src/cart"), c.line, project));
        const QStringList run = editor.waitForRun();
        ASSERT_EQ(run.size(), 3) << run.join(u'|').toStdString();
        // Both paths are made canonical because the process may report its directory with symbolic
        // links resolved.
        EXPECT_EQ(QDir(run[0]).canonicalPath(), QDir(project).canonicalPath());
        EXPECT_EQ(run.mid(1), (QStringList{QStringLiteral("-g"), c.target}));
        EXPECT_EQ(m_out, (QStringList{c.opening + project, QStringLiteral("Calculated filePath: ") + c.target}));
        EXPECT_TRUE(m_err.isEmpty());
    }
}

TEST_F(OpenVSCodeTest, ArgumentsReachTheProgramUnchangedWithoutAShell) {
    const QString project = makeServer(QStringLiteral("my shop_server"), QStringLiteral("shop"));
    RecordingEditor editor;
    PlatformHelpersApp helpers(std::make_shared<QProcessLauncher>());
    // The name holds a space, a semicolon, a command substitution and backticks, each of which a
    // shell would split or expand.
    const QString file = QStringLiteral("lib/src/$(touch pwned); a b`x`.dart");
    EXPECT_TRUE(helpers.openVSCode(1, file, 2, project));
    const QStringList run = editor.waitForRun();
    ASSERT_EQ(run.size(), 3);
    EXPECT_EQ(run[2], file + QStringLiteral(":2:1"));
    EXPECT_FALSE(QFile::exists(QDir(project).filePath(QStringLiteral("pwned"))));
}

TEST_F(OpenVSCodeTest, AMissingProgramReportsFailure) {
    const QString project = makeServer(QStringLiteral("shop_server"), QStringLiteral("shop"));
    // A "code" inside the project directory is never run in place of the one on PATH.
    writeFile(QStringLiteral("shop_server/code"), "#!/bin/sh\ntouch ran\n");
    // The local file is made executable, so a lookup in the project directory would really find
    // something to run.
    QFile::setPermissions(QDir(project).filePath(QStringLiteral("code")), QFile::ReadOwner | QFile::ExeOwner);
    RecordingEditor missing(false);
    PlatformHelpersApp helpers(std::make_shared<QProcessLauncher>());
    EXPECT_FALSE(helpers.openVSCode(3, QStringLiteral("lib/src/cart"), 12, project));
    ASSERT_EQ(m_err.size(), 1);
    EXPECT_TRUE(m_err[0].startsWith(QStringLiteral("Failed to open VS Code: "))) << m_err[0].toStdString();
    // The target is worked out and printed before the launch, so this line appears even when
    // starting fails.
    EXPECT_TRUE(printed(QStringLiteral("Calculated filePath: lib/src/cart:12:3")));
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFile::exists(QDir(project).filePath(QStringLiteral("ran"))));
}

TEST_F(OpenVSCodeTest, GoesThroughTheServicesLauncher) {
    // The fixture's helpers start nothing themselves: they hand the command to the recording launcher.
    auto& helpers = *m_services->platformHelpers;
    EXPECT_TRUE(helpers.openVSCode(3, QStringLiteral("lib/a.dart"), 4, QStringLiteral("/p")));
    ASSERT_EQ(m_launcher->calls.size(), 1u);
    EXPECT_EQ(m_launcher->calls[0].program, QStringLiteral("code"));
    EXPECT_EQ(m_launcher->calls[0].arguments, (QStringList{QStringLiteral("-g"), QStringLiteral("lib/a.dart:4:3")}));
    EXPECT_EQ(m_launcher->calls[0].workingDirectory, QStringLiteral("/p"));
    // The launcher's next answer is a failure, and its text must follow the fixed prefix in the
    // error output.
    m_launcher->result = {false, QStringLiteral("nope")};
    EXPECT_FALSE(helpers.openVSCode(std::nullopt, QStringLiteral("lib/a.dart"), std::nullopt, QStringLiteral("/p")));
    // Comparing the whole list also shows that the earlier successful call printed no error.
    EXPECT_EQ(m_err, QStringList{QStringLiteral("Failed to open VS Code: nope")});
}

} // namespace
} // namespace quorvane::app::testing
