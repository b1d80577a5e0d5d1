// Standard output and error of a run, which may go away while it runs: a
// pipe whose reader ends (`tarvo ... | head`), a terminal that is closed.
// The run then goes on without them: what it would have written there is
// discarded, its result files are written as always, and the run record
// says from when the output was lost. A write error of another kind (a
// full disk under a redirection) is left to the program's end, which
// reports it.
#ifndef TARVO_RUN_STANDARD_STREAMS_H
#define TARVO_RUN_STANDARD_STREAMS_H

#include <string>

// Makes descriptors 0, 1 and 2 valid: one that is closed is opened on
// /dev/null, so that no file the run opens takes its number (the log lines
// would be written into it). Call before anything else is opened.
void standard_streams_open(void);

// After a write to standard output or error failed: when the stream's
// reader has gone (the descriptor polls as broken or hung up), sends it to
// /dev/null from now on and notes the generation (`generations_done`).
// Cheap when nothing failed (two flag tests).
void standard_streams_check(int generations_done);

// The run record's lines about standard output and error that were closed
// at the start or lost, one "standard_output = ..." or "standard_error = ..."
// line each; empty when both were there all along.
std::string standard_streams_notes(void);

#endif
