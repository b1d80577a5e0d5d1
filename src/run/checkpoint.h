// Checkpoints: the state of a run after a generation, kept in a file so
// that --resume continues the run as if it had not stopped.
//
// The file is text, one record per line:
//   tarvo checkpoint 1                     the format and its version
//   option <key> <value>                   every setting a resume must share
//   file <key> <bytes> <checksum>          size and FNV-1a checksum of each input
//   generation <g>                         generations done
//   stats <bytes>                          length of the statistics file then; -1: none
//   population <N> <n_H>
//   member <score> <edge> <node> <conserved> <induced> <union>
//   <the n_H values of the member's map>   (N pairs of lines, best member first)
//   end <checksum>                         FNV-1a of every byte before this line
// Scores are the bits of their float in hexadecimal, so they read back
// exactly; checksums are 16 hexadecimal digits. In option values the bytes
// below 32, 127 and the backslash are written as \xHH.
// In seeded mode the seed and the generation are the whole generator state:
// every later draw comes from a stream keyed by them.
#ifndef TARVO_CHECKPOINT_H
#define TARVO_CHECKPOINT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/line_source.h"
#include "base/owner.h"

struct population;
struct tarvo_options;
struct tv_seeding;

// The "option" and "file" lines of a run, without line feeds, in the order
// in which a checkpoint holds them. Read-only once made.
struct checkpoint_identity {
    int count;
    char **lines;   // owned
};

// The identity of the run: its settings and the checksum of every input
// file, which is read once more for it. The inputs have been loaded, so
// they can be read; if one cannot, the run ends with a message.
checkpoint_identity *checkpoint_identity_create(const tarvo_options *o, const tv_seeding *s);
void checkpoint_identity_delete(checkpoint_identity *id);

// Writes the checkpoint of the ranked population after `generation` to
// path, atomically (a temporary file, synced, renamed over path).
// stats_length: bytes of the statistics file at this moment, -1 for none.
// A write failure ends the run with "Error writing file: <path>".
// Cost: O(N * n_H) time, O(n_H) space.
void checkpoint_write(const char *path, const checkpoint_identity *id, const population *p,
                      int generation, int64_t stats_length);

// A checkpoint whose format, integrity and identity have been checked.
struct checkpoint_reader {
    FILE *stream = nullptr;      // owned
    char *path = nullptr;        // owned copy
    line_source lines;           // the lines of the stream, up to the population next
    int generation = 0;          // generations done, 0 .. generations of the run
    int64_t stats_length = 0;    // -1: no statistics file
};

// Copies into value (size bytes) the value of the line "option <key>
// <value>" of the checkpoint at path, as written (escapes kept): how a
// resumed run takes a setting it was not given (the seed, the population
// size of `tarvo align`). False when the file cannot be read, is no
// checkpoint, holds no such line or the value does not fit. Reads only the
// lines before the first that is no option line.
bool checkpoint_option(const char *path, const char *key, char *value, size_t size);

// Opens the checkpoint and checks it against the run: a file that is no
// checkpoint, of another format version, truncated or damaged, or made by
// a run with other settings or inputs fails with a message that says which
// ("Checkpoint was made with -p 100, this run has -p 50"). Cost: one pass
// over the file for its checksum.
checkpoint_reader *checkpoint_open(const char *path, const checkpoint_identity *id,
                                   int generations);

// Reads the members into positions 0 .. N-1 of p (made for the run's size
// and networks), evaluated with their saved counts and scores; a malformed
// member makes the read fail. The reader stays the caller's. O(N * n_H).
void checkpoint_read_members(checkpoint_reader *r, population *p);

// Closes and frees a reader.
void checkpoint_reader_delete(checkpoint_reader *r);
// A reader owned by the scope that opened it.
using checkpoint_reader_owned = tv_owned<checkpoint_reader, checkpoint_reader_delete>;

// Cuts the statistics file back to the length it had at the checkpoint, so
// that the blocks a stopped run wrote after it are not repeated. A file
// shorter than that (or missing) is kept, with a warning on standard error.
void checkpoint_restore_stats(const char *path, int64_t length);

#endif
