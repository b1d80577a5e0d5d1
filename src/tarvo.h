// Entry point of the program and the error-reporting pair used everywhere.
#ifndef TARVO_TARVO_H
#define TARVO_TARVO_H

// Formats like printf, writes the text and one newline to standard error.
// Does not end the process. Messages carry no trailing newline of their own.
void tv_error(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Ends the process at once with the given status (1 on every error path).
// Standard streams are flushed, so messages written before it are not lost.
[[noreturn]] void tv_quit(int status);

// Writes the 28-line help text to standard output.
void show_help(void);

#endif
