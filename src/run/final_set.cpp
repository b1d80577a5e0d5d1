// Final file sets replaced together; see final_set.h.
#include "run/final_set.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/error.h"
#include "base/output_file.h"

void final_set_begin(final_set *s, const std::vector<std::string> &members) {
    s->members = members;
    s->open = true;
    output_file_stage_begin();
}

// Removes the earlier member at name: a file or a link; a device or pipe
// was written in place and stays.
static void member_remove(const std::string &name) {
    struct stat st;
    if (lstat(name.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) return;
    if (unlink(name.c_str()) != 0 && errno != ENOENT) {
        output_file_stage_discard();
        tv_fatal("Error writing file: %s", name.c_str());
    }
}

void final_set_commit(final_set *s, const final_set_note &note) {
    output_file_stage_end();
    // Still open: should the manifest fail, the set's owner discards the
    // staged members.
    note(FINAL_SET_INCOMPLETE, {});
    s->open = false;
    for (const std::string &name : s->members) member_remove(name);
    output_file_stage_commit();
    std::vector<std::string> in_place;
    struct stat st;
    for (const std::string &name : s->members)
        if (lstat(name.c_str(), &st) == 0) in_place.push_back(name);
    note(FINAL_SET_COMPLETE, in_place);
}

final_set::~final_set() {
    if (open) output_file_stage_discard();
}
