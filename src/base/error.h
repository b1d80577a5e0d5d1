// The error path of every layer. Library code never ends the process: a
// failure is thrown as one tv_failure, which carries the message, the
// stream it is shown on and the exit status, up to the caller. The command
// line catches it at the top, shows it with tv_failure_print and exits with
// its status; a worker thread hands it to the thread that joins it.
#ifndef TARVO_BASE_ERROR_H
#define TARVO_BASE_ERROR_H

#include <exception>
#include <string>
#include <utility>

// The stream a failure's message is shown on.
enum tv_stream { TV_STDERR = 0, TV_STDOUT = 1 };

// A failure: the message (without a trailing newline), its stream and the
// status a program that ends on it exits with (1 on every error path).
class tv_failure : public std::exception {
public:
    tv_failure(std::string message, tv_stream stream, int status)
        : message_(std::move(message)), stream_(stream), status_(status) {}
    const char *what() const noexcept override { return message_.c_str(); }
    const std::string &message() const { return message_; }
    tv_stream stream() const { return stream_; }
    int status() const { return status_; }

private:
    std::string message_;
    tv_stream stream_;
    int status_;
};

// Formats like printf, writes the text and one newline to standard error.
// Ends nothing: warnings and notes on the way. Messages carry no trailing
// newline of their own.
void tv_error(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Called before a message is written to standard error, when set: a line
// that is redrawn in place on standard error is erased first, so that the
// message stands on a line of its own.
extern void (*tv_error_prepare)(void);

// Throws a tv_failure with the formatted message, shown on standard error,
// status 1.
[[noreturn]] void tv_fatal(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The same, shown on standard output.
[[noreturn]] void tv_fatal_stdout(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Shows the failure's message and a newline on its stream, as the program
// reports it before it exits (standard error after tv_error_prepare).
// Ends nothing. A failure with an empty message has been shown where it
// arose (a note on standard output) and shows nothing more.
void tv_failure_print(const tv_failure &f);

// Runs f(); when it ends by an exception, runs cleanup() on the way out.
// For the blocks and files a function holds while it reads: a failure
// releases them, a return hands them on as before. Nothing runs on a
// normal exit of the scope.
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
