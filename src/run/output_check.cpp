// Output names against input files.
#include "run/output_check.h"

#include <limits.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/error.h"
#include "run/file_set.h"
#include "score/measure.h"

namespace {

struct named_input {
    const char *option;
    const char *path;
};

[[noreturn]] void refuse(const std::string &output, const named_input &in) {
    tv_fatal("Output file %s is the input file given to %s (%s); choose another output prefix",
             output.c_str(), in.option, in.path);
}

bool same_file(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The names of every file a run writes, apart from its snapshots. The
// checkpoint comes first: the one output that --resume may name, since a
// resumed run goes on writing the checkpoint it continues.
std::vector<std::string> fixed_outputs(const tarvo_options *o) {
    std::vector<std::string> names = run_file_names(o);
    names.push_back(std::string(o->output_prefix) + ".lock");
    return names;
}

std::string resolved(const char *path) {
    char buffer[PATH_MAX];
    return realpath(path, buffer) ? std::string(buffer) : std::string();
}

// The folder of the prefix, resolved, with a slash, and the prefix's last
// part.
void prefix_parts(const char *prefix, std::string *folder, std::string *base) {
    const char *slash = strrchr(prefix, '/');
    std::string dir = slash ? std::string(prefix, (size_t)(slash - prefix) + 1) : std::string("./");
    *base = slash ? slash + 1 : prefix;
    *folder = resolved(dir.c_str());
    if (!folder->empty() && folder->back() != '/') *folder += "/";
}

// Whether the resolved input path is a snapshot name of the run: the
// snapshot stem followed by a generation of the schedule and ".txt".
bool is_snapshot(const std::string &input, const std::string &stem, const tarvo_options *o) {
    if (input.compare(0, stem.size(), stem) != 0) return false;
    const char *g_text = input.c_str() + stem.size();
    char *end;
    long g = strtol(g_text, &end, 10);
    if (end == g_text || strcmp(end, ".txt") != 0 || g < 0 || g > o->generations) return false;
    if (std::to_string(g) + ".txt" != g_text) return false;
    int interval = o->generations / o->output_frequency;
    if (interval < 1) interval = 1;
    return g % interval == 0;
}

}  // namespace

void output_check_inputs(const tarvo_options *o) {
    const named_input inputs[] = {{"-G", o->source_file},
                                  {"-H", o->target_file},
                                  {"-i", o->initial_population_file},
                                  {"-d", o->node_file},
                                  {"--similarity", o->similarity_file},
                                  {"--resume", o->resume_file}};
    std::vector<std::string> outputs = fixed_outputs(o);
    std::string folder, base;
    prefix_parts(o->output_prefix, &folder, &base);
    std::string stem = folder + base + "_" + measure_label(o->edge_measure) + "_" +
                       std::to_string(o->population_size) + "_" + std::to_string(o->generations) + "_";
    for (const named_input &in : inputs) {
        struct stat input, output;
        if (!in.path || stat(in.path, &input) != 0) continue;
        bool resume = strcmp(in.option, "--resume") == 0;
        for (size_t k = resume ? 1 : 0; k < outputs.size(); k++)
            if (stat(outputs[k].c_str(), &output) == 0 && same_file(input, output))
                refuse(outputs[k], in);
        std::string real = resolved(in.path);
        if (o->output_frequency != 0 && !folder.empty() && is_snapshot(real, stem, o))
            refuse(o->output_prefix + real.substr(folder.size() + base.size()), in);
    }
}
