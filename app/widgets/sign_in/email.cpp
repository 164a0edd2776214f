/*
 * Builds one form that holds the widgets of all its steps from the start, and shows or hides them
 * as the state says. Typing goes through textChanged into the state's setters, while buttons and
 * Enter call the state's actions. The state's changed signal leads back into sync(), which sets
 * texts, errors, visibility and enabling in one pass. The form itself remembers only the step it
 * last showed, to know when to move the focus. The constructor therefore has to create the widgets
 * and fill m_buttons before its first sync().
 */
#include "app/widgets/sign_in/email.h"

#include "app/theme/theme.h"
#include "app/widgets/sign_in/consent.h"
#include "app/widgets/common/primary_button.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace quorvane::app {

namespace sign_in_detail {

// The error line under a field: the error text or nothing, in the small body style and the palette's
// red. It keeps its height when empty so that the form does not jump while the user types.
class ErrorLabel : public QWidget {
public:
    explicit ErrorLabel(QWidget* parent) : QWidget(parent) {
        QFont small = font();
        small.setPointSizeF(small.pointSizeF() * 0.9);
        setFont(small);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    // No error and an empty error count as the same text. sync() calls this on every state change,
    // so an unchanged text returns early and costs no repaint.
    void setError(const std::optional<QString>& error) {
        const QString text = error.value_or(QString());
        if (text == m_text)
            return;
        m_text = text;
        // The text is painted by hand, so the accessible name is what lets assistive technology
        // read it. It keeps the full text even where the painted one is cut short.
        setAccessibleName(m_text);
        update();
    }
    const QString& text() const { return m_text; }
    // The width hint is 0, so a long error does not widen the form: the layout decides the width
    // and paintEvent() shortens the text to it. The height is one text line, with or without an
    // error.
    QSize sizeHint() const override { return {0, fontMetrics().height()}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        if (m_text.isEmpty())
            return;
        QPainter painter(this);
        // Looked up on each paint, so no colour is stored that a theme change could leave stale.
        painter.setPen(accentColors(brightnessOf(this)).red);
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         fontMetrics().elidedText(m_text, Qt::ElideRight, width()));
    }

private:
    QString m_text;
};

} // namespace sign_in_detail

namespace {

using sign_in_detail::ErrorLabel;

// A field with its error line 4 pixels below it.
QWidget* fieldGroup(QWidget* parent, QLineEdit* field, ErrorLabel* error) {
    auto* group = new QWidget(parent);
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // The group takes ownership here. lineEdit() makes its fields without a parent, and the last
    // name's error line also arrives with none, so nothing else would delete them.
    field->setParent(group);
    error->setParent(group);
    layout->addWidget(field);
    layout->addWidget(error);
    return group;
}

// A field; `spokenName` is what assistive technology calls it (a placeholder is no name).
QLineEdit* lineEdit(const QString& name, const QString& placeholder, const QString& spokenName) {
    auto* edit = new QLineEdit;
    edit->setObjectName(name);
    edit->setPlaceholderText(placeholder);
    edit->setAccessibleName(spokenName);
    edit->setMinimumHeight(scaledToFont(32, edit));
    return edit;
}

QLabel* infoText(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

// m_shownStep is initialised from m_state, so m_state must stay declared before it in the class.
// As it starts on the state's own step, the first sync() sees no step change, which is why the
// constructor sets the focus itself.
SignInWithEmail::SignInWithEmail(cells::Store& store, QWidget* parent)
    : QWidget(parent), m_store(store), m_state(new SignInWithEmailState(store, this)),
      m_shownStep(m_state->step()) {
    // Gives the state a way to ask for consent without knowing about widgets. The dialog call
    // returns at once; the answer comes later through onResult.
    m_state->setConsentPrompt([this](std::function<void(bool)> onResult) {
        showConsentDialog(this, m_store, std::move(onResult));
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    m_storeProblem = new QLabel(this);
    m_storeProblem->setObjectName(QStringLiteral("credentialStoreProblem"));
    m_storeProblem->setWordWrap(true);
    // Plain text keeps characters such as "<" in the problem's message from being read as markup.
    m_storeProblem->setTextFormat(Qt::PlainText);
    m_storeProblem->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_storeProblem);

    // The gap below the boxes is a margin inside this group, so it disappears together with them.
    // With a form spacing of 8 the margin is 20 - 8 = 12.
    m_consentGroup = new QWidget(this);
    auto* consentLayout = new QVBoxLayout(m_consentGroup);
    // 20 pixels after the consent boxes, counting the form's own spacing.
    consentLayout->setContentsMargins(0, 0, 0, 20 - layout->spacing());
    m_consent = new ConsentChecks(store, m_consentGroup);
    consentLayout->addWidget(m_consent);
    layout->addWidget(m_consentGroup);

    m_confirmEmailText =
        infoText(QStringLiteral("Please check your email. We have sent you a code to verify your address."), this);
    m_confirmResetText =
        infoText(QStringLiteral("Please check your email. We have sent you a code to verify your account."), this);
    layout->addWidget(m_confirmEmailText);
    layout->addWidget(m_confirmResetText);

    m_firstName = lineEdit(QStringLiteral("firstName"), QStringLiteral("First name"), QStringLiteral("First name"));
    m_lastName = lineEdit(QStringLiteral("lastName"), QStringLiteral("Last name"), QStringLiteral("Last name"));
    m_email = lineEdit(QStringLiteral("email"), QStringLiteral("Email"), QStringLiteral("Email"));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    m_password = lineEdit(QStringLiteral("password"), QStringLiteral("Password"), QStringLiteral("Password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_code = lineEdit(QStringLiteral("code"), QString(), QStringLiteral("Verification code"));
    m_code->setInputMethodHints(Qt::ImhDigitsOnly);
    // The pattern also accepts an empty text. QLineEdit emits returnPressed only for acceptable
    // input, so with "+" in place of "*" Enter on an empty code would not reach submit().
    m_code->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_code));

    m_firstNameError = new ErrorLabel(this);
    m_firstNameError->setObjectName(QStringLiteral("firstNameError"));
    m_emailError = new ErrorLabel(this);
    m_emailError->setObjectName(QStringLiteral("emailError"));
    m_passwordError = new ErrorLabel(this);
    m_passwordError->setObjectName(QStringLiteral("passwordError"));
    m_codeError = new ErrorLabel(this);
    m_codeError->setObjectName(QStringLiteral("codeError"));

    m_nameRow = new QWidget(this);
    auto* nameLayout = new QHBoxLayout(m_nameRow);
    nameLayout->setContentsMargins(0, 0, 0, 0);
    nameLayout->setSpacing(12);
    nameLayout->addWidget(fieldGroup(m_nameRow, m_firstName, m_firstNameError), 1);
    // The last name has an error line too; it stays empty.
    nameLayout->addWidget(fieldGroup(m_nameRow, m_lastName, new ErrorLabel(nullptr)), 1);
    layout->addWidget(m_nameRow);

    // Field and error line share a group, so sync() hides both with one call and a hidden field
    // leaves no blank error line behind.
    m_emailGroup = fieldGroup(this, m_email, m_emailError);
    m_codeGroup = fieldGroup(this, m_code, m_codeError);
    m_passwordGroup = fieldGroup(this, m_password, m_passwordError);
    layout->addWidget(m_emailGroup);
    layout->addWidget(m_codeGroup);
    layout->addWidget(m_passwordGroup);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(8);
    buttonRow->addStretch();
    layout->addSpacing(4);
    layout->addLayout(buttonRow);

    auto* state = m_state;
    auto go = [state](SignInStep step) { return [state, step] { state->goTo(step); }; };
    // Wraps an action that returns a task as a plain click handler. The task's result is not
    // looked at: outcomes reach the form through the state's changed signal.
    auto run = [](auto action) {
        return [action] { [[maybe_unused]] auto task = action(); };
    };
    // Created in one row, left to right; each step shows its own ones (the rightmost is primary).
    auto* haveAccount = addButton(QStringLiteral("I Have An Account Already"), false, go(SignInStep::signIn));
    m_resetPasswordLink = addButton(QStringLiteral("Reset Password"), false, go(SignInStep::forgotPassword));
    auto* toCreateAccount = addButton(QStringLiteral("Create Account"), false, go(SignInStep::createAccount));
    auto* back = addButton(QStringLiteral("Back"), false, go(SignInStep::signIn));
    // Three labels occur twice. The plain "Create Account" and "Reset Password" only switch the
    // step, while the primary ones send the request; the two "Sign In" buttons call signIn() and
    // resetPassword().
    auto* createAccount =
        addButton(QStringLiteral("Create Account"), true, run([state] { return state->createAccount(); }));
    auto* signIn = addButton(QStringLiteral("Sign In"), true, run([state] { return state->signIn(); }));
    auto* resetPassword =
        addButton(QStringLiteral("Reset Password"), true, run([state] { return state->initiatePasswordReset(); }));
    // Reads the mailing list choice at the moment of the click, so a change made after the form
    // was built still counts.
    auto* verifyEmail = addButton(QStringLiteral("Verify Email"), true, run([this] {
                                      return m_state->validateAccount(m_store.read(joinMailingListProvider));
                                  }));
    auto* signInWithNewPassword =
        addButton(QStringLiteral("Sign In"), true, run([state] { return state->resetPassword(); }));
    for (auto* button : {haveAccount, m_resetPasswordLink, toCreateAccount, back, createAccount, signIn, resetPassword,
                         verifyEmail, signInWithNewPassword})
        buttonRow->addWidget(button);
    // A step without an entry here would show no buttons, since sync() looks it up with
    // operator[], which inserts an empty list. Screen order comes from the addWidget() loop above,
    // so keep both in the same order.
    m_buttons[SignInStep::createAccount] = {haveAccount, createAccount};
    m_buttons[SignInStep::signIn] = {m_resetPasswordLink, toCreateAccount, signIn};
    m_buttons[SignInStep::forgotPassword] = {back, resetPassword};
    m_buttons[SignInStep::confirmEmail] = {back, verifyEmail};
    m_buttons[SignInStep::confirmPasswordReset] = {back, signInWithNewPassword};

    connect(m_firstName, &QLineEdit::textChanged, state, &SignInWithEmailState::setFirstName);
    connect(m_lastName, &QLineEdit::textChanged, state, &SignInWithEmailState::setLastName);
    connect(m_email, &QLineEdit::textChanged, state, &SignInWithEmailState::setEmail);
    connect(m_password, &QLineEdit::textChanged, state, &SignInWithEmailState::setPassword);
    connect(m_code, &QLineEdit::textChanged, state, &SignInWithEmailState::setCode);
    // Enter submits the current step.
    for (auto* field : {m_firstName, m_lastName, m_email, m_password, m_code})
        connect(field, &QLineEdit::returnPressed, state, run([state] { return state->submit(); }));

    connect(state, &SignInWithEmailState::changed, this, &SignInWithEmail::sync);
    sync();
    focusFirstField();

    // A missing or locked credential store makes every account call fail before it is sent; say so
    // before the user types anything.
    [[maybe_unused]] auto probe = state->checkCredentialStore();
}

// Creates the button but does not place it; the caller adds it to a layout. Auto-default is off so
// that inside a dialog Enter does not also click a button, as the fields' returnPressed already
// submits.
QPushButton* SignInWithEmail::addButton(const QString& text, bool primary, std::function<void()> onClick) {
    QPushButton* button = primary ? new PrimaryButton(text, this) : new QPushButton(text, this);
    button->setAutoDefault(false);
    button->setMinimumHeight(scaledToFont(32, button));
    connect(button, &QPushButton::clicked, this, std::move(onClick));
    return button;
}

void SignInWithEmail::sync() {
    const SignInStep step = m_state->step();
    const auto& fields = m_state->fields();
    const auto& errors = m_state->errors();
    const bool enabled = m_state->enabled();

    // Only texts that differ are set, so that the cursor stays where the user is typing.
    auto setText = [](QLineEdit* edit, const QString& text) {
        // The comparison also ends the round trip: a typed text reaches the state, comes back
        // equal and is not set again. Setting it would emit textChanged once more.
        if (edit->text() != text)
            edit->setText(text);
    };
    setText(m_firstName, fields.firstName);
    setText(m_lastName, fields.lastName);
    setText(m_email, fields.email);
    setText(m_password, fields.password);
    setText(m_code, fields.code);

    m_firstNameError->setError(errors.firstName);
    m_emailError->setError(errors.email);
    m_passwordError->setError(errors.password);
    m_codeError->setError(errors.code);

    const auto& problem = m_state->credentialStoreError();
    m_storeProblem->setText(problem.value_or(QString()));
    m_storeProblem->setVisible(problem.has_value());
    QPalette problemPalette = m_storeProblem->palette();
    problemPalette.setColor(QPalette::WindowText, accentColors(brightnessOf(this)).red);
    m_storeProblem->setPalette(problemPalette);

    m_consentGroup->setVisible(step == SignInStep::createAccount);
    m_nameRow->setVisible(step == SignInStep::createAccount);
    m_confirmEmailText->setVisible(step == SignInStep::confirmEmail);
    m_confirmResetText->setVisible(step == SignInStep::confirmPasswordReset);
    m_emailGroup->setVisible(step == SignInStep::createAccount || step == SignInStep::signIn ||
                             step == SignInStep::forgotPassword);
    m_codeGroup->setVisible(step == SignInStep::confirmEmail || step == SignInStep::confirmPasswordReset);
    m_passwordGroup->setVisible(step == SignInStep::createAccount || step == SignInStep::signIn ||
                                step == SignInStep::confirmPasswordReset);
    // On confirmEmail the code field has no placeholder, but its accessible name still says what
    // it is.
    m_code->setPlaceholderText(step == SignInStep::confirmPasswordReset ? QStringLiteral("Verification code")
                                                                        : QString());
    // The same field serves as the new password during a reset, and its text goes to the same
    // setPassword().
    m_password->setPlaceholderText(step == SignInStep::confirmPasswordReset ? QStringLiteral("New password")
                                                                            : QStringLiteral("Password"));

    for (auto* field : {m_firstName, m_lastName, m_email, m_password, m_code})
        field->setEnabled(enabled);
    for (const auto& [buttonStep, buttons] : m_buttons)
        for (auto* button : buttons) {
            // The back button stands in three lists, so this line runs for it three times and the
            // last one wins. On forgotPassword, an entry for another step visited later hides it
            // again, which the loop after this one undoes.
            button->setVisible(buttonStep == step);
            // The reset link is exempt, so it can still be used while the rest of the form is
            // disabled.
            button->setEnabled(enabled || button == m_resetPasswordLink);
        }
    // Buttons shared by several steps are shown by whichever step is current.
    for (auto* button : m_buttons[step])
        button->setVisible(true);

    // Only a new step moves the focus; otherwise every keystroke, which may end in sync(), would
    // throw the cursor back to the first field. This stays last because focusFirstField() depends
    // on the visibility and enabling set above.
    if (step != m_shownStep) {
        m_shownStep = step;
        focusFirstField();
    }
}

// Picks the first usable field in the order of the list: first name on createAccount, email on
// signIn and forgotPassword, code on both confirm steps, even though the reset also shows the
// password. isVisibleTo() is needed because the constructor calls this before the form is on
// screen, when isVisible() is still false. If all fields are disabled, the focus stays where it
// is.
void SignInWithEmail::focusFirstField() {
    for (auto* field : {m_firstName, m_email, m_code, m_password})
        if (field->isVisibleTo(this) && field->isEnabled()) {
            field->setFocus();
            return;
        }
}

} // namespace quorvane::app
