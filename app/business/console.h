#pragma once

#include <QString>

#include <functional>

namespace quorvane::app {

// Diagnostics go to the console as plain lines, without levels or timestamps. Tests replace the
// sinks to read what was printed.
struct Console {
    std::function<void(const QString&)> out; // standard output
    std::function<void(const QString&)> err; // standard error
};

Console& console();
void printLine(const QString& line);
void printErrorLine(const QString& line);

} // namespace quorvane::app
