// read_line: the next line of a stream, of any length, trimmed.
#ifndef TARVO_BASE_READ_LINE_H
#define TARVO_BASE_READ_LINE_H

#include <cstdio>

// Reads the next line of any length. Returns a malloc'd string without its
// trailing whitespace (leading whitespace kept), or null at the end of the
// input, on a read error with nothing read, and for a blank line. The caller
// frees the result; a null result is told apart from the end of input by
// feof/ferror on the stream.
// Running out of memory fails with a message.
char *read_line(FILE *stream);

#endif
