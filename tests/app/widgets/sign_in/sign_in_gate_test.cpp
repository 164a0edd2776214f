#include "app/quorvane_gui_app.h"
#include "app/theme/theme.h"
#include "app/widgets/navigation/project_selector.h"
#include "app/widgets/navigation/sign_in_page.h"
#include "app/widgets/sign_in/email.h"
#include "sign_in_fixture.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QToolButton>
#include <QTimer>

namespace quorvane::app::testing {
namespace {

// The root view against the local account service: the gate, and an account created from nothing.
class SignInGateTest : public SignInFixture {
protected:
    void TearDown() override {
        m_root.reset();
        SignInFixture::TearDown();
    }

    // Start-up and the root view. Unless `projectManagerRules`, the project manager is kept from
    // opening by itself, which the other tests do not look at.
    void startApplication(bool projectManagerRules = false) {
        auto startup = std::make_shared<StartupState>(*client::waitForTask(QuorvaneGuiApp::initialize(m_services), kWait));
        m_account = startup->account;
        ASSERT_TRUE(m_account);
        if (!projectManagerRules)
            startup->showProjectManager = false;
        m_root = std::make_unique<QuorvaneGuiApp>(m_services, startup);
        m_root->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_root->window()));
    }

    bool showProjectManager() { return m_root->store().read(shouldShowProjectManagerProvider); }
    SignInGate* gate() { return qobject_cast<SignInGate*>(m_root->window()->centralWidget()); }
    SignInPage* signInPage() { return qobject_cast<SignInPage*>(gate()->currentPage()); }
    Home* home() { return qobject_cast<Home*>(gate()->currentPage()); }
    QLineEdit* field(const char* name) {
        return signInPage()->findChild<QLineEdit*>(QString::fromLatin1(name));
    }
    void click(const QString& text) {
        auto* b = buttonIn(signInPage(), text);
        ASSERT_TRUE(b) << text.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }

    void signInAsAda() {
        ASSERT_TRUE(signInPage());
        click(QStringLiteral("I Have An Account Already"));
        type(field("email"), QStringLiteral("ada@example.com"));
        type(field("password"), QStringLiteral("password1"));
        click(QStringLiteral("Sign In"));
        ASSERT_TRUE(eventually([&] { return home() != nullptr; }));
    }

    std::unique_ptr<QuorvaneGuiApp> m_root;
};

// A new user creates an account, confirms the e-mailed code and lands in the application; the
// mailing-list choice decides whether a "join" follows.
TEST_F(SignInGateTest, NewAccountLandsInTheApplication) {
    for (const bool join : {true, false}) {
        SCOPED_TRACE(join ? "joining the mailing list" : "not joining");
        const QString address = join ? QStringLiteral("grace@example.com") : QStringLiteral("linus@example.com");
        startApplication();
        ASSERT_TRUE(signInPage());
        EXPECT_EQ(m_root->store().read(userInfoProvider), std::nullopt);
        auto* page = signInPage();
        EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("signInTitle"))->text(), "Sign in to Quorvane");
        EXPECT_EQ(page->cardGeometry().width(), 360);

        auto* mailing = page->findChild<QCheckBox*>(QStringLiteral("joinMailingList"));
        if (mailing->isChecked() != join)
            QTest::mouseClick(mailing, Qt::LeftButton, {}, QPoint(8, mailing->height() / 2));
        auto* terms = page->findChild<QCheckBox*>(QStringLiteral("acceptTerms"));
        if (!terms->isChecked())
            QTest::mouseClick(terms, Qt::LeftButton, {}, QPoint(8, terms->height() / 2));
        type(field("firstName"), QStringLiteral("  Grace "));
        type(field("lastName"), QStringLiteral("Hopper"));
        type(field("email"), QStringLiteral("  ") + address.toUpper() + QStringLiteral(" "));
        type(field("password"), QStringLiteral("correct horse"));
        click(QStringLiteral("Create Account"));
        ASSERT_TRUE(eventually([&] { return page->form()->state().step() == SignInStep::confirmEmail; }));
        const QString code = lastCodeFor(address);
        ASSERT_FALSE(code.isEmpty());
        type(field("code"), code);
        QTest::keyClick(field("code"), Qt::Key_Return);

        ASSERT_TRUE(eventually([&] { return home() != nullptr; }));
        const auto& user = m_root->store().read(userInfoProvider);
        ASSERT_TRUE(user);
        EXPECT_EQ(user->email, address.toStdString());
        EXPECT_EQ(user->userName, "Grace");
        if (join) {
            EXPECT_TRUE(eventually([&] { return m_service->isOnMailingList(address.toStdString()); }));
        }
        // The next round starts signed out again. A join goes out right after the sign-in, before the
        // application shows, so once this later call has come back the service has seen any join.
        ASSERT_TRUE(client::waitForTask(sessionManager()->signOutDevice(), kWait));
        if (!join) {
            EXPECT_FALSE(m_service->isOnMailingList(address.toStdString()));
        }
        m_root.reset();
    }
}

TEST_F(SignInGateTest, SignOutReturnsToAFreshForm) {
    startApplication();
    QPointer<SignInPage> gone(signInPage());
    signInAsAda();
    EXPECT_TRUE(m_root->store().read(userInfoProvider));
    EXPECT_TRUE(eventually([&] { return gone.isNull(); }));

    ASSERT_TRUE(client::waitForTask(sessionManager()->signOutDevice(), kWait));
    ASSERT_TRUE(signInPage());
    EXPECT_EQ(m_root->store().read(userInfoProvider), std::nullopt);
    const auto& state = signInPage()->form()->state();
    EXPECT_EQ(state.step(), SignInStep::createAccount);
    EXPECT_TRUE(state.enabled());
    for (const char* name : {"firstName", "lastName", "email", "password", "code"})
        EXPECT_EQ(field(name)->text(), "") << name;
    // And in again, without a restart.
    signInAsAda();
}

// A sign-out that cannot reach the account service keeps the session and says why, without a modal
// dialog in the way.
TEST_F(SignInGateTest, AFailedSignOutKeepsTheSessionAndSaysWhy) {
    startApplication();
    signInAsAda();
    ProjectSelector bar(m_root->store());
    bar.show();
    m_server.reset(); // the account service is gone
    QTest::mouseClick(bar.signOutButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return bar.signOutFailureNotice() != nullptr; }));
    QMessageBox* notice = bar.signOutFailureNotice();
    EXPECT_TRUE(notice->isVisible());
    EXPECT_FALSE(notice->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    const QString prefix = QStringLiteral("Could not sign out: ");
    ASSERT_TRUE(notice->text().startsWith(prefix)) << notice->text().toStdString();
    EXPECT_EQ(notice->text().mid(prefix.size()), QString::fromStdString(sessionManager()->lastSignOutError()));
    EXPECT_GT(notice->text().size(), prefix.size() + 5) << notice->text().toStdString();
    // Still signed in, still in the application.
    EXPECT_TRUE(sessionManager()->isSignedIn());
    EXPECT_TRUE(m_root->store().read(userInfoProvider));
    EXPECT_TRUE(home());
    // A second failure replaces the notice instead of stacking another.
    QTest::mouseClick(bar.signOutButton(), Qt::LeftButton);
    QPointer<QMessageBox> first(notice);
    ASSERT_TRUE(eventually([&] { return first.isNull() && bar.signOutFailureNotice(); }));
    // It names what went wrong: here the refused connection.
    EXPECT_TRUE(bar.signOutFailureNotice()->text().contains(QLatin1String("refused"), Qt::CaseInsensitive))
        << bar.signOutFailureNotice()->text().toStdString();
}

TEST_F(SignInGateTest, AKeptSessionSkipsTheSignInPage) {
    const auto r = m_service->authenticate("ada@example.com", "password1", "127.0.0.1");
    client::waitForTask(m_keychain->write(QStringLiteral("quorvane_authentication_key_production"),
                                          QString::fromStdString(std::to_string(r.keyId) + ":" + r.key)),
                        kWait);
    startApplication();
    EXPECT_TRUE(home());
    EXPECT_EQ(m_root->store().read(userInfoProvider)->email, "ada@example.com");
    // A session that ends at the service (refreshed) also shows the sign-in page.
    m_service->signOutDevice(std::to_string(r.keyId) + ":" + r.key);
    ASSERT_TRUE(client::waitForTask(sessionManager()->refreshSession(), kWait));
    EXPECT_TRUE(signInPage());
}

// The project manager opens once, after the home view's first frame, and never over the sign-in page.
TEST_F(SignInGateTest, ProjectManagerWaitsForTheHomeView) {
    // Puts the project manager (or any other modal dialog) out of the way, and counts the openings.
    int modalDialogs = 0;
    QTimer closer;
    closer.callOnTimeout([&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            ++modalDialogs;
            dialog->hide();
        }
    });
    closer.start(20);
    startApplication(true); // no remembered project
    ASSERT_TRUE(showProjectManager());
    deliverQueuedEvents();
    EXPECT_TRUE(showProjectManager());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    signInAsAda();
    EXPECT_TRUE(eventually([&] { return !showProjectManager(); }));
    // On a busy machine the opening can come a little after the flag is cleared.
    EXPECT_TRUE(eventually([&] { return modalDialogs == 1; }));
    ASSERT_TRUE(client::waitForTask(sessionManager()->signOutDevice(), kWait));
    ASSERT_TRUE(signInPage());
    signInAsAda();
    deliverQueuedEvents();
    EXPECT_FALSE(showProjectManager());
    EXPECT_EQ(modalDialogs, 1);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(SignInGateTest, ARememberedProjectIsShownAfterSigningIn) {
    const QString path = makeServer(QStringLiteral("shop_server"), QStringLiteral("shop"));
    client::waitForTask(preferences().setStringList(QStringLiteral("projects"), {path}), kWait);
    client::waitForTask(preferences().setString(QStringLiteral("current_project_path"), path), kWait);
    startApplication(true);
    EXPECT_FALSE(showProjectManager());
    signInAsAda();
    ASSERT_TRUE(m_root->store().read(projectProvider));
    EXPECT_EQ(m_root->store().read(projectProvider)->name, "shop");
    EXPECT_FALSE(showProjectManager());
}

// Without an account session there is nobody to sign in: the home view shows at once.
TEST_F(SignInGateTest, NoAccountSessionNoGate) {
    m_services->accountSession = nullptr;
    cells::Store store;
    provide(store);
    SignInGate gate(store, [](QWidget* parent) { return new QLabel(QStringLiteral("home"), parent); });
    ASSERT_TRUE(qobject_cast<QLabel*>(gate.currentPage()));
}

// The card a user sees is 360 wide, its shadow outside; the consent boxes are 12 apart and the fields
// start 20 below them.
TEST_F(SignInGateTest, TheCardAndTheConsentGaps) {
    startSession();
    for (const auto brightness : {Brightness::light, Brightness::dark}) {
        SCOPED_TRACE(brightness == Brightness::light ? "light" : "dark");
        applyTheme(brightness);
        cells::Store store;
        provide(store);
        SignInPage page(store);
        page.resize(1100, 760);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        deliverQueuedEvents();
        const QRect card = page.cardGeometry();
        EXPECT_EQ(card.width(), 360);
        // The drawn card: the window colour just inside both edges, the picture or the shadow just outside.
        const QImage shot = page.grab().toImage();
        const QColor window = page.palette().color(QPalette::Window);
        const int y = card.center().y();
        EXPECT_EQ(shot.pixelColor(card.left() + 2, y), window);
        EXPECT_EQ(shot.pixelColor(card.right() - 2, y), window);
        EXPECT_NE(shot.pixelColor(card.left() - 2, y), window);
        EXPECT_NE(shot.pixelColor(card.right() + 2, y), window);

        auto top = [&](const char* name) {
            auto* w = page.findChild<QWidget*>(QString::fromLatin1(name));
            EXPECT_TRUE(w && w->isVisible()) << name;
            return w ? w->mapTo(&page, QPoint(0, 0)).y() : 0;
        };
        auto bottom = [&](const char* name) {
            auto* w = page.findChild<QWidget*>(QString::fromLatin1(name));
            return w ? w->mapTo(&page, QPoint(0, w->height())).y() : 0;
        };
        EXPECT_EQ(top("joinMailingList") - bottom("termsText"), 12);
        EXPECT_EQ(top("firstName") - bottom("mailingListText"), 20);
        // The boxes' notes sit right under their boxes.
        EXPECT_EQ(top("termsText"), bottom("acceptTerms"));
        EXPECT_EQ(top("mailingListText"), bottom("joinMailingList"));
    }
    applyTheme(Brightness::light);
}

// Pictures of the sign-in page in both themes and of the consent dialog, for looking at them; saved
// when QUORVANE_SHOTS_DIR names a folder.
TEST_F(SignInGateTest, Screenshots) {
    startSession();
    const QString dir = qEnvironmentVariable("QUORVANE_SHOTS_DIR");
    for (const auto brightness : {Brightness::light, Brightness::dark}) {
        applyTheme(brightness);
        cells::Store store;
        provide(store);
        store.set(acceptTermsProvider, false);
        SignInPage page(store);
        page.resize(1100, 760);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        deliverQueuedEvents();
        const QString suffix = brightness == Brightness::light ? QStringLiteral("-light") : QStringLiteral("-dark");
        // Every step fits its panel: wrapped texts get the height they need.
        auto* panel = page.findChild<QWidget*>(QStringLiteral("signInPanel"));
        for (const auto step : {SignInStep::signIn, SignInStep::forgotPassword, SignInStep::confirmEmail,
                                SignInStep::confirmPasswordReset, SignInStep::createAccount}) {
            page.form()->state().goTo(step);
            deliverQueuedEvents();
            EXPECT_GT(panel->height(), 150);
            for (auto* label : panel->findChildren<QLabel*>()) {
                if (label->isVisible() && label->wordWrap()) {
                    EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
                }
            }
            for (auto* child : page.form()->findChildren<QWidget*>()) {
                if (child->isVisible()) {
                    EXPECT_TRUE(panel->rect().contains(QRect(child->mapTo(panel, QPoint(0, 0)), child->size())));
                }
            }
        }
        const QImage shot = page.grab().toImage();
        // The picture fills the page around the panel.
        EXPECT_NE(shot.pixelColor(5, 5), shot.pixelColor(shot.width() - 5, shot.height() - 5));
        if (!dir.isEmpty()) {
            QDir().mkpath(dir);
            shot.save(dir + QStringLiteral("/sign-in-page") + suffix + QStringLiteral(".png"));
            page.form()->state().goTo(SignInStep::signIn);
            deliverQueuedEvents();
            page.grab().save(dir + QStringLiteral("/sign-in-step") + suffix + QStringLiteral(".png"));
            page.form()->state().goTo(SignInStep::createAccount);
        }
        auto* first = page.findChild<QLineEdit*>(QStringLiteral("firstName"));
        auto* email = page.findChild<QLineEdit*>(QStringLiteral("email"));
        auto* password = page.findChild<QLineEdit*>(QStringLiteral("password"));
        first->setText(QStringLiteral("Grace"));
        email->setText(QStringLiteral("grace@example.com"));
        password->setText(QStringLiteral("correct horse"));
        QTest::mouseClick(buttonIn(&page, QStringLiteral("Create Account")), Qt::LeftButton);
        ASSERT_TRUE(eventually([] { return consentDialog() != nullptr; }));
        QDialog* dialog = consentDialog();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        if (!dir.isEmpty())
            dialog->grab().save(dir + QStringLiteral("/consent-dialog") + suffix + QStringLiteral(".png"));
        closeDialogs();
        if (!dir.isEmpty()) {
            page.form()->state().setEmail(QStringLiteral("grace@"));
            [[maybe_unused]] auto task = page.form()->state().createAccount();
            deliverQueuedEvents();
            page.grab().save(dir + QStringLiteral("/sign-in-error") + suffix + QStringLiteral(".png"));
        }
    }
    applyTheme(Brightness::light);
}

} // namespace
} // namespace quorvane::app::testing
