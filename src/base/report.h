// Where the library's messages, warnings, progress and stop requests go:
// to the handlers the caller set (tv_handlers_set in tarvo.h), the
// printing ones until then.
#ifndef TARVO_BASE_REPORT_H
#define TARVO_BASE_REPORT_H

#include <cstdarg>
#include <string>

#include "tarvo.h"

// Formats like printf and hands the text (without a final newline) to the
// report handler as a message or a warning. Allocates nothing for a text
// of less than 1 KiB, and never fails (a longer text that finds no memory
// is cut). O(length of the text).
void tv_report(tv_report_kind kind, const char *format, ...) __attribute__((format(printf, 2, 3)));

// The same with the arguments as a va_list.
void tv_report_v(tv_report_kind kind, const char *format, va_list args);

// Hands the progress of a search to the progress handler, if any. O(1).
void tv_report_progress(const tv_progress *p);

// The caller's stop flag, or null. Cheap: a long computation may poll it.
const std::atomic<int> *tv_stop_flag(void);

// Called by the printing handlers before a warning is written to standard
// error, when set: a line that is redrawn in place on standard error is
// erased first, so that the warning stands on a line of its own.
extern void (*tv_error_prepare)(void);

// The formatted text, of any length.
std::string tv_vformat(const char *format, va_list args);

#endif
