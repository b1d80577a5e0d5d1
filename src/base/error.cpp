// The error path: messages, and the one exception that carries a failure
// up to the caller.
#include "base/error.h"

#include <cstdarg>
#include <cstdio>

void (*tv_error_prepare)(void) = nullptr;

static void error_write(const char *format, va_list args) {
    if (tv_error_prepare) tv_error_prepare();
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
}

void tv_error(const char *format, ...) {
    va_list args;
    va_start(args, format);
    error_write(format, args);
    va_end(args);
}

// The formatted text, of any length.
static std::string format_text(const char *format, va_list args) {
    va_list again;
    va_copy(again, args);
    char small[512];
    int n = vsnprintf(small, sizeof small, format, args);
    std::string text;
    if (n < 0) {
        text = format;
    } else if ((size_t)n < sizeof small) {
        text.assign(small, (size_t)n);
    } else {
        text.resize((size_t)n + 1);
        vsnprintf(&text[0], text.size(), format, again);
        text.resize((size_t)n);
    }
    va_end(again);
    return text;
}

void tv_fatal(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = format_text(format, args);
    va_end(args);
    throw tv_failure(std::move(text), TV_STDERR, 1);
}

void tv_fatal_stdout(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = format_text(format, args);
    va_end(args);
    throw tv_failure(std::move(text), TV_STDOUT, 1);
}

void tv_failure_print(const tv_failure &f) {
    if (f.message().empty()) return;   // shown already
    if (f.stream() == TV_STDOUT) {
        fputs(f.message().c_str(), stdout);
        fputc('\n', stdout);
        return;
    }
    if (tv_error_prepare) tv_error_prepare();
    fputs(f.message().c_str(), stderr);
    fputc('\n', stderr);
}
