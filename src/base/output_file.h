// Result files that appear whole or not at all: written under a temporary
// name in the same folder, flushed to the disk, then renamed over their
// final name. A reader never sees a partial file under a final name, an
// earlier result survives a run that fails while writing, and a symbolic
// link at the final name is replaced, never followed. A final name that
// exists as something else than a file or a link (a device such as
// /dev/null, a pipe, a folder) is opened and written in place, as it is:
// renaming over it would replace the device instead of writing to it.
// Logs that grow a block at a time (the statistics history) are appended
// in place, never through a link: an interrupted append can cut only the
// block being added.
#ifndef TARVO_OUTPUT_FILE_H
#define TARVO_OUTPUT_FILE_H

#include <cstdio>

struct output_file {
    FILE *stream;        // write here
    char *path;          // final name; owned copy
    char *temp_path;     // temporary name in the same folder; owned, or
                         // null when the final name is written in place
                         // (devices, pipes, appended logs)
};

// Creates the temporary file for path (never following a link, never
// reusing an existing name). With keep_content the stream appends to the
// file at path in place instead (creating it when missing), so a log costs
// time in proportion to what is added; a link at path is then replaced by a
// new file holding only what is written. Returns null, with nothing left
// behind, when the file cannot be created.
output_file *output_file_open(const char *path, int keep_content);

// Flushes, syncs and closes the stream, then renames the temporary file
// over the final name. When anything failed (full disk, file-size limit),
// removes the temporary file and fails with "Error writing file: %s" and
// the final name. Frees the record either way.
void output_file_close(output_file *o);

// output_file_close that does not fail: returns 1 when the file is in
// place, 0 when it is not (after the message on standard error, unless
// quiet). For a file written on the way out of a failed run.
int output_file_finish(output_file *o, int quiet);

// Closes and removes the temporary file without touching the final name.
void output_file_discard(output_file *o);

#endif
