/*
 * Feeds the generated demo project back to the code that reads projects: the loader, the protocol
 * parser and the source scan that stack traces rely on. The later tests turn to small hand-written
 * inputs, which pin the accepted shape of the protocol file, the text of loader errors and the
 * precedence of environment over files. Projects live in a temporary directory owned by the
 * fixture, and the environment is handed to the loader as a value.
 */
#include "insights_dev_server/demo_project.h"
#include "insights_dev_server/project.h"
#include "insights_dev_server/stack_traces.h"
#include "quorvane_shared/errors.h"

#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace quorvane::dev_server {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are on disk, so two readings can be compared exactly. A file
// that cannot be opened gives an empty string, not an error.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes it, so
    // the loader can read the content as soon as this returns. An existing file is replaced whole.
    std::ofstream(path, std::ios::binary) << content;
}

class DemoProjectTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    // The fixture never creates this "demo" folder, so createDemoProject has to make the missing
    // levels itself.
    fs::path parent() const { return fs::path(tmp.path().toStdString()) / "demo"; }
    // Empty, so that the values the tests see come from the generated files and not from
    // overrides.
    const shared::Environment noEnv{};
};

TEST_F(DemoProjectTest, CreatesAServerDirectoryThatTheProjectLoaderAccepts) {
    const DemoProject demo = createDemoProject(parent());
    EXPECT_EQ(demo.directory, parent() / "demo_server");
    for (const char* file :
         {"pubspec.yaml", "config/generator.yaml", "config/development.yaml", "config/staging.yaml",
          "config/passwords.yaml", "lib/src/generated/protocol.yaml"})
        EXPECT_TRUE(fs::is_regular_file(demo.directory / file)) << file;

    const Project development = Project::load(demo.directory, "development", noEnv);
    EXPECT_EQ(development.packageName, "demo_server");
    EXPECT_EQ(development.insightsServer.name, "insights");
    // The ports reported to the caller must be the ones written to the files, since the caller has
    // no other hint where the server will listen.
    EXPECT_EQ(development.insightsServer.port, demo.developmentInsightsPort);
    EXPECT_EQ(development.insightsServer.publicPort, demo.developmentInsightsPort);
    EXPECT_EQ(development.insightsServer.publicScheme, "http");
    ASSERT_TRUE(development.config.database);
    ASSERT_TRUE(development.config.serviceSecret);
    EXPECT_GE(development.config.serviceSecret->size(), 40u);

    const Project staging = Project::load(demo.directory, "staging", noEnv);
    EXPECT_EQ(staging.insightsServer.port, demo.stagingInsightsPort);
    // Different ports let both run modes be up at the same time, and different secrets keep a key
    // for one from opening the other.
    EXPECT_NE(demo.stagingInsightsPort, demo.developmentInsightsPort);
    EXPECT_NE(*staging.config.serviceSecret, *development.config.serviceSecret);
    EXPECT_FALSE(fs::exists(demo.directory / "config/production.yaml"));
}

TEST_F(DemoProjectTest, SecretsAreFreshAndThePasswordsFileIsPrivate) {
    const DemoProject a = createDemoProject(parent() / "a");
    const DemoProject b = createDemoProject(parent() / "b");
    // The optionals are compared without unwrapping them: two missing secrets would be equal and
    // fail the test as well.
    const auto secretA = Project::load(a.directory, "development", noEnv).config.serviceSecret;
    const auto secretB = Project::load(b.directory, "development", noEnv).config.serviceSecret;
    EXPECT_NE(secretA, secretB);
    const auto perms = fs::status(a.directory / "config/passwords.yaml").permissions();
    // The mask leaves just the bits for group and others. Mode 0600 gives none and passes; 0640
    // would leave group_read and fail.
    EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
    EXPECT_EQ(generateSecret().size(), 43u);
    EXPECT_NE(generateSecret(), generateSecret());
}

TEST_F(DemoProjectTest, RefusesToOverwriteAnExistingProject) {
    const DemoProject demo = createDemoProject(parent());
    // The exception alone would not show that the refusal came before any writing, so the password
    // file is compared byte for byte.
    const std::string before = readAll(demo.directory / "config/passwords.yaml");
    EXPECT_THROW(createDemoProject(parent()), DemoProjectError);
    EXPECT_EQ(readAll(demo.directory / "config/passwords.yaml"), before);
}

TEST_F(DemoProjectTest, EveryProtocolMethodHasSourceThatTracesPointInto) {
    const DemoProject demo = createDemoProject(parent());
    const Project project = Project::load(demo.directory, "development", noEnv);
    // The protocol file and the Dart sources are generated separately, and a trace needs both: a
    // method listed in the one but absent from the other would have no line to point to.
    const auto endpoints = project.protocolEndpoints();
    ASSERT_EQ(endpoints.size(), 4u);
    EXPECT_EQ(endpoints[0].name, "greeting");
    EXPECT_EQ(endpoints[0].methods, (std::vector<std::string>{"hello", "goodbye"}));

    const ProjectSources sources = ProjectSources::scan(demo.directory);
    for (const auto& endpoint : endpoints) {
        for (const auto& method : endpoint.methods) {
            const SourceMethod* m = sources.find(StackTraceFactory::endpointClassName(endpoint.name), method);
            ASSERT_TRUE(m) << endpoint.name << "." << method;
            EXPECT_EQ(m->className, StackTraceFactory::endpointClassName(endpoint.name));
            // SourceMethod::file is relative to the project's lib folder, not to the project
            // itself.
            const std::string text = readAll(demo.directory / "lib" / m->file);
            EXPECT_NE(text.find(method + "("), std::string::npos);
            EXPECT_FALSE(m->body.empty()) << method;
        }
    }
    // A future call is not an endpoint, so the loop over the protocol does not reach it and it is
    // looked up by itself.
    EXPECT_TRUE(sources.find("CartCleanupFutureCall", "invoke"));
    EXPECT_FALSE(sources.helpers().empty());
}

TEST(ProtocolFile, ReadsEndpointsAndMethodsInFileOrder) {
    // "b" stands before "a" to show that names are not sorted. A method may be a bare key ("one:")
    // or carry options ("two: {x: 1}"), and an endpoint with a null value or an empty list is
    // kept, with no methods.
    auto endpoints = parseProtocolEndpoints("b:\n  - one:\n  - two: {x: 1}\na:\nc: []\n");
    ASSERT_EQ(endpoints.size(), 3u);
    EXPECT_EQ(endpoints[0].name, "b");
    EXPECT_EQ(endpoints[0].methods, (std::vector<std::string>{"one", "two"}));
    EXPECT_TRUE(endpoints[1].methods.empty());
    EXPECT_TRUE(endpoints[2].methods.empty());
}

// In order: an empty document, a list at the top, a number for the methods, a method as plain text
// instead of a map, a map without a name, a key that is not text, and broken YAML. The parser's
// own syntax error must surface as ProjectError too.
TEST(ProtocolFile, RejectsOtherShapes) {
    for (const char* text : {"", "- a\n", "a: 1\n", "a:\n  - b\n", "a:\n  - {}\n", "1: []\n", "a: [\n"})
        EXPECT_THROW(parseProtocolEndpoints(text), ProjectError) << text;
}

class ProjectLoading : public ::testing::Test {
protected:
    // Writes the smallest project these tests load; each test then spoils or overrides one part of
    // it.
    void SetUp() override {
        dir = fs::path(tmp.path().toStdString()) / "shop_server";
        writeFile(dir / "pubspec.yaml", "name: shop\n");
        writeFile(dir / "config/development.yaml", "insightsServer:\n  port: 9999\n  publicHost: localhost\n"
                                                   "  publicPort: 9999\n  publicScheme: http\n");
        writeFile(dir / "config/passwords.yaml", "development:\n  serviceSecret: 'hunter2-but-longer'\n");
    }
    QTemporaryDir tmp;
    fs::path dir;
};

TEST_F(ProjectLoading, ReportsWhatIsMissingWithoutShowingSecrets) {
    // The untouched project has to load, or the failures below would prove nothing about the file
    // each case changes.
    EXPECT_EQ(Project::load(dir, "development", {}).packageName, "shop");

    const struct {
        const char* name;
        const char* file;
        const char* content;
        const char* message;
    } cases[] = {
        {"no insights section", "config/development.yaml", "maxRequestSize: 1000\n",
         "Project is missing insights server config"},
        {"no service secret", "config/passwords.yaml", "development:\n  database: 'x'\n", "serviceSecret"},
        {"empty service secret", "config/passwords.yaml", "development:\n  serviceSecret: ''\n",
         "serviceSecret"},
        {"no package name", "pubspec.yaml", "version: 1.0.0\n", "name"},
    };
    for (const auto& c : cases) {
        // Restores the three files, so that a case fails for its own reason. Without this the
        // second case would still lack the insights section removed by the first and report that
        // instead.
        SetUp();
        writeFile(dir / c.file, c.content);
        try {
            Project::load(dir, "development", {});
            ADD_FAILURE() << c.name;
        } catch (const ProjectError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
            // The start of the fixture's secret. It is on disk in the first and last case, where
            // the password file is left alone, and must not leak into the message.
            EXPECT_EQ(std::string(e.what()).find("hunter2"), std::string::npos);
        }
    }
}

TEST_F(ProjectLoading, TheEnvironmentOverridesTheFilesAndLoaderErrorsPassThrough) {
    shared::Environment env{{"QUORVANE_INSIGHTS_SERVER_PORT", "7001"},
                            {"QUORVANE_SERVICE_SECRET", "from-env"}};
    const Project project = Project::load(dir, "development", env);
    EXPECT_EQ(project.insightsServer.port, 7001);
    EXPECT_EQ(project.config.serviceSecret, "from-env");
    writeFile(dir / "config/development.yaml", "insightsServer:\n  port: '9999'\n");
    // The quoted port is text, not a number. The error keeps the type of the shared loader instead
    // of becoming a ProjectError, and the environment is empty here so that no override can
    // replace the bad value.
    EXPECT_THROW(Project::load(dir, "development", {}), shared::ConfigLoadError);
}

} // namespace
} // namespace quorvane::dev_server
