/*
 * Drives the e-mail sign-in form with key presses and clicks against an account service running in
 * the test process, and reads the outcome from the form's state, its error lines, the store's
 * cells, the outbox and the session manager. Input that fails a local check shows its error at
 * once. Input that passes disables the form while a request runs, and the answer arrives through
 * the event loop, so tests wait with eventually() before judging it. Most tests share a fixture
 * with one form and a started session; the last one builds its own form on a credential store that
 * throws.
 */
#include "app/quorvane_gui_app.h"
#include "app/theme/theme.h"
#include "app/widgets/navigation/sign_in_page.h"
#include "app/widgets/sign_in/consent.h"
#include "app/widgets/sign_in/email.h"
#include "sign_in_fixture.h"

#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QMainWindow>

namespace quorvane::app::testing {
namespace {

// One sign-in form in a window of its own, on a store with the fixture's services.
class SignInFormTest : public SignInFixture {
protected:
    // The order matters: provide() copies the account session into the store's start-up state, so
    // the session has to be started first, and the form is built on a store that already has both.
    void SetUp() override {
        SignInFixture::SetUp();
        startSession();
        provide(m_store);
        m_form = std::make_unique<SignInWithEmail>(m_store);
        m_form->resize(312, 480);
        m_form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_form.get()));
    }
    // Open dialogs are rejected while the form that asked the question still exists. The form then
    // goes before the base class drops the account session and stops the service behind it.
    void TearDown() override {
        closeDialogs();
        m_form.reset();
        SignInFixture::TearDown();
    }

    SignInWithEmailState& state() { return m_form->state(); }
    QLineEdit* field(const char* name) { return m_form->findChild<QLineEdit*>(QString::fromLatin1(name)); }
    // The message is read from the line's accessible name, and an empty string means no error is
    // shown. A line that does not exist gives a marker text instead, so a check for "no error"
    // cannot pass because of a misspelt name.
    QString error(const char* name) {
        auto* label = m_form->findChild<QWidget*>(QString::fromLatin1(name));
        return label ? label->accessibleName() : QStringLiteral("<no error line>");
    }
    // Finds a button by its text among those visible in the current step and returns null
    // otherwise, which tests also use to assert that a button is absent.
    QPushButton* button(const QString& text) { return buttonIn(m_form.get(), text); }
    // The assertions leave this helper alone, not the calling test. They also prove that the
    // button was enabled at the moment of the click.
    void click(const QString& text) {
        auto* b = button(text);
        ASSERT_TRUE(b) << text.toStdString();
        ASSERT_TRUE(b->isEnabled()) << text.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Leaves the last name untouched, as an account can be requested without one. Old text is
    // replaced, so the helper can be called again on the same form.
    void fillCreateAccount(const QString& first, const QString& email, const QString& password) {
        type(field("firstName"), first);
        type(field("email"), email);
        type(field("password"), password);
    }
    // Looks at both the user cell and the session manager, so a false result rules out either of
    // them having been signed in. It needs a started session, because sessionManager() is null
    // without one.
    bool signedIn() { return m_store.read(userInfoProvider).has_value() || sessionManager()->isSignedIn(); }

    // Declared before the form so that it outlives it if members are destroyed without TearDown
    // having reset the form.
    cells::Store m_store;
    std::unique_ptr<SignInWithEmail> m_form;
};

TEST_F(SignInFormTest, StartsOnCreateAccountWithTheStepsFieldsAndButtons) {
    EXPECT_EQ(state().step(), SignInStep::createAccount);
    for (const char* name : {"firstName", "lastName", "email", "password"})
        EXPECT_TRUE(field(name)->isVisibleTo(m_form.get())) << name;
    EXPECT_FALSE(field("code")->isVisibleTo(m_form.get()));
    EXPECT_EQ(field("firstName")->placeholderText(), "First name");
    EXPECT_EQ(field("password")->echoMode(), QLineEdit::Password);
    // A placeholder is no name: assistive technology reads each field's own.
    for (const auto& [name, spoken] : {std::pair{"firstName", "First name"}, std::pair{"lastName", "Last name"},
                                       std::pair{"email", "Email"}, std::pair{"password", "Password"},
                                       std::pair{"code", "Verification code"}})
        EXPECT_EQ(QAccessible::queryAccessibleInterface(field(name))->text(QAccessible::Name), QString::fromLatin1(spoken))
            << name;
    EXPECT_TRUE(button(QStringLiteral("I Have An Account Already")));
    EXPECT_TRUE(button(QStringLiteral("Create Account")));
    // The sign-in button belongs to another step, so the lookup by visible text must find nothing.
    EXPECT_FALSE(button(QStringLiteral("Sign In")));
    EXPECT_TRUE(m_form->findChild<ConsentChecks*>()->isVisibleTo(m_form.get()));
    // The credential store works here: nothing is said about it.
    auto* problem = m_form->findChild<QLabel*>(QStringLiteral("credentialStoreProblem"));
    EXPECT_TRUE(eventually([&] { return !state().credentialStoreError(); }));
    EXPECT_FALSE(problem->isVisibleTo(m_form.get()));
}

TEST_F(SignInFormTest, StepsSwitchAndKeepTheFields) {
    type(field("email"), QStringLiteral("kept@example.com"));
    click(QStringLiteral("I Have An Account Already"));
    EXPECT_EQ(state().step(), SignInStep::signIn);
    EXPECT_FALSE(field("firstName")->isVisibleTo(m_form.get()));
    // The steps share one set of fields. Switching hides a field or shows it again but does not
    // empty it, so the address typed on the first step is still there.
    EXPECT_EQ(field("email")->text(), "kept@example.com");
    // The same caption does two things: on the sign-in step it opens the forgotten-password step,
    // and on that step it sends the request.
    click(QStringLiteral("Reset Password"));
    EXPECT_EQ(state().step(), SignInStep::forgotPassword);
    EXPECT_FALSE(field("password")->isVisibleTo(m_form.get()));
    click(QStringLiteral("Back"));
    EXPECT_EQ(state().step(), SignInStep::signIn);
    click(QStringLiteral("Create Account"));
    EXPECT_EQ(state().step(), SignInStep::createAccount);
    EXPECT_EQ(field("email")->text(), "kept@example.com");
}

// _createAccount's checks, in order; input that passes them all reaches the terms question.
TEST_F(SignInFormTest, CreateAccountValidation) {
    struct Case {
        const char* first;
        const char* email;
        QString password;
        const char* errorLine; // null: every check passed
        const char* message;
    };
    // A name of spaces counts as empty, and an address needs a dot in its domain, so ada@example
    // is refused. Password lengths 7 and 33 lie just outside the accepted range, 8 and 32 on its
    // edges.
    const Case cases[] = {
        {"", "ada@example.com", QString(8, u'x'), "firstNameError", "Please enter a user name"},
        {"   ", "ada@example.com", QString(8, u'x'), "firstNameError", "Please enter a user name"},
        {"Ada", "not-an-address", QString(8, u'x'), "emailError", "Invalid email"},
        {"Ada", "ada@example", QString(8, u'x'), "emailError", "Invalid email"},
        {"Ada", "new@example.com", QString(7, u'x'), "passwordError", "Minimum 8 characters"},
        {"Ada", "new@example.com", QString(33, u'x'), "passwordError", "Maximum 32 characters"},
        {"Ada", "new@example.com", QString(8, u'x'), nullptr, nullptr},
        {"Ada", "new@example.com", QString(32, u'x'), nullptr, nullptr},
        // The lengths count the password as typed, spaces included.
        {"Ada", "new@example.com", QStringLiteral(" 123456 "), nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " / " + c.email + " / " + c.password.toStdString());
        // With the terms not accepted, valid input stops at the consent dialog instead of being
        // sent. The dialog is thus the sign that the checks have passed, and no mail leaves in any
        // case.
        m_store.set(acceptTermsProvider, false);
        fillCreateAccount(QString::fromLatin1(c.first), QString::fromLatin1(c.email), c.password);
        click(QStringLiteral("Create Account"));
        if (c.errorLine) {
            EXPECT_EQ(error(c.errorLine), QString::fromLatin1(c.message));
            // One error at a time, and nothing asked or sent.
            int errors = 0;
            // Counts the lines that have a text. The code line is included although its field is
            // hidden on this step.
            for (const char* line : {"firstNameError", "emailError", "passwordError", "codeError"})
                errors += error(line).isEmpty() ? 0 : 1;
            EXPECT_EQ(errors, 1);
            EXPECT_FALSE(consentDialog());
        } else {
            for (const char* line : {"firstNameError", "emailError", "passwordError"})
                EXPECT_EQ(error(line), "") << line;
            EXPECT_TRUE(consentDialog());
            // Cancelling the question hands the form back, which the next case needs because
            // click() asserts an enabled button.
            closeDialogs();
        }
        EXPECT_EQ(state().step(), SignInStep::createAccount);
        EXPECT_EQ(mailCount(), 0);
        // Typing in the field removes its error.
        if (c.errorLine) {
            QLineEdit* f = QString::fromLatin1(c.errorLine) == u"firstNameError" ? field("firstName")
                           : QString::fromLatin1(c.errorLine) == u"emailError"   ? field("email")
                                                                                 : field("password");
            // The extra z need not make the input valid: "not-an-address" is still no address with
            // it. The edit itself removes the message, and the checks run again on the next
            // submit.
            QTest::keyClick(f, Qt::Key_Z);
            EXPECT_EQ(error(c.errorLine), "");
        }
    }
}

TEST_F(SignInFormTest, ConsentDialogCancelSendsNothing) {
    fillCreateAccount(QStringLiteral("Grace"), QStringLiteral("grace@example.com"), QStringLiteral("longenough"));
    click(QStringLiteral("Create Account"));
    QDialog* dialog = consentDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), "Accept Terms & Conditions");
    EXPECT_EQ(dialog->width(), 300);
    EXPECT_TRUE(dialog->isModal());
    QTest::mouseClick(buttonIn(dialog, QStringLiteral("Cancel")), Qt::LeftButton);
    EXPECT_TRUE(eventually([] { return consentDialog() == nullptr; }));
    // The dialog's closing and the form's release are waited for separately, as the form may be
    // enabled a few event loop turns after the dialog is gone.
    EXPECT_TRUE(eventually([&] { return state().enabled(); }));
    // Runs whatever is still queued, so that a late change of step or of the terms cell would be
    // seen by the checks below.
    deliverQueuedEvents();
    EXPECT_FALSE(m_store.read(acceptTermsProvider));
    EXPECT_EQ(state().step(), SignInStep::createAccount);
    EXPECT_TRUE(state().enabled());
    EXPECT_EQ(mailCount(), 0);
}

TEST_F(SignInFormTest, ConsentDialogAcceptTicksTheBoxAndSendsTheRequest) {
    fillCreateAccount(QStringLiteral("Grace"), QStringLiteral("grace@example.com"), QStringLiteral("longenough"));
    click(QStringLiteral("Create Account"));
    QDialog* dialog = consentDialog();
    ASSERT_TRUE(dialog);
    // "Accept Terms" is the default button: Enter accepts.
    QTest::keyClick(dialog, Qt::Key_Return);
    // Accepting sets the cell before the key press returns, so no wait is needed; the form's own
    // checkbox follows the cell.
    EXPECT_TRUE(m_store.read(acceptTermsProvider));
    EXPECT_TRUE(m_form->findChild<QCheckBox*>(QStringLiteral("acceptTerms"))->isChecked());
    // The step changes when the service has answered, and by then the code has been written to the
    // outbox.
    ASSERT_TRUE(eventually([&] { return state().step() == SignInStep::confirmEmail; }));
    EXPECT_TRUE(state().enabled());
    EXPECT_FALSE(lastCodeFor(QStringLiteral("grace@example.com")).isEmpty());
    EXPECT_TRUE(field("code")->isVisibleTo(m_form.get()));
    // The empty placeholder is particular to confirming an account; the password reset shows
    // "Verification code" in the same field.
    EXPECT_EQ(field("code")->placeholderText(), "");
}

TEST_F(SignInFormTest, ConsentLinksOpenThroughTheUrlOpener) {
    auto* terms = m_form->findChild<QLabel*>(QStringLiteral("termsText"));
    ASSERT_TRUE(terms);
    // The label keeps its Markdown source in a property, while text() holds the HTML made from it.
    // Both are checked, the source for the wording and the HTML for how the link is drawn.
    EXPECT_TRUE(terms->property("markdown").toString().contains(
        QStringLiteral("[Terms & Conditions](https://quorvane.dev/terms)")));
    // Drawn as underlined links.
    EXPECT_TRUE(terms->text().contains(QStringLiteral("href=\"https://quorvane.dev/terms\"")));
    EXPECT_TRUE(terms->text().contains(QStringLiteral("text-decoration: underline")));
    // Emitting the signal takes the place of a click on the link, whose position inside the text
    // depends on fonts and wrapping.
    emit terms->linkActivated(QStringLiteral("https://quorvane.dev/terms"));
    fillCreateAccount(QStringLiteral("Grace"), QStringLiteral("grace@example.com"), QStringLiteral("longenough"));
    click(QStringLiteral("Create Account"));
    ASSERT_TRUE(consentDialog());
    auto* text = consentDialog()->findChild<QLabel*>(QStringLiteral("consentText"));
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->property("markdown").toString().startsWith(
        QStringLiteral("You need to accept Quorvane's [Terms & Conditions](")));
    emit text->linkActivated(QStringLiteral("https://quorvane.dev/privacy"));
    // The recording opener notes each address before reporting failure, so the list shows both
    // requests in order: the form's link first, then the dialog's.
    ASSERT_EQ(m_urls->opened.size(), 2u);
    EXPECT_EQ(m_urls->opened[0], QUrl(QStringLiteral("https://quorvane.dev/terms")));
    EXPECT_EQ(m_urls->opened[1], QUrl(QStringLiteral("https://quorvane.dev/privacy")));
    // The opener failed both times; the dialog is still there to answer.
    EXPECT_TRUE(consentDialog());
}

TEST_F(SignInFormTest, ConsentBoxesFollowTheirCells) {
    auto* terms = m_form->findChild<QCheckBox*>(QStringLiteral("acceptTerms"));
    auto* mailing = m_form->findChild<QCheckBox*>(QStringLiteral("joinMailingList"));
    // A doubled ampersand is Qt's way to show a single one in a button text; a lone one would mark
    // a shortcut key.
    EXPECT_EQ(terms->text(), "Accept Quorvane's Terms && Conditions");
    EXPECT_FALSE(terms->isChecked());
    EXPECT_TRUE(mailing->isChecked());
    // Clicks 8 pixels from the left edge at half height, on the box itself, so the result does not
    // depend on how wide the text is.
    QTest::mouseClick(terms, Qt::LeftButton, {}, QPoint(8, terms->height() / 2));
    QTest::mouseClick(mailing, Qt::LeftButton, {}, QPoint(8, mailing->height() / 2));
    EXPECT_TRUE(m_store.read(acceptTermsProvider));
    EXPECT_FALSE(m_store.read(joinMailingListProvider));
    // The clicks showed that the box writes its cell; this shows the other direction, that a
    // change of the cell reaches the box.
    m_store.set(acceptTermsProvider, false);
    EXPECT_FALSE(terms->isChecked());
}

TEST_F(SignInFormTest, SignInRefusedAndAccepted) {
    click(QStringLiteral("I Have An Account Already"));
    struct Case {
        QString email, password;
        const char* errorLine;
        const char* message;
    };
    const Case cases[] = {
        {QStringLiteral("ada@"), QStringLiteral("password1"), "emailError", "Invalid email"},
        {QStringLiteral("ada@example.com"), QStringLiteral("short"), "passwordError", "Minimum 8 characters"},
        {QStringLiteral("ada@example.com"), QStringLiteral("wrongpassword"), "passwordError", "Incorrect password"},
        // No upper limit when signing in: the service answers.
        {QStringLiteral("ada@example.com"), QString(100, u'p'), "passwordError", "Incorrect password"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password.toStdString());
        type(field("email"), c.email);
        type(field("password"), c.password);
        QTest::keyClick(field("password"), Qt::Key_Return); // Enter submits the step
        // Local checks satisfy this at once, refusals after a round trip. Typing the new password
        // removed the previous case's message, so a text found here belongs to this submission.
        ASSERT_TRUE(eventually([&] { return state().enabled() && !error(c.errorLine).isEmpty(); }));
        EXPECT_EQ(error(c.errorLine), QString::fromLatin1(c.message));
        EXPECT_FALSE(signedIn());
    }
    // Spaces and capitals are gone before the address is sent.
    type(field("email"), QStringLiteral("  ADA@Example.com "));
    type(field("password"), QStringLiteral("password1"));
    click(QStringLiteral("Sign In"));
    // Checked before the event loop can deliver the answer: the click itself must disable the
    // form, which prevents a second submission.
    EXPECT_FALSE(state().enabled());
    ASSERT_TRUE(eventually([&] { return sessionManager()->isSignedIn(); }));
    EXPECT_EQ(sessionManager()->currentUser()->email, "ada@example.com");
    // Nothing on the form changes: the application takes over.
    EXPECT_FALSE(state().enabled());
    EXPECT_EQ(error("passwordError"), "");
}

TEST_F(SignInFormTest, ResetPasswordStaysEnabledWhileARequestRuns) {
    click(QStringLiteral("I Have An Account Already"));
    type(field("email"), QStringLiteral("ada@example.com"));
    type(field("password"), QStringLiteral("wrongpassword"));
    click(QStringLiteral("Sign In"));
    // The request is now under way and its answer cannot arrive until the event loop runs again,
    // so the following checks see the form in its waiting state.
    ASSERT_FALSE(state().enabled());
    EXPECT_FALSE(field("email")->isEnabled());
    EXPECT_FALSE(button(QStringLiteral("Sign In"))->isEnabled());
    EXPECT_FALSE(button(QStringLiteral("Create Account"))->isEnabled());
    // click() asserts that the button is enabled, which is the point of this test: the other
    // controls are locked, but this one can still change the step.
    click(QStringLiteral("Reset Password"));
    EXPECT_EQ(state().step(), SignInStep::forgotPassword);
    // The refusal arrives later and enables the form again.
    ASSERT_TRUE(eventually([&] { return state().enabled(); }));
    // The answer belongs to the sign-in attempt, yet its message is still stored on the password
    // line after the step has changed.
    EXPECT_EQ(error("passwordError"), "Incorrect password");
}

TEST_F(SignInFormTest, PasswordResetEndToEnd) {
    click(QStringLiteral("I Have An Account Already"));
    click(QStringLiteral("Reset Password"));
    ASSERT_EQ(state().step(), SignInStep::forgotPassword);
    type(field("email"), QStringLiteral("ada@"));
    click(QStringLiteral("Reset Password"));
    EXPECT_EQ(error("emailError"), "Invalid email");
    QTest::keyClicks(field("email"), QStringLiteral("example.com"));
    EXPECT_EQ(error("emailError"), "");
    // The leading space and the capital are dropped before sending; the code is later found in a
    // mail to the plain lower-case address.
    type(field("email"), QStringLiteral(" Ada@Example.com"));
    click(QStringLiteral("Reset Password"));
    ASSERT_TRUE(eventually([&] { return state().step() == SignInStep::confirmPasswordReset && state().enabled(); }));
    const QString code = lastCodeFor(QStringLiteral("ada@example.com"));
    ASSERT_FALSE(code.isEmpty());
    EXPECT_EQ(field("code")->placeholderText(), "Verification code");
    EXPECT_EQ(field("password")->placeholderText(), "New password");

    // The new password's only limit is its minimum.
    type(field("password"), QStringLiteral("short"));
    click(QStringLiteral("Sign In"));
    EXPECT_EQ(error("passwordError"), "Min 8 characters");
    // The code field takes digits only.
    type(field("code"), QStringLiteral("12ab"));
    EXPECT_EQ(field("code")->text(), "12");
    // Picks a code that is certain to be wrong: 000000, or 111111 in case the service happened to
    // issue 000000.
    type(field("code"), code == QStringLiteral("000000") ? QStringLiteral("111111") : QStringLiteral("000000"));
    // A hundred characters exceed the maximum of 32 that applies when creating an account, but a
    // reset accepts them.
    const QString newPassword(100, u'n');
    type(field("password"), newPassword);
    click(QStringLiteral("Sign In"));
    ASSERT_TRUE(eventually([&] { return state().enabled() && !error("codeError").isEmpty(); }));
    EXPECT_EQ(error("codeError"), "Incorrect code");
    QTest::keyClick(field("code"), Qt::Key_Backspace);
    EXPECT_EQ(error("codeError"), "");

    type(field("code"), code);
    // This is the Enter key of the keypad, which must submit the step just as Return does.
    QTest::keyClick(field("password"), Qt::Key_Enter);
    ASSERT_TRUE(eventually([&] { return sessionManager()->isSignedIn(); }));
    EXPECT_EQ(sessionManager()->currentUser()->email, "ada@example.com");
    // Asks the service directly, past the form: the old password must no longer work and the new
    // one must, so the reset was really stored and not merely reported.
    EXPECT_FALSE(m_service->authenticate("ada@example.com", "password1", "127.0.0.1").account);
    EXPECT_TRUE(m_service->authenticate("ada@example.com", newPassword.toStdString(), "127.0.0.1").account);
}

TEST_F(SignInFormTest, ForgotPasswordGoesOnWhateverTheAnswer) {
    click(QStringLiteral("I Have An Account Already"));
    click(QStringLiteral("Reset Password"));
    type(field("email"), QStringLiteral("nobody@example.com"));
    click(QStringLiteral("Reset Password"));
    // The form moves on for an unknown address just as for a known one, so it does not reveal
    // whether an account exists. The missing mail is the sole difference.
    ASSERT_TRUE(eventually([&] { return state().step() == SignInStep::confirmPasswordReset && state().enabled(); }));
    EXPECT_EQ(mailCount(), 0);
    // Going back from the code step leads to signing in, not to the step where the address was
    // entered.
    click(QStringLiteral("Back"));
    EXPECT_EQ(state().step(), SignInStep::signIn);
}

TEST_F(SignInFormTest, WrongAndMissingAccountCodes) {
    // Accepting the terms beforehand skips the consent dialog, so the click sends the request
    // directly.
    m_store.set(acceptTermsProvider, true);
    fillCreateAccount(QStringLiteral("Grace"), QStringLiteral("grace@example.com"), QStringLiteral("longenough"));
    click(QStringLiteral("Create Account"));
    ASSERT_TRUE(eventually([&] { return state().step() == SignInStep::confirmEmail && state().enabled(); }));
    click(QStringLiteral("Verify Email"));
    // An empty code is caught by the form itself, so the message is there without waiting; a wrong
    // one has to be refused by the service.
    EXPECT_EQ(error("codeError"), "Enter your code");
    const QString code = lastCodeFor(QStringLiteral("grace@example.com"));
    type(field("code"), code == QStringLiteral("000000") ? QStringLiteral("111111") : QStringLiteral("000000"));
    EXPECT_EQ(error("codeError"), "");
    click(QStringLiteral("Verify Email"));
    ASSERT_TRUE(eventually([&] { return state().enabled() && !error("codeError").isEmpty(); }));
    EXPECT_EQ(error("codeError"), "Incorrect code");
    EXPECT_FALSE(signedIn());
    click(QStringLiteral("Back"));
    // The account request is left behind here: the way back leads to signing in and not to account
    // creation.
    EXPECT_EQ(state().step(), SignInStep::signIn);
}

TEST_F(SignInFormTest, ARefusedAccountRequestStaysWithoutAMessage) {
    m_store.set(acceptTermsProvider, true);
    // The address is taken already.
    fillCreateAccount(QStringLiteral("Ada"), QStringLiteral("ada@example.com"), QStringLiteral("longenough"));
    click(QStringLiteral("Create Account"));
    // Being disabled shows that a request was sent. Without this check the wait below would also
    // succeed if nothing had happened at all.
    EXPECT_FALSE(state().enabled());
    ASSERT_TRUE(eventually([&] { return state().enabled(); }));
    EXPECT_EQ(state().step(), SignInStep::createAccount);
    for (const char* line : {"firstNameError", "emailError", "passwordError", "codeError"})
        EXPECT_EQ(error(line), "") << line;
    // A refusal by the service must not be mistaken for a credential store that cannot be used.
    EXPECT_FALSE(state().credentialStoreError());
}

TEST_F(SignInFormTest, ResetTextFieldsKeepsTheLastName) {
    fillCreateAccount(QStringLiteral("Ada"), QStringLiteral("ada@example.com"), QStringLiteral("password1"));
    type(field("lastName"), QStringLiteral("Lovelace"));
    state().resetTextFields();
    for (const char* name : {"firstName", "email", "password", "code"})
        EXPECT_EQ(field(name)->text(), "") << name;
    // The last name is the one field left out of the reset, so it survives while the others are
    // emptied.
    EXPECT_EQ(field("lastName")->text(), "Lovelace");
}

// Without a usable credential store every account call fails before it is sent; the form says why
// instead of blaming the password.
class UnavailableCredentialStoreTest : public SignInFixture {};

TEST_F(UnavailableCredentialStoreTest, TheFormSaysSoInsteadOfBlamingThePassword) {
    auto broken = std::make_shared<UnavailableCredentialStore>();
    // Must be replaced before the session starts, since the session is set up from these services.
    // The fixture keeps its own pointer to the real store, and TearDown cleans up that one.
    m_services->credentials = broken;
    // Start-up is not stopped by it.
    startSession();
    // The store and form are local, so they are destroyed, form first, before TearDown releases
    // the account session they use.
    cells::Store store;
    provide(store);
    SignInWithEmail form(store);
    form.show();
    auto* problem = form.findChild<QLabel*>(QStringLiteral("credentialStoreProblem"));
    // The failure shows up when an asynchronous read of the store ends, so the line appears some
    // time after the form.
    ASSERT_TRUE(eventually([&] { return problem->isVisibleTo(&form); }));
    EXPECT_EQ(problem->text(), "The system credential store is not available: Credential store: reading an entry "
                               "failed: The name org.freedesktop.secrets was not provided");

    // Sets the step through the state instead of clicking through the form, as navigation is not
    // what is tested here.
    form.state().goTo(SignInStep::signIn);
    type(form.findChild<QLineEdit*>(QStringLiteral("email")), QStringLiteral("ada@example.com"));
    type(form.findChild<QLineEdit*>(QStringLiteral("password")), QStringLiteral("password1"));
    // Start-up and the form may already have read the store, so the count is compared with its
    // value before the click instead of with a fixed number.
    const int readsBefore = broken->reads;
    QTest::mouseClick(buttonIn(&form, QStringLiteral("Sign In")), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return form.state().enabled(); }));
    // The higher count shows that the attempt got as far as asking for the stored credentials.
    // That read throws, so the password line stays empty and the store problem remains visible.
    EXPECT_GT(broken->reads, readsBefore);
    EXPECT_EQ(form.findChild<QWidget*>(QStringLiteral("passwordError"))->accessibleName(), "");
    EXPECT_TRUE(problem->isVisibleTo(&form));
    EXPECT_FALSE(sessionManager()->isSignedIn());
}

} // namespace
} // namespace quorvane::app::testing
