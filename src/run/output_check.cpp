// Output names against input files.
#include "run/output_check.h"

#include <libgen.h>
#include <limits.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/line_source.h"
#include "base/whitespace.h"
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

// The output that the file at path would be overwritten as: one of the
// fixed names (the same file) or a snapshot name of the run; "" for none.
std::string output_at(const char *path, const std::vector<std::string> &outputs, size_t first,
                      const std::string &folder, const std::string &base, const std::string &stem,
                      const tarvo_options *o) {
    struct stat input, output;
    if (stat(path, &input) != 0) return "";
    for (size_t k = first; k < outputs.size(); k++)
        if (stat(outputs[k].c_str(), &output) == 0 && same_file(input, output)) return outputs[k];
    std::string real = resolved(path);
    if (o->output_frequency != 0 && !folder.empty() && is_snapshot(real, stem, o))
        return o->output_prefix + real.substr(folder.size() + base.size());
    return "";
}

// The alignment files that the population file of -i names (those of its
// first N lines, relative to its folder, as the population is read) must
// not be outputs either: the final alignment would overwrite a seed. A list
// that is not a regular file (a pipe) is read once only, by the run.
void check_population_list(const tarvo_options *o, const std::vector<std::string> &outputs,
                           const std::string &folder, const std::string &base,
                           const std::string &stem) {
    const char *list_path = o->initial_population_file;
    struct stat st;
    if (!list_path || stat(list_path, &st) != 0 || !S_ISREG(st.st_mode)) return;
    FILE *list = fopen(list_path, "r");
    if (!list) return;   // the run reports it
    std::string copy = list_path;
    std::string directory = dirname(&copy[0]);
    line_source lines;
    line_source_begin(&lines, list, nullptr, nullptr);
    std::string refused;
    long line_number = 0;
    for (int i = 0; i < o->population_size && refused.empty(); i++) {
        char *line;
        if (line_source_next(&lines, &line) != LINE_TEXT) break;
        line_number = i + 1;
        std::string path = directory + "/" + trimwhitespace(line);
        refused = output_at(path.c_str(), outputs, 0, folder, base, stem, o);
    }
    line_source_close(&lines, true);
    fclose(list);
    if (!refused.empty())
        tv_fatal("Output file %s is the alignment file named on line %ld of the population file "
                 "given to -i (%s); choose another output prefix",
                 refused.c_str(), line_number, list_path);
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
        if (!in.path) continue;
        bool resume = strcmp(in.option, "--resume") == 0;
        std::string output = output_at(in.path, outputs, resume ? 1 : 0, folder, base, stem, o);
        if (!output.empty()) refuse(output, in);
    }
    check_population_list(o, outputs, folder, base, stem);
}
