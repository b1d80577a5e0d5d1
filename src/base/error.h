// The error path of every layer: a message on standard error, then the end
// of the process.
#ifndef TARVO_BASE_ERROR_H
#define TARVO_BASE_ERROR_H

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

// tv_error, then tv_quit(1): the end of a fatal error path.
[[noreturn]] void tv_fatal(const char *format, ...) __attribute__((format(printf, 1, 2)));

#endif
