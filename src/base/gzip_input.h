// Reading gzip data: the bytes of a file compressed with gzip (one member or
// several in a row), inflated on the way in.
#ifndef TARVO_BASE_GZIP_INPUT_H
#define TARVO_BASE_GZIP_INPUT_H

#include <cstddef>
#include <cstdio>

struct gzip_input;

// True when the bytes start with the two bytes that open every gzip member.
bool gzip_magic(const char *bytes, size_t n);

// Starts inflating the gzip data of f; `first` holds the n bytes already
// read from f (they are copied). Running out of memory fails with a
// message. O(64 KiB) buffer plus zlib's 44 KiB of state.
gzip_input *gzip_input_create(FILE *f, const char *first, size_t n);

// Inflates up to `want` bytes into out and returns how many it gave; fewer
// than want only at the end of the data or on a problem. *ended is set
// when nothing more will come: the data ended, or it is damaged or could
// not be read, and then *problem says why ("gzip data: ..." or a read
// error). Amortised O(bytes given + bytes read).
size_t gzip_input_read(gzip_input *z, char *out, size_t want, bool *ended, const char **problem);

void gzip_input_delete(gzip_input *z);

#endif
