// The result files of a run: statistics blocks, snapshots, the final
// alignment and conserved subgraph, with the names composed from the
// output prefix.
#include "run/result_files.h"

#include <cstdio>
#include <cstring>

#include "align/alignment.h"
#include "align/alignment_file.h"
#include "base/error.h"
#include "base/output_file.h"
#include "net/graph.h"
#include "score/conserved_subgraph.h"
#include "score/evaluation.h"
#include "search/genetic.h"

static void stats_block_write(FILE *f, const char *label, const alignment *best, float ec,
                              float ics, float s3, float correctness) {
    fprintf(f,
            "generation %s\nscore %f\nnode_score %f\nEC_score %f\nICS_score %f\nS3_score %f\n"
            "node_correctness %f\n\n",
            label, best->score, best->node_score, ec, ics, s3, correctness);
}

// Writes the statistics block of the best member to standard output and
// to the file (truncated for generations 0 and -1, appended otherwise).
void population_save_best_stats(int generation, const population *p, const char *path) {
    const alignment *best = p->members[0];
    char label[16];
    if (generation == -1) snprintf(label, sizeof label, "final");
    else snprintf(label, sizeof label, "%d", generation);
    float ec, ics, s3;
    alignment_measures(best, &ec, &ics, &s3);
    float correctness = alignment_node_correctness(best);
    stats_block_write(stdout, label, best, ec, ics, s3, correctness);
    output_file *o = output_file_open(path, generation != 0 && generation != -1);
    if (!o) {
        tv_fatal_stdout("population_save_best_stats: Couldn't open file: %s", path);
    }
    stats_block_write(o->stream, label, best, ec, ics, s3, correctness);
    output_file_close(o);
}

void population_save_best(const population *p, const char *path) {
    alignment_write(p->members[0], path);
}

// One line per member slot 0 .. N+O-1: address, slot and conserved count.
void population_print(const population *p) {
    int64_t slots = (int64_t)p->size + p->offspring_count;
    for (int64_t i = 0; i < slots; i++)
        printf("EC %p %d: %d\n", (void *)p->members[i], (int)i, p->members[i]->conserved_edges);
}

// Composes an output file name in the 256-byte buffer; a name that does not
// fit is refused rather than truncated into another file's name.
void output_name(char *buffer, const char *format, const char *prefix, const char *label,
                 int size, int generations, int generation) {
    int n = label ? snprintf(buffer, 256, format, prefix, label, size, generations, generation)
                  : snprintf(buffer, 256, format, prefix);
    if (n < 0 || n >= 256) {
        tv_fatal("Output file name too long: %s", prefix);
    }
}

void snapshot_write(const population *p, const char *prefix, const char *label,
                    int generations, int generation) {
    char name[256];
    output_name(name, "%s_%s_%d_%d_%d.txt", prefix, label, p->size, generations, generation);
    alignment_write(p->members[0], name);
    output_name(name, "%s_stats.txt", prefix, nullptr, 0, 0, 0);
    population_save_best_stats(generation, p, name);
}

// Writes the closing message to standard output as plain text.
static void final_message(const char *format, const char *name) {
    char message[1024];
    snprintf(message, sizeof message, format, name);
    fputs(message, stdout);
}

void final_outputs(population *p, const char *prefix, const final_set_note &note) {
    char stats[256], alignment[256], visualize[256];
    output_name(stats, "%s_final_stats.txt", prefix, nullptr, 0, 0, 0);
    output_name(alignment, "%s_final_alignment.txt", prefix, nullptr, 0, 0, 0);
    output_name(visualize, "%s_final_visualize.sif", prefix, nullptr, 0, 0, 0);
    {
        final_set set;
        final_set_begin(&set, {stats, alignment, visualize});
        population_save_best_stats(-1, p, stats);
        alignment_write(p->members[0], alignment);
        alignment_common_subgraph_write(p->members[0], visualize, p->compute_spaces[0]);
        final_set_commit(&set, note);
    }
    final_message("Final alignment statistics saved to %s\n", stats);
    final_message("Final alignment saved to %s\n", alignment);
    final_message("Common conserved subgraph saved to %s\n", visualize);
}
