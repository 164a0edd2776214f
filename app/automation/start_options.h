#pragma once

// Options of the application that are not meant for users: they serve the demo without a display,
// the end-to-end test and the start-up benchmark. None changes what the application does for a user.
//
//   --automation                 answer driver commands on standard input (see driver.h)
//   --first-frame=report|quit    print "first frame painted" once the window's first frame is on
//                                screen; with quit, exit right after
//   --tour DIR                   take pictures of every page of the real window into DIR and exit;
//                                with --sign-in-as EMAIL --password-file FILE, sign in first through
//                                the sign-in form when nobody is signed in

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace quorvane::app {
class QuorvaneGuiApp;
}

namespace quorvane::app::automation {

struct StartOptions {
    bool automation = false;
    enum class FirstFrame { none, report, quit } firstFrame = FirstFrame::none;
    QString tourDir;
    QString signInAs;
    QString passwordFile;
};

// Reads the options above from the command line; anything else is left alone. Returns an error message
// for a malformed one.
std::optional<QString> parseStartOptions(const QStringList& arguments, StartOptions& options);

// Prints "first frame painted after N ms" (N counted from `startedAtMs` of the process's monotonic
// clock) once `window` has painted its first frame; quits the application then when `quit`.
void reportFirstFrame(QWidget* window, qint64 startedAtMs, bool quit);

// The demo's picture tour of the real window (see --tour). Returns the process exit code.
int runTour(QuorvaneGuiApp& root, const StartOptions& options);

} // namespace quorvane::app::automation
