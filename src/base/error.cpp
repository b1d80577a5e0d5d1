// The error pair: tv_error writes a message, tv_quit ends the process.
#include "base/error.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

void (*tv_error_prepare)(void) = nullptr;

void tv_error(const char *format, ...) {
    if (tv_error_prepare) tv_error_prepare();
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fputc('\n', stderr);
}

void tv_quit(int status) {
    exit(status);
}
