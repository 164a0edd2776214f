// What only Windows does differently: environment names without case, a UTF-16 environment block,
// file names that are not in the ANSI code page, and drive-relative paths.
#include "../support/temp_dir.h"
#include "quorvane_shared/config.h"
#include "quorvane_shared/environment_variables.h"
#include "quorvane_shared/errors.h"
#include "quorvane_shared/password_manager.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace quorvane::shared {
namespace {

// Sets a process environment variable for the length of a test.
class ScopedVariable {
public:
    // Keeps the pointer and not a copy of the name, so the name must outlive the object; a string
    // literal does.
    ScopedVariable(const wchar_t* name, const wchar_t* value) : m_name(name) {
        SetEnvironmentVariableW(name, value);
    }
    // A null value deletes the variable. An earlier value is not brought back, so use names that
    // nothing else sets.
    ~ScopedVariable() { SetEnvironmentVariableW(m_name, nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const wchar_t* m_name;
};

TEST(WindowsEnvironment, NamesCompareWithoutCase) {
    const EnvironmentNameLess less;
    // False in both directions means the two names are equivalent, so an ordered map using this
    // comparison holds them as one key.
    EXPECT_FALSE(less("Path", "PATH"));
    EXPECT_FALSE(less("PATH", "Path"));
    // Byte order alone would say the opposite, as 'B' (0x42) comes before 'a' (0x61); the result
    // is true only when case is folded.
    EXPECT_TRUE(less("a_first", "B_SECOND"));
    EXPECT_TRUE(less("Z", "z_longer"));
    // Only ASCII letters fold: bytes of UTF-8 sequences keep their order.
    EXPECT_TRUE(less("Z", "\xc3\xa9"));
}

TEST(WindowsEnvironment, TheProcessBlockIsReadAsUtf8AndFoundWhateverTheCase) {
    // The escapes keep the source independent of its encoding, and the value mixes Latin and
    // Chinese characters.
    const ScopedVariable variable(L"Quorvane_Windows_Test", L"caf\u00e9 \u6771\u4eac");
    const Environment env = processEnvironment();
    const auto found = env.find("QUORVANE_WINDOWS_TEST");
    ASSERT_NE(found, env.end());
    // The lookup ignores case, but the key keeps the spelling it was set with.
    EXPECT_EQ(found->first, "Quorvane_Windows_Test");
    // U+00E9 becomes C3 A9 and U+6771 becomes E6 9D B1: each UTF-16 unit here turns into two or
    // three UTF-8 bytes.
    EXPECT_EQ(found->second, "caf\xc3\xa9 \xe6\x9d\xb1\xe4\xba\xac");
    EXPECT_NE(env.find("path"), env.end());
}

TEST(WindowsEnvironment, AVariableInAnyCaseOverridesTheConfiguration) {
    // The variables come in as a map, so this test leaves the process environment alone. Both
    // names also have a value in the YAML below, which must lose.
    const Environment env{{"quorvane_api_server_port", "9000"}, {"Quorvane_Api_Server_Public_Host", "example.test"}};
    const QuorvaneConfig config =
        QuorvaneConfig::loadFromYaml("development", {}, "apiServer:\n  port: 1\n  publicHost: localhost\n"
                                     "  publicPort: 1\n  publicScheme: http\n", env);
    EXPECT_EQ(config.apiServer.port, 9000);
    EXPECT_EQ(config.apiServer.publicHost, "example.test");
}

TEST(WindowsFiles, ConfigurationAndPasswordsAreReadFromANonAnsiDirectory) {
    test::TempDir root("quorvane-windows");
    // A u8 literal is read as UTF-8 when the path is built, whatever the ANSI code page is.
    const auto project = root.path() / std::filesystem::path(u8"\u043f\u0440\u043e\u0435\u043a\u0442 \u6771");
    std::filesystem::create_directories(project / "config");
    const auto write = [&](const char* name, const std::string& text) {
        // The temporary stream closes at the end of the statement, so the content is on disk
        // before anything reads it.
        std::ofstream(project / "config" / name, std::ios::binary) << text;
    };
    write("development.yaml", "apiServer:\n  port: 8081\n  publicHost: localhost\n  publicPort: 8081\n"
                              "  publicScheme: http\n");
    write("passwords.yaml", "development:\n  serviceSecret: s3cret\n");

    ASSERT_TRUE(QuorvaneConfig::isConfigAvailable("development", project));
    EXPECT_FALSE(QuorvaneConfig::isConfigAvailable("production", project));
    const Passwords passwords = PasswordManager("development").loadPasswords(project, {});
    EXPECT_EQ(passwords.at("serviceSecret"), "s3cret");
    EXPECT_EQ(QuorvaneConfig::load("development", passwords, project, {}).apiServer.port, 8081);
    // There is no production.yaml, so loading must succeed without a file; 8080 cannot be the 8081
    // written for development.
    EXPECT_EQ(QuorvaneConfig::load("production", {}, project, {}).apiServer.port, 8080);

    // The name exists but cannot be read as a file. That must raise an error, unlike the absent
    // production.yaml above.
    std::filesystem::create_directories(project / "config" / "staging.yaml");
    try {
        QuorvaneConfig::load("staging", {}, project, {});
        FAIL() << "a directory was read as a configuration";
    } catch (const FileReadError& e) {
        // The message is expected in UTF-8. The bytes are copied through iterators because a
        // std::u8string does not convert to std::string.
        const std::u8string path = (project / "config" / "staging.yaml").u8string();
        EXPECT_EQ(std::string(e.what()),
                  "Cannot read " + std::string(path.begin(), path.end()) + ": it is a directory.");
    }
}

TEST(WindowsFiles, ARunModeCannotNameAnotherDrive) {
    // The first form has no slash after the drive, so Windows resolves it against that drive's
    // current directory. Appending a path that names another drive would discard the project
    // directory on the left.
    for (const char* runMode : {"C:development", "c:\\development", "C:/development"}) {
        EXPECT_THROW(QuorvaneConfig::configPath(runMode), InvalidArgumentError) << runMode;
        EXPECT_FALSE(QuorvaneConfig::isConfigAvailable(runMode, "C:\\")) << runMode;
    }
}

} // namespace
} // namespace quorvane::shared
