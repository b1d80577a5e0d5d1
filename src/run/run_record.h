// The run record "<prefix>_run.txt": what a run was given and how it went,
// so that a result found on disk can be traced to the run that made it.
// It is written when the search starts and completed when the run ends
// (replaced whole each time), one "key = value" line per item:
//   program, command_line, working_directory, host, process_id, seed (the
//   number of a --seed run; else "none: ..."), threads, one line per input
//   file ("<bytes> bytes, FNV-1a 64 <hex>, <name>"), resumed (after
//   --resume), started; at the end also ended, wall_seconds,
//   processor_seconds, generations ("<done> of <asked>"), peak_memory_kib,
//   the notes (aligned_pairs_with_similarity with --similarity),
//   standard_output and standard_error when they were closed or lost,
//   late_signal when a signal came after the search had completed;
//   final_files (not written, incomplete: ..., or complete) with, when
//   complete, one final_file line per member of the final file set
//   ("<bytes> bytes, FNV-1a 64 <hex>, <name>"); and last "end": running,
//   finished, time limit, signal <NAME>, error, or "signal <NAME>, ended at
//   once" for a signal that ended the program without its final files
//   (written by the signal handler, with the generations done).
// Beside it the run parameter file "<prefix>_params.txt" is written.
#ifndef TARVO_RUN_RECORD_H
#define TARVO_RUN_RECORD_H

#include <string>
#include <vector>

#include "run/final_set.h"
#include "run/options.h"

struct tv_seeding;

struct run_record;

// Notes the start of the run; writes nothing. The options must outlive
// run_record_start.
run_record *run_record_create(const tarvo_options *o);

// Writes the record (end: running) and the parameter file, with the run's
// seeding and, for a resumed run, the generation it resumed at. Reads every
// input file once for its checksum. From now on a run that ends with an
// error completes the record at exit with "end = error".
void run_record_start(run_record *r, const tv_seeding *s, int resumed_at);

// Notes how many generations are done.
void run_record_generations(run_record *r, int done);

// The state of the final file set, written into the record at once; with
// FINAL_SET_COMPLETE, the members in place, each listed with its size and
// checksum (read from the disk once more).
void run_record_final_files(run_record *r, final_set_state state,
                            const std::vector<std::string> &members);

// A line "key = value" shown at the end of the record, before the final
// file lines.
void run_record_note(run_record *r, const std::string &key, const std::string &value);

// Completes the record with the way the run ended ("finished", "time
// limit", "signal SIGINT", ...).
void run_record_finish(run_record *r, const char *end);


void run_record_delete(run_record *r);

// The end of a run that failed: a record already written and not yet
// completed ends with "error (see standard error)" (silently kept as
// "running" when that write fails), then it is released. Never throws.
void run_record_abandon(run_record *r);

#endif
