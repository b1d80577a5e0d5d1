// Entry point of the program and the error-reporting pair used everywhere.
#ifndef TARVO_TARVO_H
#define TARVO_TARVO_H

// Formats like printf, writes the text and one newline to standard error.
// Does not end the process. Messages carry no trailing newline of their own.
void tv_error(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Called by tv_error before it writes, when set: a line that is redrawn in
// place on standard error is erased first, so that the message stands on a
// line of its own.
extern void (*tv_error_prepare)(void);

// Ends the process at once with the given status (1 on every error path).
// Standard streams are flushed, so messages written before it are not lost.
[[noreturn]] void tv_quit(int status);

// Writes the 28-line help text to standard output.
void show_help(void);

#endif
