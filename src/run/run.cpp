// The run driver: one run from loading to the final files, with snapshots,
// checkpoints, progress and the run record.
#include "run/run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "align/alignment.h"
#include "base/clock.h"
#include "base/error.h"
#include "base/output_file.h"
#include "base/owner.h"
#include "base/report.h"
#include "base/rng.h"
#include "base/stop.h"
#include "net/graph.h"
#include "net/graph_read.h"
#include "run/align_files.h"
#include "run/checkpoint.h"
#include "run/file_set.h"
#include "run/progress.h"
#include "run/result_files.h"
#include "run/run_record.h"
#include "run/search_settings_fill.h"
#include "run/standard_streams.h"
#include "score/carrier.h"
#include "score/evaluation.h"
#include "score/measure.h"
#include "search/genetic.h"
#include "search/genetic_search.h"
#include "run/options.h"
#include "search/work_meter.h"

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
    const tv_seeding *seeding;
    tv_owned<checkpoint_identity, checkpoint_identity_delete> identity;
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
    k->seeding = s;
    if (k->period > 0 || o->resume_file) k->identity.reset(checkpoint_identity_create(o, s));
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
    checkpoint_write(k->path, k->identity.get(), p, g, stats_length(o));
    k->last = monotonic_seconds();
    k->written = g;
}

// After generation g, when a SIGUSR1 asked for it: a checkpoint at once,
// also when the period has not passed or checkpoints are off; the run goes
// on; one that cannot be written is reported and the run goes on too.
// Cost: one checkpoint (and the inputs read once more for their checksums,
// the first time when checkpoints are off).
static void checkpoint_on_request(run_checkpoints *k, const population *p, const tarvo_options *o,
                                  int g) {
    if (!stop_checkpoint_requested() || g >= o->generations || k->written == g) return;
    try {
        if (!k->identity) k->identity.reset(checkpoint_identity_create(o, k->seeding));
        checkpoint_write(k->path, k->identity.get(), p, g, stats_length(o));
    } catch (const tv_failure &f) {
        // Asked for from outside: the run goes on without it (an earlier
        // checkpoint stays as it was).
        tv_error("Checkpoint asked for by SIGUSR1 not written: %s", f.message().c_str());
        return;
    }
    k->last = monotonic_seconds();
    k->written = g;
    tv_error("Checkpoint %s written at generation %d (SIGUSR1).", k->path, g);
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
    k->identity.reset();
}

// The population saved in the checkpoint of --resume, its generation in
// *done; the statistics file is cut back to its length at the checkpoint.
static population *population_resume(const tarvo_options *o, const run_checkpoints *k,
                                     graph *source, graph *target, int *done) {
    population_owned p;
    int64_t stats = 0;
    {
        checkpoint_reader_owned r(
            checkpoint_open(o->resume_file, k->identity.get(), o->generations));
        *done = r->generation;
        stats = r->stats_length;
        p.reset(population_malloc(o->population_size, o->elite_count, source, target,
                                  o->thread_count));
        checkpoint_read_members(r.get(), p.get());
    }
    tv_report(TV_REPORT_MESSAGE, "Checkpoint %s read: generation %d of %d.", o->resume_file, *done,
              o->generations);
    if (o->output_frequency != 0) {
        char name[256];
        output_name(name, "%s_stats.txt", o->output_prefix, nullptr, 0, 0, 0);
        checkpoint_restore_stats(name, stats);
    }
    return p.release();
}

// The ranked population the generations start from, and the generations
// it has done (0 unless resumed). Signals ask for a stop from the moment
// the search computes something worth keeping: when a new population is
// made (a stop then writes the best member scored so far), once a resumed
// one has been read (until then a signal ends the program at once).
static void population_start(genetic_search *gs, const tarvo_options *o,
                             const run_checkpoints *k) {
    if (o->resume_file) {
        int done = 0;
        population *p = population_resume(o, k, gs->source, gs->target, &done);
        genetic_search_resume(gs, p, done);
    }
    stop_defer();
    if (!o->resume_file) genetic_search_start(gs);
}

// With a sparse similarity file: how many aligned pairs of the best member
// have a similarity, on standard error and in the run record. O(n_G).
static void similarity_result(const genetic_search *gs, run_record *record) {
    const carrier *c = gs->c;
    if (!c->sparse_similarity) return;
    const alignment *best = gs->p->members[0];
    int similar = alignment_similar_pairs(best, c);
    int n_g = best->domain->vertex_count;
    tv_error("Aligned pairs with a similarity: %d of %d (%d source vertices have a listed "
             "partner).",
             similar, n_g, similarity_rows_with_pairs(c->sparse_similarity));
    std::string value = std::to_string(similar) + " of " + std::to_string(n_g);
    run_record_note(record, "aligned_pairs_with_similarity", value);
}

// How the run ends once its final files are written: a signal that stopped
// the search makes the end "signal <NAME>" (composed in the buffer) with a
// message; one that came after the search had completed is only noted, and
// the run ends as it would have (`end`). Later signals are ignored.
static const char *stop_outcome(run_record *record, bool stopped, int done, const char *end,
                                char *buffer, size_t size) {
    int sig = stop_finish();
    if (!sig) return end;
    const char *name = stop_signal_name(sig);
    if (stopped) {
        snprintf(buffer, size, "signal %s", name);
        tv_error("Run stopped by signal %s at generation %d.", name, done);
        return buffer;
    }
    tv_error("Signal %s came after the search had completed: the run is complete.", name);
    run_record_note(record, "late_signal", std::string(name) + " (came after the search had completed)");
    stop_came_late();
    return end;
}

// What a run holds from loading to its end, released in the reverse order
// of the fields when the run ends or fails: first the stop notice and the
// progress line (a line left on the screen by a failure is erased, so that
// the message stands on a line of its own), then the progress record, the
// meter its workers report to, the checkpoint identity, the search with
// its configuration and population, the truth and the networks.
struct run_parts {
    tv_owned<graph, graph_delete> source;
    tv_owned<graph, graph_delete> target;
    tv_owned<align_truth, align_truth_delete> truth;
    tv_owned<genetic_search, genetic_search_delete> gs;
    run_checkpoints checkpoints = {};
    tv_owned<work_meter, work_meter_delete> meter;
    tv_owned<progress, progress_delete> pr;
    run_parts() = default;
    run_parts(const run_parts &) = delete;
    run_parts &operator=(const run_parts &) = delete;
    ~run_parts() {
        stop_on_request(nullptr);
        progress_clear(pr.get());
    }
};

// The run of run_search, which writes its record.
static void run_recorded(const tarvo_options *o, run_record *record, run_summary *summary) {
    if (int removed = output_file_remove_stale(o->output_prefix))
        tv_error("Removed %d temporary file%s left by ended runs", removed, removed == 1 ? "" : "s");
    double start = monotonic_seconds();
    tv_seeding seeding;
    tv_seeding_start(&seeding, o->seed_given, o->seed);
    run_parts run;
    run.source.reset(graph_read_header(o->source_file, o->skip_header));
    run.target.reset(graph_read_header(o->target_file, o->skip_header));
    graph *source = run.source.get(), *target = run.target.get();
    if (o->file_set == TARVO_FILES_ALIGN) run.truth.reset(align_truth_create(o, source, target));
    search_settings settings = search_settings_fill(o);
    run.gs.reset(genetic_search_create(source, target, &settings, &seeding));
    genetic_search *gs = run.gs.get();
    gs->start = start;
    run_checkpoints &checkpoints = run.checkpoints;
    checkpoints_start(&checkpoints, o, &seeding, start);
    run.pr.reset(progress_create(o->progress, o->generations_open ? -1 : o->generations,
                                 o->time_limit, start, 0));
    progress *pr = run.pr.get();
    // A terminal line is redrawn while the workers run, from their reports.
    if (progress_live(pr)) {
        run.meter.reset(work_meter_create(o->thread_count, progress_tick, pr));
        gs->meter = run.meter.get();
        progress_watch(pr, gs->meter);
    }
    stop_on_request(progress_stop_notice);
    // The time limit of an align run holds for the start too, which on
    // large networks can take longer than the whole limit: the search then
    // ends with the best member made so far. (The option-only line keeps
    // its rule: the run ends after the generation in which the limit
    // passes, so it always makes its start and one generation.)
    if (o->time_limit > 0 && o->file_set == TARVO_FILES_ALIGN)
        stop_deadline_set(start + o->time_limit);
    population_start(gs, o, &checkpoints);
    bool start_out_of_time = stop_deadline_passed();
    stop_deadline_set(0);
    population *p = gs->p;
    int done = gs->done;
    run_record_start(record, &seeding, done);
    progress_search_starts(pr, done);
    progress_report(pr, done, p);
    const char *label = snapshot_label(o->edge_measure);
    int interval = 0;
    if (o->output_frequency != 0) {
        interval = o->generations / o->output_frequency;
        if (interval < 1) interval = 1;   // a frequency above n: every generation
        if (!o->resume_file) {
            progress_clear(pr);   // drawn already when the start took a while
            snapshot_write(p, o->output_prefix, label, o->generations, 0);
        }
    }
    const char *end = "finished";
    bool out_of_time = start_out_of_time && !run_stop_requested();
    if (out_of_time && done < o->generations) end = "time limit";
    for (int g = done + 1; g <= o->generations && !run_stop_requested() && !out_of_time; g++) {
        if (!genetic_search_step(gs)) break;   // a stop gave the generation up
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
        checkpoint_on_request(&checkpoints, p, o, g);
        standard_streams_check(g);
    }
    genetic_search_end(gs);
    // The search ended before its last generation without its time limit:
    // a signal stopped it. A signal that comes from now on finds the search
    // complete.
    bool stopped = done < o->generations && strcmp(end, "time limit") != 0;
    // Stopped before the last generation (time limit or signal): the
    // checkpoint lets --resume go on from here, unless the stop came before
    // the initial population was complete. A run of the align file set has
    // completed when its time is up, and leaves no checkpoint then.
    bool completed = done == o->generations || (out_of_time && o->file_set == TARVO_FILES_ALIGN);
    progress_clear(pr);
    if (!completed && p->unranked == 0) checkpoint_after(&checkpoints, p, o, done, true);
    progress_finish(pr);
    auto note = [&](final_set_state state, const std::vector<std::string> &members) {
        run_record_final_files(record, state, members);
    };
    similarity_result(gs, record);
    if (o->file_set == TARVO_FILES_ALIGN)
        align_files_write(p, o, run.truth.get(), done, start, summary, note);
    else final_outputs(p, o->output_prefix, note);
    checkpoints_finish(&checkpoints, o, completed);
    char signal_end[64];
    end = stop_outcome(record, stopped, done, end, signal_end, sizeof signal_end);
    standard_streams_check(done);
    run_record_finish(record, end);
}

// One complete search: load, configure, initial population (or the one of
// a checkpoint), generations with snapshots and checkpoints, final files,
// release. Holds the two networks, the configuration and the 2N - E
// members for the whole run. From the moment the population is being made
// a stop signal ends the search within about a second, giving up the
// generation in progress; the checkpoint (when checkpoints are on) and the
// final files then hold the population of the last complete generation
// and its best member, and the program ends the process with 128 + the
// signal's number (unless the signal came after the last generation). A
// stop during the first ranking writes the best member scored so far and
// no checkpoint (the population is not complete). The final files are
// written as one set, with the run record as their manifest; standard
// output or error that go away are noted, not fatal. A run of the align
// file set fills *summary (when not null) with the figures of its summary.
void run_search(const tarvo_options *o, run_summary *summary) {
    tv_owned<run_record, run_record_delete> record(run_record_create(o));
    try {
        run_recorded(o, record.get(), summary);
    } catch (...) {
        // The record ends with the error before the failure leaves the run.
        run_record_abandon(record.release());
        throw;
    }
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
