// A final file set: result files that a run writes at its end and that
// belong together (the classic run's final statistics, alignment and
// conserved subgraph, say). They are replaced together, so that the files
// at the members' names are always all of one run, or visibly incomplete,
// never a mix of two runs:
//  1. final_set_begin, then the caller writes every member as it always
//     does (through output_file): each is written under a temporary name
//     and synced, while the earlier set stays in place. A run killed here
//     leaves the earlier set whole (its temporary files are removed by the
//     signal handler, or by the next run in the folder).
//  2. final_set_commit tells the manifest (the run record) that the set is
//     incomplete, removes the earlier members, renames the new ones into
//     place, syncs the folder, and tells the manifest that the set is
//     complete, with the names of its members (which the manifest lists
//     with their checksums). A kill in between leaves some new members,
//     none of the earlier ones, and a manifest that says "incomplete".
// A member that is a device or a named pipe is written in place and never
// removed. The set knows nothing of what its members mean: the caller
// names them, in the order it writes them.
#ifndef TARVO_RUN_FINAL_SET_H
#define TARVO_RUN_FINAL_SET_H

#include <functional>
#include <string>
#include <vector>

enum final_set_state { FINAL_SET_INCOMPLETE, FINAL_SET_COMPLETE };

// Writes the manifest in the state given; with FINAL_SET_COMPLETE, the
// members now in place. A failure to write it fails the commit.
using final_set_note = std::function<void(final_set_state, const std::vector<std::string> &)>;

// A set that goes out of scope uncommitted, as a failure while its members
// are written leaves it, is abandoned: the staged files are removed and the
// earlier set stays as it is. Never fails.
struct final_set {
    std::vector<std::string> members;
    bool open = false;
    final_set() = default;
    final_set(const final_set &) = delete;
    final_set &operator=(const final_set &) = delete;
    ~final_set();
};

// Starts the set with its members' names; from now on the files written
// through output_file are staged until the commit.
void final_set_begin(final_set *s, const std::vector<std::string> &members);

// Puts the staged members in place (see above). Fails with "Error writing
// file: <name>" when a member cannot be removed or renamed. Cost: one
// manifest write before and after, and a rename per member.
void final_set_commit(final_set *s, const final_set_note &note);

#endif
