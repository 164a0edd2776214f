/*
 * Checks typed e-mail addresses and carries the sign-in form through registration, sign-in and
 * password reset. submit() picks the coroutine for the current step; that one checks the fields,
 * disables the form, awaits the authentication service, and then moves to another step or enables
 * the form again. A successful sign-in leaves it disabled. The form can be destroyed while a
 * coroutine is suspended, so those that go on using it hold a QPointer to it and test that before
 * touching members again.
 */
#include "app/business/sign_in.h"

#include "app/business/account_session.h"
#include "app/business/app_state.h"
#include "app/business/console.h"
#include "gui_client/credential_store.h"

#include <QStringList>

#include <algorithm>

#include <stdexcept>

namespace quorvane::app {

namespace {

bool isAsciiLetterOrDigit(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// Letters and digits of other scripts are allowed as typed (internationalised addresses).
bool isWideLetterOrDigit(QChar c) {
    return c.unicode() >= 0x80 && c.isLetterOrNumber();
}

bool isAtomCharacter(QChar c) {
    static const QString specials = QStringLiteral("!#$%&'*+-/=?^_`{|}~");
    return isAsciiLetterOrDigit(c) || isWideLetterOrDigit(c) || specials.contains(c);
}

bool isDotAtom(QStringView text) {
    if (text.isEmpty())
        return false;
    // Splitting keeps empty parts, so a leading, trailing or doubled dot is caught: "a..b" gives
    // "a", "" and "b".
    for (const auto atom : text.split(u'.')) {
        if (atom.isEmpty())
            return false;
        for (QChar c : atom)
            if (!isAtomCharacter(c))
                return false;
    }
    return true;
}

bool isQuotedString(QStringView text) {
    if (text.size() < 2 || text.front() != u'"' || text.back() != u'"')
        return false;
    const auto inner = text.mid(1, text.size() - 2);
    for (qsizetype i = 0; i < inner.size(); ++i) {
        const char16_t c = inner[i].unicode();
        if (c == u'\\') {
            // A backslash takes the next character with it, so an escaped quote is allowed inside.
            // One at the very end has nothing to escape and fails.
            if (++i >= inner.size())
                return false;
            const char16_t escaped = inner[i].unicode();
            if (escaped < 0x20 || escaped > 0x7e)
                return false;
        } else if (c < 0x20 || c > 0x7e || c == u'"') {
            return false;
        }
    }
    return true;
}

bool isIPv4(QStringView text) {
    const auto parts = text.split(u'.');
    if (parts.size() != 4)
        return false;
    for (const auto part : parts) {
        // At most three digits keep the value under 1000, so it can't overflow; "0" passes but
        // "01" doesn't.
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part.front() == u'0'))
            return false;
        int value = 0;
        for (QChar c : part) {
            if (c < u'0' || c > u'9')
                return false;
            value = value * 10 + (c.unicode() - u'0');
        }
        if (value > 255)
            return false;
    }
    return true;
}

bool isHexGroup(QStringView group) {
    if (group.isEmpty() || group.size() > 4)
        return false;
    for (QChar c : group)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return false;
    return true;
}

// Counts the 16-bit groups of one side of "::"; -1 when malformed. The last group may be an IPv4
// address (two groups) when `mayEndInIPv4`.
int countGroups(QStringView side, bool mayEndInIPv4) {
    if (side.isEmpty())
        return 0;
    const auto groups = side.split(u':');
    int count = 0;
    for (qsizetype i = 0; i < groups.size(); ++i) {
        if (isHexGroup(groups[i]))
            count += 1;
        else if (mayEndInIPv4 && i == groups.size() - 1 && isIPv4(groups[i]))
            count += 2;
        else
            return -1;
    }
    return count;
}

bool isIPv6(QStringView text) {
    const qsizetype gap = text.indexOf(u"::");
    if (gap < 0)
        return countGroups(text, true) == 8;
    // Searching from gap + 1 also catches three colons in a row, whose second pair overlaps the
    // first.
    if (text.indexOf(u"::", gap + 1) >= 0)
        return false;
    // Dotted notation may stand only at the end of the address, so the left side can't use it. The
    // sum stops at 7 because the gap itself stands for at least one group: "1::2" gives 1 + 1.
    const int before = countGroups(text.left(gap), false);
    const int after = countGroups(text.mid(gap + 2), true);
    return before >= 0 && after >= 0 && before + after <= 7;
}

bool isDomainName(QStringView domain) {
    if (domain.isEmpty() || domain.size() > 253)
        return false;
    const auto labels = domain.split(u'.');
    if (labels.size() < 2)
        return false;
    for (const auto label : labels) {
        if (label.isEmpty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-')
            return false;
        for (QChar c : label)
            if (!isAsciiLetterOrDigit(c) && !isWideLetterOrDigit(c) && c != u'-')
                return false;
    }
    // A top-level label is never all digits (that would be a mistyped IPv4 address).
    const auto top = labels.back();
    return std::any_of(top.begin(), top.end(), [](QChar c) { return c < u'0' || c > u'9'; });
}

// Reads a link from the environment. An unset or blank variable quietly gives the fallback; a
// value that isn't a full http or https address gives it too, after a printed line naming the
// variable.
QUrl linkSetting(const char* variable, const char* fallback) {
    const QString value = qEnvironmentVariable(variable).trimmed();
    if (value.isEmpty())
        return QUrl(QString::fromLatin1(fallback));
    const QUrl url(value, QUrl::StrictMode);
    if (url.isValid() && (url.scheme() == u"https" || url.scheme() == u"http") && !url.host().isEmpty())
        return url;
    printLine(QStringLiteral("Ignoring ") + QString::fromLatin1(variable) +
              QStringLiteral(": not an http or https address"));
    return QUrl(QString::fromLatin1(fallback));
}

} // namespace

// Both the check and the requests use this form, so the address sent is the one that was checked.
QString normaliseEmail(const QString& text) {
    return text.trimmed().toLower();
}

bool isValidEmail(const QString& address) {
    if (address.isEmpty() || address.size() >= 255)
        return false;
    // The last @ separates the parts because a quoted local part may contain one itself. Both
    // parts must be non-empty, which the reads of the domain's first and last character depend on.
    const qsizetype at = address.lastIndexOf(u'@');
    if (at <= 0 || at == address.size() - 1)
        return false;
    const QStringView local = QStringView(address).left(at);
    const QStringView domain = QStringView(address).mid(at + 1);
    if (local.size() > 64 || !(isDotAtom(local) || isQuotedString(local)))
        return false;
    if (domain.front() == u'[') {
        if (domain.back() != u']')
            return false;
        const auto literal = domain.mid(1, domain.size() - 2);
        if (literal.startsWith(u"IPv6:", Qt::CaseInsensitive))
            return isIPv6(literal.mid(5));
        return isIPv4(literal);
    }
    return isDomainName(domain);
}

const cells::StateProvider<bool> acceptTermsProvider([] { return false; });
const cells::StateProvider<bool> joinMailingListProvider([] { return true; });

ConsentLinks consentLinks() {
    return {linkSetting(kTermsUrlVariable, kDefaultTermsUrl), linkSetting(kPrivacyUrlVariable, kDefaultPrivacyUrl)};
}

// The account is taken by value so that it lives through the suspension. Nothing comes back both
// for a readable store and for a null account; exceptions other than CredentialStoreError go on to
// the caller.
QCoro::Task<std::optional<QString>> credentialStoreProblem(std::shared_ptr<AccountSession> account) {
    if (!account)
        co_return std::nullopt;
    try {
        // The key store reads the credential store once and caches what it found; a failed read is
        // tried again next time, exactly as an account call would.
        co_await account->sessionManager().keyManager().get();
    } catch (const gui_client::CredentialStoreError& e) {
        co_return QString::fromStdString(e.what());
    }
    co_return std::nullopt;
}

QString credentialStoreMessage(const QString& cause) {
    return QStringLiteral("The system credential store is not available: ") + cause;
}

// Turns a failed join into false, so validateAccount can await it after the sign-in without
// handling errors.
QCoro::Task<bool> joinMailingList(std::shared_ptr<AccountSession> account) {
    if (!account)
        co_return false;
    try {
        co_await account->client().mailingList.join();
        co_return true;
    } catch (const std::exception&) {
        co_return false;
    }
}

// Reads the account once and throws when there is none, so the other methods use m_account
// untested.
SignInWithEmailState::SignInWithEmailState(cells::Store& store, QObject* parent)
    : QObject(parent), m_store(store), m_account(store.read(startupProvider)->account) {
    if (!m_account)
        throw std::logic_error("The sign-in form needs the account session, which has not been set up");
    m_emailAuth = std::make_shared<gui_client::EmailAuthController>(m_account->client().modules.auth);
}

void SignInWithEmailState::setField(QString& field, std::optional<QString>* error, const QString& text) {
    // Setting the same text again returns early and so keeps the error line. A null error pointer
    // marks a field without one, as for the last name.
    if (text == field)
        return;
    field = text;
    // Typing in a field clears its error line.
    if (error)
        error->reset();
    emit changed();
}

void SignInWithEmailState::showError(std::optional<QString>& error, const QString& message) {
    error = message;
    emit changed();
}

std::optional<QString> SignInWithEmailState::checkedEmail() {
    const QString email = normaliseEmail(m_fields.email);
    if (isValidEmail(email))
        return email;
    showError(m_errors.email, QStringLiteral("Invalid email"));
    return std::nullopt;
}

bool SignInWithEmailState::checkPasswordLength() {
    if (m_fields.password.size() >= 8)
        return true;
    showError(m_errors.password, QStringLiteral("Minimum 8 characters"));
    return false;
}

void SignInWithEmailState::setFirstName(const QString& text) { setField(m_fields.firstName, &m_errors.firstName, text); }
void SignInWithEmailState::setLastName(const QString& text) { setField(m_fields.lastName, nullptr, text); }
void SignInWithEmailState::setEmail(const QString& text) { setField(m_fields.email, &m_errors.email, text); }
void SignInWithEmailState::setPassword(const QString& text) { setField(m_fields.password, &m_errors.password, text); }
void SignInWithEmailState::setCode(const QString& text) { setField(m_fields.code, &m_errors.code, text); }

void SignInWithEmailState::goTo(SignInStep step) {
    m_step = step;
    emit changed();
}

void SignInWithEmailState::setEnabled(bool enabled) {
    m_enabled = enabled;
    emit changed();
}

void SignInWithEmailState::resetTextFields() {
    m_fields.code.clear();
    m_fields.password.clear();
    m_fields.email.clear();
    m_fields.firstName.clear();
    emit changed();
}

QCoro::Task<void> SignInWithEmailState::checkCredentialStore() {
    QPointer<SignInWithEmailState> self(this);
    std::optional<QString> problem = co_await credentialStoreProblem(m_account);
    if (!self)
        co_return;
    std::optional<QString> message = problem ? std::optional<QString>(credentialStoreMessage(*problem)) : std::nullopt;
    // An unchanged message raises no signal; a store that reads again clears the earlier message.
    if (message != m_credentialStoreError) {
        m_credentialStoreError = std::move(message);
        emit changed();
    }
}

QCoro::Task<bool> SignInWithEmailState::refusedBecauseOfCredentialStore() {
    QPointer<SignInWithEmailState> self(this);
    co_await checkCredentialStore();
    // False also means that the form is gone, so callers must test their own pointer before using
    // members.
    co_return self && m_credentialStoreError.has_value();
}

QCoro::Task<void> SignInWithEmailState::createAccount() {
    // The checks stop at the first failure, which sets one error and changes nothing else.
    const QString userName = m_fields.firstName.trimmed();
    if (userName.isEmpty()) {
        showError(m_errors.firstName, QStringLiteral("Please enter a user name"));
        co_return;
    }
    const std::optional<QString> email = checkedEmail();
    // The short circuit leaves the password unchecked after a bad address, so one error is set at
    // a time.
    if (!email || !checkPasswordLength())
        co_return;
    if (m_fields.password.size() > 32) {
        showError(m_errors.password, QStringLiteral("Maximum 32 characters"));
        co_return;
    }
    // Consent comes last, so the prompt appears just for fields that passed. Without a prompt set,
    // the attempt ends here.
    if (!m_store.read(acceptTermsProvider)) {
        if (!m_consentPrompt)
            co_return;
        QPointer<SignInWithEmailState> self(this);
        // The answer may arrive after this coroutine has ended, hence the captured QPointer
        // instead of this.
        m_consentPrompt([self](bool accepted) {
            if (!self || !accepted)
                return;
            // Stored before the restart: the new run repeats the checks, finds the terms accepted
            // and goes on to the request.
            self->m_store.set(acceptTermsProvider, true);
            // Started, not awaited: the form runs on by itself.
            [[maybe_unused]] auto again = self->createAccount();
        });
        co_return;
    }

    QPointer<SignInWithEmailState> self(this);
    // This copy keeps the controller alive if the form is destroyed while the request runs.
    auto emailAuth = m_emailAuth;
    // While the form is disabled, submit() returns at once, so no second request starts from
    // there.
    setEnabled(false);
    const bool accepted = co_await emailAuth->createAccountRequest(userName.toStdString(), email->toStdString(),
                                                                   m_fields.password.toStdString());
    if (!self)
        co_return;
    // A refused request shows nothing, unless the credential store is why.
    if (!accepted)
        co_await refusedBecauseOfCredentialStore();
    if (!self)
        co_return;
    // Set directly instead of through goTo, so the new step and the enabled form are announced by
    // one signal.
    if (accepted)
        m_step = SignInStep::confirmEmail;
    setEnabled(true);
}

QCoro::Task<void> SignInWithEmailState::signIn() {
    const std::optional<QString> email = checkedEmail();
    if (!email || !checkPasswordLength())
        co_return;
    QPointer<SignInWithEmailState> self(this);
    auto emailAuth = m_emailAuth;
    setEnabled(false);
    const auto user = co_await emailAuth->signIn(email->toStdString(), m_fields.password.toStdString());
    if (!self || user)
        co_return; // signed in: the application replaces the page; the form stays disabled
    const bool storeFailed = co_await refusedBecauseOfCredentialStore();
    if (!self)
        co_return;
    // A store failure has its own message, so the password isn't blamed for it. setEnabled below
    // announces the error.
    if (!storeFailed)
        m_errors.password = QStringLiteral("Incorrect password");
    setEnabled(true);
}

QCoro::Task<void> SignInWithEmailState::initiatePasswordReset() {
    const std::optional<QString> email = checkedEmail();
    if (!email)
        co_return;
    QPointer<SignInWithEmailState> self(this);
    auto emailAuth = m_emailAuth;
    setEnabled(false);
    const bool sent = co_await emailAuth->initiatePasswordReset(email->toStdString());
    if (!self)
        co_return;
    // Whatever the answer: the service does not tell whether an address has an account.
    if (!sent)
        co_await refusedBecauseOfCredentialStore();
    if (!self)
        co_return;
    m_step = SignInStep::confirmPasswordReset;
    setEnabled(true);
}

QCoro::Task<void> SignInWithEmailState::validateAccount(bool joinMailingListChoice) {
    if (m_fields.code.isEmpty()) {
        showError(m_errors.code, QStringLiteral("Enter your code"));
        co_return;
    }
    QPointer<SignInWithEmailState> self(this);
    // The mailing list join can run after the form is gone, so it needs its own hold on the
    // account.
    auto account = m_account;
    auto emailAuth = m_emailAuth;
    // Taken before the first await, so the sign-in uses the values submitted with the code,
    // whatever the fields hold by then.
    const std::string email = normaliseEmail(m_fields.email).toStdString();
    const std::string password = m_fields.password.toStdString();
    setEnabled(false);
    const auto created = co_await emailAuth->validateAccount(email, m_fields.code.toStdString());
    if (!self)
        co_return;
    if (!created) {
        // The await comes first and self is tested after it; without that test a destroyed form,
        // which gives false too, would be written to.
        if (!co_await refusedBecauseOfCredentialStore() && self)
            m_errors.code = QStringLiteral("Incorrect code");
        if (self)
            setEnabled(true);
        co_return;
    }
    const auto user = co_await emailAuth->signIn(email, password);
    // No test of self: this branch touches locals alone, and the join goes on even if the page has
    // been replaced.
    if (user) {
        // The application replaces the page now; the join runs on with the new key and is not shown.
        if (joinMailingListChoice)
            co_await joinMailingList(account);
        co_return;
    }
    if (!self)
        co_return;
    // The account was confirmed but the sign-in failed: no field error is set, and the store check
    // shows a message if the store can't be read.
    m_step = SignInStep::createAccount;
    co_await checkCredentialStore();
    if (self)
        setEnabled(true);
}

QCoro::Task<void> SignInWithEmailState::resetPassword() {
    if (m_fields.password.size() < 8) {
        showError(m_errors.password, QStringLiteral("Min 8 characters"));
        co_return;
    }
    QPointer<SignInWithEmailState> self(this);
    auto emailAuth = m_emailAuth;
    const std::string password = m_fields.password.toStdString();
    setEnabled(false);
    const bool changedPassword = co_await emailAuth->resetPassword(m_fields.code.toStdString(), password);
    if (!self)
        co_return;
    if (!changedPassword) {
        if (!co_await refusedBecauseOfCredentialStore() && self)
            m_errors.code = QStringLiteral("Incorrect code");
        if (self)
            setEnabled(true);
        co_return;
    }
    const auto user = co_await emailAuth->signIn(normaliseEmail(m_fields.email).toStdString(), password);
    if (!self || user)
        co_return;
    // The password is already changed here but the sign-in failed, so the form goes to the sign-in
    // step with those fields emptied.
    resetTextFields();
    m_step = SignInStep::signIn;
    co_await checkCredentialStore();
    if (self)
        setEnabled(true);
}

QCoro::Task<void> SignInWithEmailState::submit() {
    if (!m_enabled)
        co_return;
    // Nothing here touches the form after the awaited step, because the form may be gone by then.
    switch (m_step) {
    case SignInStep::createAccount:
        co_await createAccount();
        break;
    case SignInStep::signIn:
        co_await signIn();
        break;
    case SignInStep::forgotPassword:
        co_await initiatePasswordReset();
        break;
    case SignInStep::confirmEmail:
        co_await validateAccount(m_store.read(joinMailingListProvider));
        break;
    case SignInStep::confirmPasswordReset:
        co_await resetPassword();
        break;
    }
}

} // namespace quorvane::app
