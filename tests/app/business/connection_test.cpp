/*
 * Follows a project from its selection to a working connection. Setting projectProvider and
 * runModeProvider decides which configuration projectConfigProvider loads; loading it yields a
 * handler with address, client and secret, and makes the project's directory the current one.
 * protocolInfoProvider then uses that connection to fetch the protocol file from the server.
 * Projects are real directories written by the fixture, and the fetch tests answer from a small
 * HTTP server. A project that cannot be loaded yields a null handler and leaves the list only
 * later, so those tests wait on the event loop.
 */
#include "app_fixture.h"

#include "app/business/config_handler.h"

#include "http_test_server.h"
#include "quorvane_client/exceptions.h"
#include "quorvane_client/wait.h"
#include "serialization/encode.h"
#include "service_client/client.h"

#include <QTest>

#include <filesystem>

namespace quorvane::app::testing {
namespace {

// Covers the accepted shapes of an endpoint: a list whose methods have parameters or none, a key
// without a value, and an empty list. The last two must both come out as endpoints without
// methods.
constexpr auto kProtocolYaml = "insights:\n"
                               "  - getSessionLog:\n"
                               "      numEntries: int\n"
                               "  - clearAllLogs:\n"
                               "greeting:\n"
                               "emptyList: []\n";

class ConnectionTest : public AppFixture {
protected:
    // The port appears twice because the server's own port and the public one are separate
    // settings. The expected addresses are built from the public scheme, host and port.
    QByteArray insightsSection(int port) {
        return "insightsServer:\n  port: " + QByteArray::number(port) + "\n  publicHost: 127.0.0.1\n  publicPort: " +
               QByteArray::number(port) + "\n  publicScheme: http\n";
    }

    // A project whose development mode reaches `port`; staging has no insights section.
    QString makeConnectedProject(const QString& dir, int port, bool withPasswords = true) {
        // The package name is the part of the directory name before the first underscore, so
        // "shop_server" becomes "shop". makeServer writes minimal mode files first, and the writes
        // below replace them, so they must come after it.
        const QString path = makeServer(dir, dir.section(QLatin1Char('_'), 0, 0), {"staging"});
        writeFile(dir + "/config/development.yaml",
                  "apiServer:\n  port: 8080\n  publicHost: localhost\n  publicPort: 8080\n  publicScheme: http\n" +
                      insightsSection(port));
        writeFile(dir + "/config/staging.yaml",
                  "apiServer:\n  port: 8080\n  publicHost: localhost\n  publicPort: 8080\n  publicScheme: http\n");
        if (withPasswords)
            writeFile(dir + "/config/passwords.yaml", "development:\n  serviceSecret: s3cret\n");
        return path;
    }

    // Selects `path` as the only known project.
    ProjectPtr select(cells::Store& store, const QString& path) {
        // The project joins the list before it is selected, and the same pointer is used for both.
        // A failed add is reported here, but the test goes on with a null selection.
        auto project = store.notifier(projectListProvider).addProject(path);
        EXPECT_TRUE(project);
        store.set(projectProvider, project);
        return project;
    }
};

TEST_F(ConnectionTest, ConnectsWithTheInsightsAddressAndChangesTheCurrentDirectory) {
    const QString path = makeConnectedProject(QStringLiteral("shop_server"), 8081);
    cells::Store store;
    provide(store);
    EXPECT_EQ(store.read(projectConfigProvider), nullptr);
    select(store, path);
    const ConfigHandlerPtr handler = store.read(projectConfigProvider);
    ASSERT_TRUE(handler);
    EXPECT_EQ(handler->address(), "http://127.0.0.1:8081/");
    EXPECT_EQ(handler->client().host(), "http://127.0.0.1:8081/");
    EXPECT_EQ(handler->keyManager()->serviceSecret(), "s3cret");
    // The temporary folder may be reached through a symbolic link, while the current path is
    // reported resolved, so the expected path is resolved too.
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(path.toStdString()));
}

TEST_F(ConnectionTest, MissingPasswordsFileStillConnectsWithoutASecret) {
    const QString path = makeConnectedProject(QStringLiteral("shop_server"), 8081, false);
    cells::Store store;
    provide(store);
    select(store, path);
    const ConfigHandlerPtr handler = store.read(projectConfigProvider);
    ASSERT_TRUE(handler);
    EXPECT_FALSE(handler->keyManager()->serviceSecret().has_value());
}

TEST_F(ConnectionTest, FailingProjectIsReportedAndRemovedAtTheEndOfTheFrame) {
    struct Case {
        const char* name;
        QByteArray developmentYaml;
        const char* message;
    };
    const QByteArray apiServer = "apiServer:\n  port: 8080\n  publicHost: localhost\n  publicPort: 8080\n  publicScheme: http\n";
    // The database case has no insights section either, yet it expects the password message, so
    // the password has to be checked before the insights section.
    const std::vector<Case> cases = {
        {"no insights section", apiServer, "Project is missing insights server config"},
        {"database without password",
         apiServer + "database:\n  host: localhost\n  port: 5432\n  name: shop\n  user: postgres\n",
         "Missing database password."},
        {"broken yaml", "apiServer: [\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The loop variable refers to the vector's own element, so the pointer difference is its
        // index and the directories are case0_server, case1_server and so on. The INI file is
        // shared, so each case relies on the one before having emptied the project list.
        const QString dir = QStringLiteral("case%1_server").arg(int(&c - cases.data()));
        const QString path = makeConnectedProject(dir, 8081);
        writeFile(dir + "/config/development.yaml", c.developmentYaml);
        cells::Store store;
        provide(store);
        int listChanges = 0;
        auto project = select(store, path);
        // Subscribed after select, so that the project's addition is not counted and the single
        // change expected at the end is its removal.
        auto sub = store.listen(projectListProvider, [&] { ++listChanges; });
        // Drops whatever was printed while adding the project, so that index 0 is the first line
        // of the failure report.
        m_out.clear();

        EXPECT_EQ(store.read(projectConfigProvider), nullptr);
        ASSERT_GE(m_out.size(), 2);
        EXPECT_EQ(m_out[0], "Failed to load project: " + path);
        EXPECT_TRUE(m_out[1].contains(QString::fromUtf8(c.message))) << m_out[1].toStdString();
        // Not removed during the computation...
        EXPECT_EQ(store.read(projectListProvider).size(), 1);
        // ...but at the end of the frame: from the list, the store and the selection.
        ASSERT_TRUE(QTest::qWaitFor([&] { return store.read(projectListProvider).isEmpty(); }, 5000));
        EXPECT_EQ(store.read(projectProvider), nullptr);
        EXPECT_EQ(QCoro::waitFor(reopenedPreferences().getStringList(QString::fromLatin1(kProjectsKey))), QStringList{});
        EXPECT_EQ(listChanges, 1);
    }
}

TEST_F(ConnectionTest, RunModeStaysWhenAnotherProjectIsChosen) {
    const QString a = makeConnectedProject(QStringLiteral("a_server"), 8081);
    const QString b = makeServer(QStringLiteral("b_server"), QStringLiteral("b"));
    writeFile("b_server/config/development.yaml", "apiServer:\n  port: 8080\n  publicHost: h\n  publicPort: 8080\n  publicScheme: http\n" + insightsSection(8082));
    cells::Store store;
    provide(store);
    auto& list = store.notifier(projectListProvider);
    auto projectA = list.addProject(a);
    auto projectB = list.addProject(b);
    store.set(projectProvider, projectA);
    // The mode is set after the project and before the first read of the configuration, so a is
    // loaded only in staging, where it fails.
    store.set(runModeProvider, QStringLiteral("staging"));
    EXPECT_EQ(store.read(projectConfigProvider), nullptr); // staging of a has no insights section
    // At the end of the frame a leaves the list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.read(projectListProvider).size() == 1; }, 5000));
    store.set(projectProvider, projectB); // b has no staging.yaml at all
    // The mode is not put back to development, in which b could connect. So b fails in staging as
    // well and leaves the list, which ends up empty.
    EXPECT_EQ(store.read(runModeProvider), "staging");
    EXPECT_EQ(store.read(projectConfigProvider), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.read(projectListProvider).isEmpty(); }, 5000));
}

TEST_F(ConnectionTest, SwitchingProjectsSwitchesTheCurrentDirectory) {
    const QString a = makeConnectedProject(QStringLiteral("a_server"), 8081);
    const QString b = makeConnectedProject(QStringLiteral("b_server"), 8082);
    cells::Store store;
    provide(store);
    auto& list = store.notifier(projectListProvider);
    auto projectA = list.addProject(a), projectB = list.addProject(b);
    // The listener keeps the configuration cell in use, so choosing a project connects at once.
    // The directory checks below rely on this, as they come before the read of the handler.
    auto sub = store.listen(projectConfigProvider, [] {});
    // The second round goes back to projects that were connected before, which must change the
    // current directory again.
    for (int i = 0; i < 2; ++i) {
        store.set(projectProvider, projectA);
        EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(a.toStdString()));
        EXPECT_EQ(store.read(projectConfigProvider)->address(), "http://127.0.0.1:8081/");
        store.set(projectProvider, projectB);
        EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(b.toStdString()));
        EXPECT_EQ(store.read(projectConfigProvider)->address(), "http://127.0.0.1:8082/");
    }
}

TEST_F(ConnectionTest, ProtocolInfoIsFetchedFromTheServerWithTheServiceKey) {
    // Whatever is asked, the server answers with the protocol text as an encoded string, so the
    // request itself is checked separately at the end.
    quorvane::testing::HttpTestServer server([](const quorvane::testing::RecordedRequest&) {
        return quorvane::testing::CannedResponse{200, serialization::encode(std::string(kProtocolYaml))};
    });
    const QString path = makeConnectedProject(QStringLiteral("shop_server"), server.port());
    cells::Store store;
    provide(store);
    auto sub = store.listen(protocolInfoProvider, [] {});
    // With no project selected there is nothing to ask, so the future completes with the empty
    // value.
    EXPECT_EQ(QCoro::waitFor(protocolInfoProvider.future(store)), ProtocolInfo::empty());

    select(store, path);
    // Selecting the project is enough to start the fetch, because the cell has a listener. It
    // shows as loading until the event loop has run.
    EXPECT_TRUE(store.read(protocolInfoProvider).isLoading());
    const ProtocolInfo info = QCoro::waitFor(protocolInfoProvider.future(store));
    EXPECT_EQ(info.endpoints, (std::vector<std::string>{"insights", "greeting", "emptyList"}));
    EXPECT_EQ(info.methods.at("insights"), (std::vector<std::string>{"getSessionLog", "clearAllLogs"}));
    EXPECT_TRUE(info.methods.at("greeting").empty());
    EXPECT_TRUE(info.methods.at("emptyList").empty());

    const auto requests = server.requests();
    // Reading the cell and waiting for its future must share one fetch.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/insights");
    EXPECT_EQ(requests[0].body, R"({"path":"lib/src/generated/protocol.yaml","method":"fetchFile"})");
    // The user name is the fixed text GUI and the password is the project's service secret from
    // the development section of passwords.yaml, joined by a colon and encoded in Base64.
    EXPECT_EQ(requests[0].header("authorization"), "Basic " + QByteArray("GUI:s3cret").toBase64().toStdString());
}

TEST_F(ConnectionTest, ProtocolInfoFailureIsTheCellsError) {
    quorvane::testing::HttpTestServer server(
        [](const quorvane::testing::RecordedRequest&) { return quorvane::testing::CannedResponse{401, ""}; });
    const QString path = makeConnectedProject(QStringLiteral("shop_server"), server.port());
    cells::Store store;
    provide(store);
    auto sub = store.listen(protocolInfoProvider, [] {});
    select(store, path);
    // The failure shows in two ways: whoever waits on the future gets the exception, while a plain
    // read of the cell returns a state that holds the error.
    EXPECT_THROW(client::waitForTask(protocolInfoProvider.future(store), std::chrono::seconds(10)),
                 client::QuorvaneClientException);
    ASSERT_TRUE(store.read(protocolInfoProvider).hasError());
    EXPECT_EQ(store.read(protocolInfoProvider).error().message,
              "QuorvaneClientException: Unauthorized, statusCode = 401");
}

TEST(ProtocolInfoParse, RejectsFilesOfTheWrongShape) {
    const std::vector<std::string> bad = {
        "- a\n- b\n",                  // not a mapping
        "",                            // empty document
        "1: [ {m: 1} ]\n",             // endpoint name not text
        "e: {m: 1}\n",                 // methods not a list
        "e:\n  - plain\n",             // method not a mapping
        "e:\n  - 12: x\n",             // method name not text
        "e: [\n",                      // not YAML
    };
    for (const auto& text : bad)
        EXPECT_THROW(ProtocolInfo::parse(text), std::exception) << text;
    // A list item that is a mapping with several keys counts as one method, named by its first
    // key: a is kept and b is not.
    EXPECT_EQ(ProtocolInfo::parse("e:\n  - a: 1\n    b: 2\n").methods.at("e"), std::vector<std::string>{"a"});
}

} // namespace
} // namespace quorvane::app::testing
