/*
 * Checks which title and message the error page picks for a failure, where its column sits and
 * what its button opens. The failures of the first two tests are produced for real, by calls to
 * local test servers or by reading a provider while no connection is configured, and are captured
 * as a CaughtError inside a catch block. The layout and dialog tests build that value by hand. In
 * each case the captured error goes to an ErrorPage together with the fixture's store, and the
 * test inspects the page's child widgets by object name.
 */
#include "widgets/shell_fixture.h"

#include "app/business/health_data.h"
#include "app/widgets/common/containers.h"
#include "app/widgets/exceptions/exception_property.h"
#include "app/widgets/pages/error_details_dialog.h"
#include "app/widgets/pages/error_page.h"

#include "http_test_server.h"
#include "quorvane_client/exceptions.h"
#include "quorvane_client/wait.h"
#include "raw_test_server.h"
#include "service_client/client.h"
#include "service_client/service_key_manager.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>

namespace quorvane::app::testing {
namespace {

using namespace std::chrono_literals;

// Calls the insights service at `baseUrl` and returns how the call failed.
cells::CaughtError failureOfCallTo(const std::string& baseUrl, client::ClientTimeouts timeouts = {}) {
    service_client::Client client(baseUrl, std::make_shared<service_client::ServiceKeyManager>("GUI", "secret"),
                                  timeouts);
    try {
        // The 10 s wait is longer than the limits the timeout case sets (2 s to connect, 200 ms to
        // respond), so that case ends by the client's own limit and not by this wait.
        client::waitForTask(client.insights.fetchFile("lib/src/generated/protocol.yaml"), 10s);
    } catch (...) {
        return cells::CaughtError::fromCurrentException();
    }
    // FAIL() cannot be used here because it returns without a value. The empty CaughtError
    // returned next has no exception, which stops the caller at its own assertion.
    ADD_FAILURE() << "the call succeeded";
    return {};
}

// A missing label yields an empty string, so the title comparison fails with a message instead of
// dereferencing null.
QString shownTitle(const ErrorPage& page) {
    auto* title = page.findChild<QLabel*>(QStringLiteral("errorTitle"));
    return title ? title->text() : QString();
}

class ErrorPageTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // The store gets the services but no connection. The tests that read healthDataProvider
        // rely on this to see it fail.
        provide(m_store);
    }
    cells::Store m_store;
};

TEST_F(ErrorPageTest, ChoosesThePageByTheKindOfFailure) {
    const QString connection = QStringLiteral("Failed to connect");
    const QString unknown = QStringLiteral("Some exception happened");

    struct Case {
        const char* name;
        // Held as a function so that a case's server starts when its turn comes and is gone when
        // the call returns. One case also needs to capture the fixture.
        std::function<cells::CaughtError()> fail;
        QString title;
        QString message;
    };
    const Case cases[] = {
        {"server answers 401",
         [] {
             quorvane::testing::HttpTestServer server(
                 [](const quorvane::testing::RecordedRequest&) { return quorvane::testing::CannedResponse{401, ""}; });
             return failureOfCallTo(server.baseUrl());
         },
         connection, QStringLiteral("Is the server up and running and are you connected to the internet?")},
        {"server answers 500",
         [] {
             quorvane::testing::HttpTestServer server(
                 [](const quorvane::testing::RecordedRequest&) { return quorvane::testing::CannedResponse{500, "x"}; });
             return failureOfCallTo(server.baseUrl());
         },
         connection, QStringLiteral("Is the server up and running and are you connected to the internet?")},
        {"connection refused",
         [] {
             // A port that was just free: nothing listens there.
             QTcpServer probe;
             probe.listen(QHostAddress::LocalHost);
             // The port must be read before close(), since a QTcpServer that is not listening
             // reports port 0.
             const quint16 port = probe.serverPort();
             probe.close();
             return failureOfCallTo("http://127.0.0.1:" + std::to_string(port) + "/");
         },
         connection, QStringLiteral("Is the server up and running and are you connected to the internet?")},
        {"no answer in time",
         [] {
             quorvane::testing::RawTestServer::Script silent;
             silent.answer = false;
             quorvane::testing::RawTestServer server(silent);
             client::ClientTimeouts timeouts;
             timeouts.connect = 2s;
             // A short response limit keeps this case quick. Running into it counts as an unknown
             // failure, unlike a refused connection.
             timeouts.response = 200ms;
             return failureOfCallTo(server.baseUrl(), timeouts);
         },
         unknown, QStringLiteral("Oops. It's not you, it's us.")},
        {"no connection configured",
         [this] {
             try {
                 client::waitForTask(healthDataProvider.future(m_store), 5s);
             } catch (...) {
                 return cells::CaughtError::fromCurrentException();
             }
             return cells::CaughtError{};
         },
         unknown, QStringLiteral("Oops. It's not you, it's us.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const cells::CaughtError error = c.fail();
        ASSERT_TRUE(error.exception);
        // The server of the case no longer exists here, so the page has to work from the captured
        // error alone.
        ErrorPage page(error, m_store);
        page.resize(800, 600);
        page.show();
        EXPECT_EQ(shownTitle(page), c.title) << error.message.toStdString();
        auto* message = page.findChild<QLabel*>(QStringLiteral("errorMessage"));
        ASSERT_TRUE(message);
        EXPECT_EQ(message->text(), c.message);
        EXPECT_TRUE(page.findChild<QPushButton*>());
        // Spaces become hyphens for the file name: "server answers 401" is saved under
        // error-page-server-answers-401.
        saveShots(&page, QStringLiteral("error-page-") + QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-')));
    }
}

TEST_F(ErrorPageTest, ConfigIsNotSetIsTheMessageOfAMissingConnection) {
    try {
        client::waitForTask(healthDataProvider.future(m_store), 5s);
        FAIL();
    } catch (...) {
        EXPECT_EQ(cells::CaughtError::fromCurrentException().message, "Config is not set");
    }
}

TEST_F(ErrorPageTest, ColumnIsCentredAboveTheMiddle) {
    std::exception_ptr error = std::make_exception_ptr(std::runtime_error("boom"));
    ErrorPage page(cells::CaughtError{error, QStringLiteral("boom"), {}}, m_store);
    page.resize(900, 700);
    page.show();
    // Geometry is read after the window is exposed, when the layout has been applied.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    auto* title = page.findChild<QLabel*>(QStringLiteral("errorTitle"));
    ASSERT_TRUE(title);
    // The title's parent is the column being measured. Its origin is mapped into page coordinates
    // because the column may be nested in other widgets.
    QWidget* column = title->parentWidget();
    const QRect box(column->mapTo(&page, QPoint(0, 0)), column->size());
    EXPECT_EQ(box.width(), 240);
    EXPECT_NEAR(box.center().x(), page.width() / 2, 2);
    const int above = box.top();
    // QRect::bottom() is top + height - 1, hence the extra 1. A column at top 270 with height 100
    // has bottom 369, leaving 330 below; 270 / 600 is the expected share of 0.45.
    const int below = page.height() - box.bottom() - 1;
    EXPECT_LT(above, below);
    EXPECT_NEAR(double(above) / (above + below), 0.45, 0.03);
}

TEST_F(ErrorPageTest, DetailsOpensTheErrorDetails) {
    std::exception_ptr error = std::make_exception_ptr(client::QuorvaneClientUnauthorized());
    const cells::CaughtError caught{error, QStringLiteral("QuorvaneClientException: Unauthorized, statusCode = 401"),
                                    QStringLiteral("#0 main (file.cpp:1)")};
    ErrorPage page(caught, m_store);
    page.show();
    auto* details = page.findChild<QPushButton*>();
    ASSERT_TRUE(details);
    EXPECT_EQ(details->text(), "Details");
    // The click returns while the dialog is still open, so the dialog must be modal without
    // running a blocking loop of its own.
    QTest::mouseClick(details, Qt::LeftButton);
    auto* dialog = visibleDialog(QStringLiteral("errorDetailsDialog"));
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isModal());
    auto* shown = qobject_cast<ErrorDetailsDialog*>(dialog);
    ASSERT_TRUE(shown);
    // Without a selected project the dialog says so instead of the details.
    EXPECT_TRUE(shown->findChild<QLabel*>(QStringLiteral("noProject")));
    dialog->close();
}

} // namespace
} // namespace quorvane::app::testing
