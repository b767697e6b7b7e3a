#pragma once

#include <QString>

#include <exception>
#include <utility>

namespace lk {

// Where the program runs a block it was handed — a scheduler pass, the main
// queue, a notification observer, an operation — an exception that escapes
// the block must stop there: Qt's event loop cannot carry one, and a queue
// whose worker died would wait for ever. These helpers catch it, write
// "Exception in <what ran>: <exception>" on the system log, and let the
// caller go on with its next block.

// "Name: reason" for the program's own exceptions, what() for other standard
// ones, "unknown exception" for anything else.
QString describeException(const std::exception_ptr &exception);

// Writes the system-log line for an exception that escaped `what`.
void logEscapedException(const QString &what, const std::exception_ptr &exception);

// Runs fn(); an exception escaping it is logged and swallowed. describeWhat()
// names what ran; it is only called when something was thrown, so that the
// common path builds no text. Answers whether fn returned normally.
template <typename Fn, typename Describe>
bool runGuarded(Fn &&fn, Describe &&describeWhat) noexcept
{
    try {
        std::forward<Fn>(fn)();
        return true;
    } catch (...) {
        const std::exception_ptr exception = std::current_exception();
        try {
            logEscapedException(describeWhat(), exception);
        } catch (...) {
            // Logging itself failed (out of memory): nothing better to do.
        }
        return false;
    }
}

} // namespace lk
