#pragma once

// The sign-in page, and the gate of the root view that shows it while nobody is signed in.

#include "app/theme/theme.h"

#include "cells/cells.h"

#include <QPixmap>
#include <QWidget>

#include <functional>
#include <memory>

class QPainter;
class QVBoxLayout;

namespace quorvane::app {

class SessionUserFollower;
class SignInWithEmail;

// Paints the page's background picture (the application's own artwork: soft overlapping colour fields
// on a diagonal gradient) so that it covers `rect`.
void paintSignInBackground(QPainter& painter, const QRect& rect, Brightness brightness);

// The background picture over the whole page, and centred on it a 360-pixel card titled "Sign in to
// Quorvane" holding a fresh sign-in form (its shadow lies outside those 360 pixels).
class SignInPage : public QWidget {
    Q_OBJECT
public:
    explicit SignInPage(cells::Store& store, QWidget* parent = nullptr);

    SignInWithEmail* form() const { return m_form; }
    // The visible card, without its shadow, in the page's coordinates.
    QRect cardGeometry() const;

    static constexpr int cardWidth = 360;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_panel;
    SignInWithEmail* m_form;
    QPixmap m_background;
    Brightness m_backgroundBrightness = Brightness::light;
};

// Keeps userInfoProvider equal to the session manager's current user (copied when the gate is built
// and after every change the session announces) and shows the sign-in page while it holds none, the
// home view otherwise; sign-in and sign-out switch between the two for the life of the process.
// Without an account session (the services name no set-up step, or it has not run) there is nobody to
// sign in and the home view shows at once.
class SignInGate : public QWidget {
    Q_OBJECT
public:
    using HomeFactory = std::function<QWidget*(QWidget* parent)>;
    SignInGate(cells::Store& store, HomeFactory makeHome, QWidget* parent = nullptr);
    ~SignInGate() override;

    // The page shown now: a SignInPage or the home view.
    QWidget* currentPage() const { return m_page; }

private:
    void showPageForUser();

    cells::Store& m_store;
    HomeFactory m_makeHome;
    QVBoxLayout* m_layout;
    std::unique_ptr<SessionUserFollower> m_sessionUser; // null: nobody needs to sign in
    QWidget* m_page = nullptr;
    bool m_showingHome = false;
};

} // namespace quorvane::app
