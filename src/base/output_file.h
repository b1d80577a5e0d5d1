// Result files that appear whole or not at all: written under a temporary
// name in the same folder, flushed to the disk, then renamed over their
// final name. A reader never sees a partial file under a final name, an
// earlier result survives a run that fails while writing, and a symbolic
// link at the final name is replaced, never followed. A final name that
// exists as something else than a file or a link (a device such as
// /dev/null, a pipe, a folder) is opened and written in place, as it is:
// renaming over it would replace the device instead of writing to it. A
// named pipe is opened without blocking a stop: while nobody reads it the
// program waits, and once a stop is asked for it waits a few seconds more,
// then gives the file up.
// Logs that grow a block at a time (the statistics history) are appended
// in place, never through a link, all or nothing: an append that fails is
// cut back to the length the file had before it.
//
// Temporary names are ".tarvo-<host>-<pid>-<tag>.tmp" (host: eight
// hexadecimal digits of the host name's checksum), so that the files of a
// process that has died can be told apart and removed.
#ifndef TARVO_OUTPUT_FILE_H
#define TARVO_OUTPUT_FILE_H

#include <cstdio>
#include <string>

struct output_file {
    FILE *stream;        // write here
    std::string path;        // final name
    std::string temp_path;   // temporary name in the same folder, or empty
                             // when the final name is written in place
                             // (devices, pipes, appended logs)
    long long start_length;   // length of an appended log before this
                              // write; -1 for other files
};

// Creates the temporary file for path (never following a link, never
// reusing an existing name). With keep_content the stream appends to the
// file at path in place instead (creating it when missing), so a log costs
// time in proportion to what is added; a link at path is then replaced by a
// new file holding only what is written. Returns null, with nothing left
// behind, when the file cannot be created.
output_file *output_file_open(const char *path, int keep_content);

// Flushes, syncs and closes the stream, then renames the temporary file
// over the final name (while a set is staged: keeps it under its temporary
// name, see below). When anything failed (full disk, file-size limit),
// removes the temporary file (or cuts an appended log back) and fails with
// "Error writing file: %s" and the final name. Frees the record either way.
void output_file_close(output_file *o);

// output_file_close that does not fail: returns 1 when the file is in
// place, 0 when it is not (after the message on standard error, unless
// quiet). For a file written on the way out of a failed run.
int output_file_finish(output_file *o, int quiet);

// Closes and removes the temporary file without touching the final name.
void output_file_discard(output_file *o);

// Files replaced together. Between output_file_stage_begin and
// output_file_stage_end (or _discard), a file written under a temporary
// name is synced and closed by output_file_close but stays under that
// name, until output_file_stage_commit; files written in place are written
// as always. At most 16 files. Only one thread writes files while a set is
// staged.
void output_file_stage_begin(void);
// Files closed from now on are renamed at once again; the staged ones wait
// for the commit.
void output_file_stage_end(void);
// Renames the staged files over their final names, in the order they were
// closed, and syncs their folders; ends the staging. A rename that fails
// removes the staged files not yet in place and fails with "Error writing
// file: %s".
void output_file_stage_commit(void);
// Removes the staged temporary files and ends the staging. Never fails.
void output_file_stage_discard(void);

// The temporary name with the tag (a counter, "lock", ...) in the folder of
// path.
std::string output_file_temp_name(const char *path, const std::string &tag);

// Removes the temporary files in the folder of path that this program
// made in a process of this host that has ended. Returns how many. Cost:
// one pass over the folder's entries.
int output_file_remove_stale(const char *path);

#endif
