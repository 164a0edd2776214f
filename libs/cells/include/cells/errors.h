#pragma once

// Errors raised or kept by the cells.

#include <QString>
#include <exception>
#include <stdexcept>
#include <string>

namespace cells {

// Exceptions that know where they were raised expose it through this interface; AsyncValue keeps it.
class HasStackTrace {
public:
    virtual ~HasStackTrace() = default;
    virtual std::string stackTrace() const = 0;
};

// An error caught from a computation, with its text and, where the exception carried one, its stack trace.
struct CaughtError {
    std::exception_ptr exception;
    QString message;
    QString stackTrace;

    static CaughtError fromCurrentException();

    // Rethrows the original exception.
    [[noreturn]] void rethrow() const { std::rethrow_exception(exception); }
};

// Raised when cells watch each other in a loop; the message names the cells of the loop.
class CycleError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Raised when a read finds the cell still out of date after listeners changed its inputs round after
// round; the message names the cell and the inputs that kept changing.
class UnsettledError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Raised (an assertion in debug builds) when a cell is set while a computation runs: the value it
// replaces may be held by reference further up the stack.
class SetDuringComputationError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

} // namespace cells
