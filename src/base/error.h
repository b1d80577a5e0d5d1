// The error path of every layer. Library code never ends the process: a
// failure is thrown as one tv_failure, which carries the message, the
// stream it is shown on and the exit status, up to the caller. The command
// line catches it at the top, shows it with tv_failure_print and exits with
// its status; a worker thread hands it to the thread that joins it.
#ifndef TARVO_BASE_ERROR_H
#define TARVO_BASE_ERROR_H

#include <exception>

#include "base/report.h"   // tv_error_prepare
#include "tarvo.h"          // tv_failure, tv_failure_print

// Formats like printf and reports the text as a warning (the printing
// handlers write it and one newline to standard error). Ends nothing:
// warnings and notes on the way. Messages carry no trailing newline of
// their own.
void tv_error(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Throws a tv_failure with the formatted message, shown on standard error,
// status 1.
[[noreturn]] void tv_fatal(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The same, shown on standard output.
[[noreturn]] void tv_fatal_stdout(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Runs cleanup() when an exception leaves the scope; nothing on a normal
// exit. For a cleanup that only a failure needs and that no owner of
// base/owner.h can do: memory, streams and records belong in those owners.
template <typename F>
class tv_unwind {
public:
    explicit tv_unwind(F cleanup) : cleanup_(cleanup), depth_(std::uncaught_exceptions()) {}
    ~tv_unwind() {
        if (std::uncaught_exceptions() > depth_) cleanup_();
    }
    tv_unwind(const tv_unwind &) = delete;
    tv_unwind &operator=(const tv_unwind &) = delete;

private:
    F cleanup_;
    int depth_;
};

#endif
