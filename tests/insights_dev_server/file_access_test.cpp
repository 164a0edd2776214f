#include "insights_dev_server/file_access.h"

#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace quorvane::dev_server {
namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// A project directory next to a directory outside it that holds a secret.
class ProjectFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        root = fs::path(tmp.path().toStdString());
        project = root / "demo_server";
        outside = root / "outside";
        writeFile(project / "lib/src/generated/protocol.yaml", "greeting:\n  - hello:\n");
        writeFile(project / "pubspec.yaml", "name: demo_server\n");
        writeFile(outside / "secret.txt", "top secret");
        fs::create_symlink(project / "pubspec.yaml", project / "lib/inside_link.yaml");
        fs::create_symlink(outside / "secret.txt", project / "lib/outside_link.txt");
        fs::create_directory_symlink(outside, project / "lib/escape");
        fs::create_symlink(outside / "missing.txt", project / "lib/dangling_outside");
        fs::create_symlink(project / "missing.txt", project / "lib/dangling_inside");
        ASSERT_EQ(mkfifo((project / "lib/pipe").c_str(), 0600), 0);
    }

    QTemporaryDir tmp;
    fs::path root, project, outside;
};

TEST_F(ProjectFiles, ServesRegularFilesInsideTheProject) {
    EXPECT_EQ(readProjectFile(project, "lib/src/generated/protocol.yaml"), "greeting:\n  - hello:\n");
    EXPECT_EQ(readProjectFile(project, "./lib//src/generated/protocol.yaml"), "greeting:\n  - hello:\n");
    EXPECT_EQ(readProjectFile(project, "lib/inside_link.yaml"), "name: demo_server\n");
}

TEST_F(ProjectFiles, RefusesPathsThatLeaveTheProject) {
    const char* denied[] = {
        "../outside/secret.txt",
        "lib/../../outside/secret.txt",
        "lib/src/../generated/../../pubspec.yaml",
        "..",
        "..\\outside\\secret.txt",
        "lib\\..\\..\\outside\\secret.txt",
        "/etc/passwd",
        "\\etc\\passwd",
        "C:\\Windows\\win.ini",
        "c:/secret",
        "lib/outside_link.txt",
        "lib/escape/secret.txt",
        "lib/dangling_outside",
    };
    for (const char* path : denied)
        EXPECT_THROW(readProjectFile(project, path), FileAccessDenied) << path;
    EXPECT_THROW(readProjectFile(project, std::string("lib/\0/../x", 10)), FileAccessDenied);
    EXPECT_THROW(readProjectFile(project, "lib/src\n"), FileAccessDenied);
}

TEST_F(ProjectFiles, PercentEncodedDotsAreOrdinaryNamesAndNeverEscape) {
    // The path is not a URL: "%2e%2e" is a directory name, which does not exist here.
    writeFile(project / "%2e%2e/note.txt", "a file in a strangely named directory");
    EXPECT_EQ(readProjectFile(project, "%2e%2e/note.txt"), "a file in a strangely named directory");
    for (const char* path : {"%2e%2e/outside/secret.txt", "%2e%2e%2foutside%2fsecret.txt", "..%2foutside"})
        EXPECT_THROW(readProjectFile(project, path), FileMissing) << path;
}

TEST_F(ProjectFiles, MissingFilesDirectoriesAndSpecialFilesAreNotFound) {
    for (const char* path :
         {"", ".", "lib/missing.dart", "lib", "lib/src/", "lib/pipe", "lib/dangling_inside"})
        EXPECT_THROW(readProjectFile(project, path), FileMissing) << path;
    EXPECT_THROW(readProjectFile(root / "no_such_project", "pubspec.yaml"), FileMissing);
}

TEST_F(ProjectFiles, MessagesNameTheRequestedPathOnly) {
    try {
        readProjectFile(project, "lib/outside_link.txt");
        FAIL();
    } catch (const FileAccessDenied& e) {
        EXPECT_NE(std::string(e.what()).find("lib/outside_link.txt"), std::string::npos);
        EXPECT_EQ(std::string(e.what()).find(root.string()), std::string::npos);
    }
    try {
        readProjectFile(project, "lib/missing.dart");
        FAIL();
    } catch (const FileMissing& e) {
        EXPECT_EQ(std::string(e.what()).find(root.string()), std::string::npos);
    }
}

} // namespace
} // namespace quorvane::dev_server

namespace quorvane::dev_server {
namespace {

// What reading `path` gives: its content, or the failure's kind and message.
std::string outcomeOf(const fs::path& project, const std::string& path, std::size_t maxBytes = kMaxProjectFileBytes) {
    try {
        return "content: " + readProjectFile(project, path, maxBytes);
    } catch (const FileAccessDenied& e) {
        return std::string("denied: ") + e.what();
    } catch (const FileMissing& e) {
        return std::string("missing: ") + e.what();
    }
}

TEST_F(ProjectFiles, SecretsTheServicesOwnFilesAndHardLinksAreNotServed) {
    writeFile(project / "config/passwords.yaml", "shared:\n  serviceSecret: s\n");
    writeFile(project / ".quorvane_insights/development.sqlite", "rows");
    fs::create_hard_link(outside / "secret.txt", project / "lib/hard_link.txt");
    fs::create_symlink(project / "config/passwords.yaml", project / "lib/passwords_link.yaml");
    struct Case {
        const char* path;
        const char* outcome;
    };
    const Case cases[] = {
        {"config/passwords.yaml", "denied: Access denied to config/passwords.yaml: the file is not served."},
        {"config/../config/./passwords.yaml", nullptr}, // refused either way
        {"lib/passwords_link.yaml", "denied: Access denied to lib/passwords_link.yaml: the file is not served."},
        {".quorvane_insights/development.sqlite",
         "denied: Access denied to .quorvane_insights/development.sqlite: the file is not served."},
        {"lib/hard_link.txt", "denied: Access denied to lib/hard_link.txt: the file has other names (hard links)."},
        {"lib/pipe", "missing: File not found: lib/pipe is not a regular file."},
        {"pubspec.yaml", "content: name: demo_server\n"},
    };
    for (const Case& c : cases) {
        const std::string outcome = outcomeOf(project, c.path);
        if (c.outcome)
            EXPECT_EQ(outcome, c.outcome) << c.path;
        else
            EXPECT_EQ(outcome.rfind("denied: ", 0), 0u) << c.path << ": " << outcome;
    }
}

TEST_F(ProjectFiles, AFileOverTheSizeLimitIsRefusedWithoutBeingRead) {
    // Sparse, so that the test spends no disk: only a reader that reads it all would notice.
    writeFile(project / "big.log", "x");
    fs::resize_file(project / "big.log", 300 * 1024 * 1024);
    EXPECT_EQ(outcomeOf(project, "big.log"),
              "denied: Access denied to big.log: the file is larger than 16 MiB, the most the server sends.");
    writeFile(project / "two_mib.txt", std::string(2 * 1024 * 1024, 'a'));
    EXPECT_EQ(outcomeOf(project, "two_mib.txt", 1024 * 1024).rfind("denied: ", 0), 0u);
    EXPECT_EQ(outcomeOf(project, "two_mib.txt", 2 * 1024 * 1024).size(), 9u + 2 * 1024 * 1024);
}

} // namespace
} // namespace quorvane::dev_server
