#pragma once

// The options of quorvane-gui-automation, the application with the controls that the demo without a
// display and the end-to-end tests use (the installed quorvane-gui has none of them):
//
//   --automation                 answer driver commands on standard input (see driver.h)
//   --tour DIR                   take pictures of every page of the real window into DIR and exit;
//                                with --sign-in-as EMAIL --password-file FILE, sign in first through
//                                the sign-in form when nobody is signed in

#include <QString>
#include <QStringList>

#include <optional>

namespace quorvane::app {
class QuorvaneGuiApp;
}

namespace quorvane::app::automation {

struct StartOptions {
    bool automation = false;
    QString tourDir;
    QString signInAs;
    QString passwordFile;
};

// Reads the options above from the command line; anything else (--first-frame, Qt's own) is left
// alone. Returns an error message for a malformed one.
std::optional<QString> parseStartOptions(const QStringList& arguments, StartOptions& options);

// The demo's picture tour of the real window (see --tour). Returns the process exit code.
int runTour(QuorvaneGuiApp& root, const StartOptions& options);

} // namespace quorvane::app::automation
