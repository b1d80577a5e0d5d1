// The run driver: one run from loading to the final files, with snapshots,
// checkpoints, progress and the run record.
#include "run/run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "base/error.h"
#include "base/rng.h"
#include "base/stop.h"
#include "base/utils.h"
#include "net/graph.h"
#include "net/graph_read.h"
#include "run/align_files.h"
#include "run/file_set.h"
#include "run/progress.h"
#include "run/result_files.h"
#include "run/run_record.h"
#include "score/measure.h"
#include "search/checkpoint.h"
#include "search/genetic.h"
#include "search/genetic_search.h"
#include "search/options.h"

// The label of the measure in snapshot names; the evaluation scores every
// number but those of EC and ICS as S3.
static const char *snapshot_label(int edge_measure) {
    const char *label = measure_label(edge_measure);
    return label ? label : measure_label(MEASURE_S3);
}

// Reports the best member's score and S3 after `generation` generations.
static void progress_report(progress *pr, int generation, const population *p) {
    const alignment *best = p->members[0];
    progress_update(pr, generation, best->score,
                    (float)best->conserved_edges / (float)best->union_edges);
}

// Seconds between two checkpoints when --checkpoint-every is left to the
// program: ten minutes, so that a run shorter than that writes none.
static const double CHECKPOINT_DEFAULT_SECONDS = 600.0;

// The checkpoints of a run: the file, the identity they carry (null when
// the run writes and reads none), the seconds between two (0: never), when
// the last one was written (at first: when the run started) and after
// which generation (-1: none yet).
struct run_checkpoints {
    char path[256];
    checkpoint_identity *identity;
    double period;
    double last;
    int written;
};

// Reads the inputs once more for their checksums when the run may write or
// read a checkpoint.
static void checkpoints_start(run_checkpoints *k, const tarvo_options *o, const tv_seeding *s,
                              double start) {
    output_name(k->path, "%s", run_file_name(o, RUN_FILE_CHECKPOINT).c_str(), nullptr, 0, 0, 0);
    k->period = o->checkpoint_every < 0 ? CHECKPOINT_DEFAULT_SECONDS : o->checkpoint_every;
    k->identity = k->period > 0 || o->resume_file ? checkpoint_identity_create(o, s) : nullptr;
    k->last = start;
    k->written = -1;
}

// Length of the statistics file now; -1 for a run without snapshots.
static int64_t stats_length(const tarvo_options *o) {
    if (o->output_frequency == 0) return -1;
    char name[256];
    output_name(name, "%s_stats.txt", o->output_prefix, nullptr, 0, 0, 0);
    struct stat st;
    return stat(name, &st) == 0 ? (int64_t)st.st_size : 0;
}

// After generation g: writes the checkpoint when its period has passed
// since the last one, or at once when the run stops before its last
// generation (time limit, signal), so that --resume can continue it; never
// twice for one generation. Cost: one checkpoint.
static void checkpoint_after(run_checkpoints *k, const population *p, const tarvo_options *o,
                             int g, bool stopping) {
    if (k->period <= 0 || g >= o->generations || k->written == g) return;
    if (!stopping && monotonic_seconds() - k->last < k->period) return;
    checkpoint_write(k->path, k->identity, p, g, stats_length(o));
    k->last = monotonic_seconds();
    k->written = g;
}

// A run that has done all its generations removes its checkpoint when it
// wrote one or was resumed (then the file is that of the run it continued):
// nothing is left to continue.
static void checkpoints_finish(run_checkpoints *k, const tarvo_options *o, bool finished) {
    struct stat st;
    // Only a file is removed: a device or pipe at the name was written in
    // place and stays.
    if (finished && (k->written >= 0 || o->resume_file) && lstat(k->path, &st) == 0 &&
        (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
        unlink(k->path);
    checkpoint_identity_delete(k->identity);
    k->identity = nullptr;
}

// The population saved in the checkpoint of --resume, its generation in
// *done; the statistics file is cut back to its length at the checkpoint.
static population *population_resume(const tarvo_options *o, const run_checkpoints *k,
                                     graph *source, graph *target, int *done) {
    checkpoint_reader *r = checkpoint_open(o->resume_file, k->identity, o->generations);
    *done = r->generation;
    int64_t stats = r->stats_length;
    population *p = nullptr;
    {
        tv_unwind release_reader([&] { checkpoint_reader_delete(r); });
        p = population_malloc(o->population_size, o->elite_count, source, target,
                              o->thread_count);
    }
    tv_unwind release([&] { population_delete(p); });
    checkpoint_read_members(r, p);
    printf("Checkpoint %s read: generation %d of %d.\n", o->resume_file, *done, o->generations);
    if (o->output_frequency != 0) {
        char name[256];
        output_name(name, "%s_stats.txt", o->output_prefix, nullptr, 0, 0, 0);
        checkpoint_restore_stats(name, stats);
    }
    return p;
}

// The ranked population the generations start from, and the generations
// it has done (0 unless resumed).
static void population_start(genetic_search *gs, const run_checkpoints *k) {
    const tarvo_options *o = gs->options;
    if (o->resume_file) {
        gs->p = population_resume(o, k, gs->source, gs->target, &gs->done);
        gs->p->hooks = gs->m;
    } else {
        genetic_search_start(gs);
    }
}

// One complete search: load, configure, initial population (or the one of
// a checkpoint), generations with snapshots and checkpoints, final files,
// release. Holds the two networks, the configuration and the 2N - E
// members for the whole run. From the moment the population exists a stop
// signal ends the loop after the generation in progress; the checkpoint
// (when checkpoints are on) and the final files then hold the population
// and the best member so far, and the program ends the process with 128 +
// the signal's number. A run of the align file set fills *summary (when
// not null) with the figures of its summary.
void run_search(const tarvo_options *o, run_summary *summary) {
    run_record *record = run_record_create(o);
    tv_unwind abandon_record([&] { run_record_abandon(record); });
    double start = monotonic_seconds();
    tv_seeding seeding;
    tv_seeding_start(&seeding, o->seed_given, o->seed);
    graph *source = nullptr, *target = nullptr;
    genetic_search *gs = nullptr;
    run_checkpoints checkpoints = {};
    progress *pr = nullptr;
    align_truth *truth = nullptr;
    // On a failure: the progress line is erased (the message then stands
    // on a line of its own), everything the run holds is released, and the
    // run record ends with the error.
    tv_unwind release([&] {
        progress_clear(pr);
        progress_delete(pr);
        checkpoint_identity_delete(checkpoints.identity);
        align_truth_delete(truth);
        genetic_search_delete(gs);
        graph_delete(source);
        graph_delete(target);
    });
    source = graph_read(o->source_file);
    target = graph_read(o->target_file);
    if (o->file_set == TARVO_FILES_ALIGN) truth = align_truth_create(o, source, target);
    gs = genetic_search_create(source, target, o, &seeding);
    gs->start = start;
    checkpoints_start(&checkpoints, o, &seeding, start);
    population_start(gs, &checkpoints);
    population *p = gs->p;
    int done = gs->done;
    stop_defer();
    run_record_start(record, &seeding, done);
    pr = progress_create(o->progress, o->generations, o->time_limit, start, done);
    progress_report(pr, done, p);
    const char *label = snapshot_label(o->edge_measure);
    int interval = 0;
    if (o->output_frequency != 0) {
        interval = o->generations / o->output_frequency;
        if (interval < 1) interval = 1;   // a frequency above n: every generation
        if (!o->resume_file) snapshot_write(p, o->output_prefix, label, o->generations, 0);
    }
    const char *end = "finished";
    bool out_of_time = false;
    for (int g = done + 1; g <= o->generations && !run_stop_requested(); g++) {
        genetic_search_step(gs);
        run_record_generations(record, done = g);
        if (o->output_frequency != 0 && g % interval == 0) {
            progress_clear(pr);
            snapshot_write(p, o->output_prefix, label, o->generations, g);
        }
        progress_report(pr, g, p);
        if (o->time_limit > 0 && monotonic_seconds() - start >= o->time_limit) {
            if (g < o->generations) end = "time limit";
            out_of_time = true;
            break;
        }
        checkpoint_after(&checkpoints, p, o, g, false);
    }
    // Stopped before the last generation (time limit or signal): the
    // checkpoint lets --resume go on from here. A run of the align file set
    // has completed when its time is up, and leaves no checkpoint then.
    bool completed = done == o->generations || (out_of_time && o->file_set == TARVO_FILES_ALIGN);
    progress_clear(pr);
    if (!completed) checkpoint_after(&checkpoints, p, o, done, true);
    progress_finish(pr);
    if (o->file_set == TARVO_FILES_ALIGN) align_files_write(p, o, truth, done, start, summary);
    else final_outputs(p, o->output_prefix);
    checkpoints_finish(&checkpoints, o, completed);
    char stopped[64];
    if (int sig = stop_finish()) {
        snprintf(stopped, sizeof stopped, "signal %s", stop_signal_name(sig));
        end = stopped;
        tv_error("Run stopped by signal %s at generation %d.", stop_signal_name(sig), done);
    }
    run_record_finish(record, end);
    progress_delete(pr);
    pr = nullptr;
    align_truth_delete(truth);
    truth = nullptr;
    run_record_delete(record);
    record = nullptr;
    genetic_search_delete(gs);
    gs = nullptr;
    graph_delete(source);
    source = nullptr;
    graph_delete(target);
    target = nullptr;
}

void run_simulation(const char *source_file, const char *target_file,
                    const char *initial_population_file, const char *output_prefix,
                    int edge_measure, int population_size, int elite_count,
                    int generations, int output_frequency, float alpha,
                    const char *node_file, int thread_count) {
    tarvo_options o;
    o.source_file = source_file;
    o.target_file = target_file;
    o.initial_population_file = initial_population_file;
    o.output_prefix = output_prefix;
    o.edge_measure = edge_measure;
    o.population_size = population_size;
    o.elite_count = elite_count;
    o.generations = generations;
    o.output_frequency = output_frequency;
    o.alpha = alpha;
    o.node_file = node_file;
    o.thread_count = thread_count;
    o.elite_fraction = population_size > 0 ? (float)elite_count / (float)population_size : 0.0f;
    run_search(&o);
}
