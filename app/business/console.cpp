/*
 * Prints diagnostic lines as UTF-8 through two replaceable sinks. Each sink flushes after its
 * line, so the text shows up at once even when the output goes to a pipe or file.
 */
#include "app/business/console.h"

#include <cstdio>

namespace quorvane::app {

Console& console() {
    // One instance serves all callers, so a replaced sink takes effect from the next printed line.
    static Console instance{
        [](const QString& line) {
            std::fputs(line.toUtf8().constData(), stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
        },
        [](const QString& line) {
            std::fputs(line.toUtf8().constData(), stderr);
            std::fputc('\n', stderr);
            std::fflush(stderr);
        },
    };
    return instance;
}

void printLine(const QString& line) { console().out(line); }
void printErrorLine(const QString& line) { console().err(line); }

} // namespace quorvane::app
