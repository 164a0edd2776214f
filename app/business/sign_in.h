#pragma once

// The sign-in form's state and flows: signing in, creating an account (terms consent, mailing-list
// choice, e-mailed code), resetting a password. The form view only shows this state and forwards
// typing and clicks; every call to the account service goes through the e-mail auth controller,
// which folds failures into none or false.

#include "cells/cells.h"
#include "gui_client/email_auth_controller.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace quorvane::app {

// The address as it is sent: surrounding white space removed, lower case.
QString normaliseEmail(const QString& text);
// A standard address syntax check: a local part of at most 64 characters made of dot-separated atoms
// or a quoted string, "@", then a domain name of at least two labels or a bracketed IPv4 or IPv6
// literal; the whole address shorter than 255 characters.
bool isValidEmail(const QString& address);

// The user has accepted the terms; the user wants to join the mailing list (starts ticked). Both
// keep their values for the life of the application.
extern const cells::StateProvider<bool> acceptTermsProvider;
extern const cells::StateProvider<bool> joinMailingListProvider;

// Where the consent texts' links point: QUORVANE_TERMS_URL and QUORVANE_PRIVACY_URL when set to an
// http or https address, otherwise the defaults below (a value of another kind is ignored with a
// console line, so that a link can never open a local file or a program).
inline constexpr const char* kTermsUrlVariable = "QUORVANE_TERMS_URL";
inline constexpr const char* kPrivacyUrlVariable = "QUORVANE_PRIVACY_URL";
inline constexpr const char* kDefaultTermsUrl = "https://quorvane.dev/terms";
inline constexpr const char* kDefaultPrivacyUrl = "https://quorvane.dev/privacy";
struct ConsentLinks {
    QUrl terms;
    QUrl privacy;
};
ConsentLinks consentLinks();

class AccountSession;

// Why the credential store that keeps the account key cannot be used, or none when it can (or when
// `account` is null). Reads the key the way every account call does first, so a store that is
// missing or locked is found before the user types anything.
QCoro::Task<std::optional<QString>> credentialStoreProblem(std::shared_ptr<AccountSession> account);
// The line the form shows for such a problem.
QString credentialStoreMessage(const QString& cause);

// Adds the signed-in user to the mailing list; false when that failed or `account` is null (nobody
// is told).
QCoro::Task<bool> joinMailingList(std::shared_ptr<AccountSession> account);

enum class SignInStep { createAccount, signIn, forgotPassword, confirmEmail, confirmPasswordReset };

class SignInWithEmailState : public QObject {
    Q_OBJECT
public:
    struct Fields {
        QString firstName, lastName, email, password, code;
    };
    struct Errors {
        std::optional<QString> firstName, email, password, code;
    };
    // Asks the user to accept the terms and calls back with the answer.
    using ConsentPrompt = std::function<void(std::function<void(bool accepted)>)>;

    // Built on the auth module of the store's account client; std::logic_error when start-up set up
    // no account session.
    explicit SignInWithEmailState(cells::Store& store, QObject* parent = nullptr);

    SignInStep step() const { return m_step; }
    const Fields& fields() const { return m_fields; }
    const Errors& errors() const { return m_errors; }
    // False while a request to the service runs.
    bool enabled() const { return m_enabled; }
    // Set when the credential store cannot be used: every account call fails before it is sent.
    const std::optional<QString>& credentialStoreError() const { return m_credentialStoreError; }

    void setConsentPrompt(ConsentPrompt prompt) { m_consentPrompt = std::move(prompt); }

    // Each field clears its own error when its text changes.
    void setFirstName(const QString& text);
    void setLastName(const QString& text);
    void setEmail(const QString& text);
    void setPassword(const QString& text);
    void setCode(const QString& text);

    void goTo(SignInStep step);

    QCoro::Task<void> createAccount();
    QCoro::Task<void> signIn();
    QCoro::Task<void> initiatePasswordReset();
    QCoro::Task<void> validateAccount(bool joinMailingList);
    QCoro::Task<void> resetPassword();
    // Empties the code, password, email and first-name fields.
    void resetTextFields();
    // The current step's main action (what Enter does).
    QCoro::Task<void> submit();
    // Checks the credential store again and shows or clears its problem.
    QCoro::Task<void> checkCredentialStore();

signals:
    void changed();

private:
    void setEnabled(bool enabled);
    void setField(QString& field, std::optional<QString>* error, const QString& text);
    // Shows one error line; the step stops there.
    void showError(std::optional<QString>& error, const QString& message);
    // The entered address, normalised; none after showing "Invalid email".
    std::optional<QString> checkedEmail();
    // Whether the password has at least eight characters; shows "Minimum 8 characters" when not.
    bool checkPasswordLength();
    // After a refusal: tells the store's problem apart from a wrong input. True when the store failed.
    QCoro::Task<bool> refusedBecauseOfCredentialStore();

    cells::Store& m_store;
    std::shared_ptr<AccountSession> m_account;
    std::shared_ptr<gui_client::EmailAuthController> m_emailAuth;
    ConsentPrompt m_consentPrompt;
    SignInStep m_step = SignInStep::createAccount;
    Fields m_fields;
    Errors m_errors;
    bool m_enabled = true;
    std::optional<QString> m_credentialStoreError;
};

} // namespace quorvane::app
