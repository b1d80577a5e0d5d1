// File names of the classic and the align file sets.
#include "run/file_set.h"

#include <cstring>

#include "run/options.h"

namespace {

struct file_suffixes {
    const char *classic;   // null: not in the classic set
    const char *align;     // null: not in the align set
};

// In the order of run_file.
const file_suffixes SUFFIXES[] = {
    {"_checkpoint", ".checkpoint"},
    {"_run.txt", ".run.txt"},
    {"_params.txt", nullptr},
    {"_final_stats.txt", nullptr},
    {"_stats.txt", nullptr},
    {"_final_alignment.txt", ".alignment.tsv"},
    {"_final_visualize.sif", ".conserved.sif"},
    {nullptr, ".summary.tsv"},
    {nullptr, ".summary.json"},
};

// A stem: the file name without its folder, ".gz", and one network suffix.
std::string stem(const char *path) {
    const char *slash = strrchr(path, '/');
    std::string name = slash ? slash + 1 : path;
    auto cut = [&name](const char *suffix) {
        size_t n = strlen(suffix);
        if (name.size() <= n || name.compare(name.size() - n, n, suffix) != 0) return false;
        name.erase(name.size() - n);
        return true;
    };
    cut(".gz");
    for (const char *suffix : {".gw", ".sif", ".txt", ".tsv", ".csv", ".el", ".edges"})
        if (cut(suffix)) break;
    return name;
}

}  // namespace

std::string run_file_name(const tarvo_options *o, run_file which) {
    const file_suffixes &s = SUFFIXES[which];
    const char *suffix = o->file_set == TARVO_FILES_ALIGN ? s.align : s.classic;
    if (!suffix) return std::string();
    if (which == RUN_FILE_STATS && o->output_frequency == 0) return std::string();
    if (which == RUN_FILE_SUMMARY_JSON && !o->summary_json) return std::string();
    return std::string(o->output_prefix) + suffix;
}

std::vector<std::string> run_file_names(const tarvo_options *o) {
    std::vector<std::string> names;
    for (int k = RUN_FILE_CHECKPOINT; k <= RUN_FILE_SUMMARY_JSON; k++) {
        std::string name = run_file_name(o, (run_file)k);
        if (!name.empty()) names.push_back(name);
    }
    return names;
}

std::string run_default_prefix(const char *source, const char *target) {
    return stem(source) + "_to_" + stem(target);
}
