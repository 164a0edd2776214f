#pragma once

// The sign-in form: five steps (create account, sign in, forgot password, confirm e-mail, confirm
// password reset) over one SignInWithEmailState. The form only shows the state and forwards typing
// and clicks; it never navigates away by itself (a signed-in session makes the root view switch).

#include "app/business/sign_in.h"

#include "cells/cells.h"

#include <QWidget>

#include <functional>
#include <map>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quorvane::app {

class ConsentChecks;

namespace sign_in_detail {
class ErrorLabel;
}

class SignInWithEmail : public QWidget {
    Q_OBJECT
public:
    explicit SignInWithEmail(cells::Store& store, QWidget* parent = nullptr);

    SignInWithEmailState& state() { return *m_state; }

private:
    void sync();
    void focusFirstField();
    QPushButton* addButton(const QString& text, bool primary, std::function<void()> onClick);

    cells::Store& m_store;
    SignInWithEmailState* m_state;
    SignInStep m_shownStep;

    QLabel* m_storeProblem;
    ConsentChecks* m_consent;
    QWidget* m_consentGroup;
    QLabel* m_confirmEmailText;
    QLabel* m_confirmResetText;
    QWidget* m_nameRow;
    QWidget* m_emailGroup;
    QWidget* m_codeGroup;
    QWidget* m_passwordGroup;
    QLineEdit* m_firstName;
    QLineEdit* m_lastName;
    QLineEdit* m_email;
    QLineEdit* m_password;
    QLineEdit* m_code;
    sign_in_detail::ErrorLabel* m_firstNameError;
    sign_in_detail::ErrorLabel* m_emailError;
    sign_in_detail::ErrorLabel* m_passwordError;
    sign_in_detail::ErrorLabel* m_codeError;
    // Which buttons each step shows, in their order from left to right.
    std::map<SignInStep, std::vector<QPushButton*>> m_buttons;
    QPushButton* m_resetPasswordLink = nullptr; // stays enabled while a request runs
};

} // namespace quorvane::app
