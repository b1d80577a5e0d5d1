// The error path: warnings, and the one exception that carries a failure
// up to the caller.
#include "base/error.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

void tv_error(const char *format, ...) {
    va_list args;
    va_start(args, format);
    tv_report_v(TV_REPORT_WARNING, format, args);
    va_end(args);
}

// The beginnings of the messages that name a file the program could not
// open, create, read or write. A refusal of a file's content says on which
// line ("...\nline N: why"), and is an input fault, unless the line could
// not be read ("line N: read error: ...").
static const char *const FILE_FAILURES[] = {
    "Couldn't open", "Couldn't create", "Error opening", "Error writing", "Error reading",
    "Error creating",
};

tv_failure_kind tv_failure_kind_of(const std::string &message) {
    if (message.find("Not enough memory?") != std::string::npos ||
        message.compare(0, 17, "Allocation error.") == 0)
        return TV_FAILURE_MEMORY;
    // The result writers name themselves first: "alignment_write: Couldn't open file".
    if (message.find(": Couldn't open file: ") != std::string::npos) return TV_FAILURE_FILE;
    if (message.find(": read error") != std::string::npos) return TV_FAILURE_FILE;
    if (message.find("\nline ") != std::string::npos) return TV_FAILURE_INPUT;
    for (const char *lead : FILE_FAILURES)
        if (message.compare(0, strlen(lead), lead) == 0) return TV_FAILURE_FILE;
    return TV_FAILURE_INPUT;
}

void tv_fatal(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = tv_vformat(format, args);
    va_end(args);
    throw tv_failure(std::move(text), TV_STDERR, 1);
}

void tv_fatal_stdout(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = tv_vformat(format, args);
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
