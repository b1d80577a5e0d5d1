// The error pair: tv_error writes a message, tv_quit ends the process.
#include "base/error.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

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

void tv_quit(int status) {
    exit(status);
}

void tv_fatal(const char *format, ...) {
    va_list args;
    va_start(args, format);
    error_write(format, args);
    va_end(args);
    tv_quit(1);
}
