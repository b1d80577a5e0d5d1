// The final files of `tarvo align` and the figures of its summary.
#include "run/align_files.h"

#include <sys/resource.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "align/alignment.h"
#include "align/pair_file.h"
#include "base/clock.h"
#include "base/error.h"
#include "base/owner.h"
#include "net/graph.h"
#include "run/file_set.h"
#include "run/final_set.h"
#include "run/summary.h"
#include "score/carrier.h"
#include "score/conserved_subgraph.h"
#include "score/map_score.h"
#include "score/measure.h"
#include "search/genetic.h"
#include "run/options.h"

#ifndef TARVO_VERSION
// Stands in when the build defines no TARVO_VERSION; summary_of puts it in the summary's version
// field.
#define TARVO_VERSION "unknown"
#endif

// Made once by align_truth_create, before the search, and only read afterwards, when summary_of
// works out node correctness.
struct align_truth {
    std::vector<int> partner;   // n_G entries, -1: no true partner known
    int pairs = 0;              // entries >= 0; 0: node correctness is undefined
};

align_truth *align_truth_create(const tarvo_options *o, const graph *source, const graph *target) {
    // At least one entry, so that partner.data() points at real storage even for a source network
    // without vertices.
    size_t n = (size_t)(source->vertex_count > 0 ? source->vertex_count : 1);
    tv_owned<align_truth, align_truth_delete> t(
        tv_allocating("truth", [n] { return new align_truth{std::vector<int>(n), 0}; }));
    // The choice rests on whether --truth was given, not on what it yields: a truth file with no
    // usable pair does not fall back to shared names. Either way partner is filled in place and
    // pairs takes the returned count.
    if (o->truth_file)
        t->pairs = pair_file_read(o->truth_file, "truth file", source, target, PAIR_HEADER_AUTO,
                                  t->partner.data());
    else
        t->pairs = map_truth_by_name(source, target, t->partner.data());
    return t.release();
}

void align_truth_delete(align_truth *t) {
    if (!t) return;
    delete t;
}

// Peak resident set size of the whole process so far, all threads included; Linux gives ru_maxrss
// in KiB.
static long peak_memory_kib(void) {
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return (long)ru.ru_maxrss;
}

// The node score of the best member with the similarity values as the file
// gives them (as `tarvo score` counts it), whatever scale the search used;
// NaN without node scores. A scaled similarity file is read again:
// O(its size).
static float node_score_as_read(const alignment *best, const tarvo_options *o) {
    if (!o->similarity_file && !o->node_file) return NAN;
    // Without a similarity file, or with one used unscaled, the search already scored with the
    // values as given, so the member's stored score is returned and nothing is read again.
    if (!o->similarity_file || o->similarity_scale == TARVO_SIMILARITY_SCALE_NONE)
        return best->node_score;
    // A temporary carrier, separate from the one the search used and freed on return.
    tv_owned<carrier, carrier_delete> c(
        carrier_create(best->domain, best->range, MEASURE_S3, 1.0f, nullptr));
    // Column and header handling follow the run's options; only the scale is overridden, so that
    // the same entries are read with their raw values.
    carrier_read_similarity(c.get(), best->domain, best->range, o->similarity_file,
                            o->similarity_column, TARVO_SIMILARITY_SCALE_NONE, o->skip_header);
    return map_node_score(c.get(), best->domain, best->map->values);
}

// The figures of the best member, recounted from the networks and its map.
static run_summary summary_of(const alignment *best, const tarvo_options *o,
                              const align_truth *truth, int generations, double run_start) {
    const int *image = best->map->values;
    // S3, EC, ICS and the LCCS sizes below all come from this one count, so they describe the same
    // map.
    map_counts c = map_counts_compute(best->domain, best->range, image);
    run_summary s = {};
    s.source = o->source_file;
    s.target = o->target_file;
    const char *label = measure_label(o->edge_measure);
    // A measure number without a label is reported as S3.
    s.measure = label ? label : measure_label(MEASURE_S3);
    s.s3 = map_s3(c);
    s.ec = map_ec(c);
    s.ics = map_ics(c);
    s.lccs_vertices = c.lccs_vertices;
    s.lccs_edges = c.lccs_edges;
    s.node_score = node_score_as_read(best, o);
    // A null truth and one without pairs both give NaN, which keeps "undefined" distinct from a
    // correctness of 0.
    s.node_correctness = truth && truth->pairs > 0
                             ? map_node_correctness(best->domain, image, truth->partner.data())
                             : NAN;
    s.seed = o->seed;
    s.threads = o->thread_count;
    s.generations = generations;
    // Time and peak memory are taken after the recount and any second read of the similarity file,
    // but before the final files are written.
    s.seconds = monotonic_seconds() - run_start;
    s.peak_memory_kib = peak_memory_kib();
    s.version = TARVO_VERSION;
    return s;
}

void align_files_write(population *p, const tarvo_options *o, const align_truth *truth,
                       int generations, double run_start, run_summary *summary,
                       const final_set_note &note) {
    // The population must hold at least one member, with the best one first.
    const alignment *best = p->members[0];
    // Computed before the set is begun, so a failure while rereading the similarity file comes
    // before any final file is touched.
    run_summary s = summary_of(best, o, truth, generations, run_start);
    std::string alignment_name = run_file_name(o, RUN_FILE_ALIGNMENT);
    std::string conserved_name = run_file_name(o, RUN_FILE_CONSERVED);
    std::string summary_name = run_file_name(o, RUN_FILE_SUMMARY);
    std::string json_name = run_file_name(o, RUN_FILE_SUMMARY_JSON);
    // Must name the same files as are written below; the JSON summary is added under the same
    // condition that guards its writing.
    std::vector<std::string> members = {alignment_name, conserved_name, summary_name};
    if (o->summary_json) members.push_back(json_name);
    final_set set;
    final_set_begin(&set, members);
    pair_file_write(best, alignment_name.c_str());
    alignment_common_subgraph_write(best, conserved_name.c_str(), p->compute_spaces[0]);
    summary_write_tsv(&s, summary_name.c_str());
    if (o->summary_json) summary_write_json(&s, json_name.c_str());
    // Comes after the last write, since it closes the set that final_set_begin opened.
    final_set_commit(&set, note);
    // The caller's copy is filled only once the commit has returned.
    if (summary) *summary = s;
}
