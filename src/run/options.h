// Everything one run is given: the twelve values of the short options and
// the settings of the long options, each with the command line's default.
// Only the run layer, the library's entry point and the command line read
// it; the search is given the search_settings the run fills from it.
#ifndef TARVO_RUN_OPTIONS_H
#define TARVO_RUN_OPTIONS_H

#include <cstdint>

#include "score/measure.h"
#include "score/similarity_scale.h"
#include "search/search_settings.h"   // tarvo_init

// How progress is shown on standard error: a self-overwriting line when it
// is a terminal (auto), plain lines every few seconds, or nothing.
enum tarvo_progress { TARVO_PROGRESS_AUTO = 0, TARVO_PROGRESS_PLAIN = 1, TARVO_PROGRESS_QUIET = 2 };

// Which files a run writes and how they are named (run/file_set.h): those
// of the option-only command line, or those of `tarvo align`.
enum tarvo_file_set { TARVO_FILES_CLASSIC = 0, TARVO_FILES_ALIGN = 1 };

struct tarvo_options {
    // -G, -H, -i, -o, -d: file names, borrowed
    const char *source_file = nullptr;
    const char *target_file = nullptr;
    const char *initial_population_file = nullptr;   // null: random start
    const char *output_prefix = nullptr;
    const char *node_file = nullptr;                 // null: no node score
    int edge_measure = MEASURE_S3;                   // -m: a tv_measure
    int population_size = 0;                         // -p
    int elite_count = 0;                             // from -e and -p
    float elite_fraction = 0.5f;                     // -e, as given
    int generations = 0;                             // -n
    // 1: the generations are only a bound and the time limit ends the run
    // (tarvo align without --generations): reports show the generations
    // done without that bound.
    int generations_open = 0;
    int output_frequency = 0;                        // -f
    float alpha = 1.0f;                              // -a
    int thread_count = 1;                            // -t

    // --local-search, --local-search-moves, --time-limit, --init
    int local_search = 0;
    int64_t local_search_moves = -1;                 // -1: chosen from the networks' size
    double time_limit = -1.0;                        // seconds; < 0: none
    int init = TARVO_INIT_RANDOM;

    // --seed, --progress / --quiet, --checkpoint-every, --resume, --force
    int seed_given = 0;
    uint64_t seed = 0;
    int progress = TARVO_PROGRESS_AUTO;
    double checkpoint_every = -1.0;                  // seconds; < 0: automatic, 0: never
    const char *resume_file = nullptr;
    int force = 0;

    // --similarity, --similarity-column, --similarity-scale
    const char *similarity_file = nullptr;
    int similarity_column = 3;                       // 1-based field of the value
    int similarity_scale = TARVO_SIMILARITY_SCALE_NONE;   // a tarvo_similarity_scale

    // tarvo align: its file set, --json (also a JSON summary), --truth (the
    // true pairs its summary's node correctness is counted against)
    int file_set = TARVO_FILES_CLASSIC;
    int summary_json = 0;
    const char *truth_file = nullptr;

    // --header: the first line of each SIF, edge-list and name/name/value
    // similarity file that is neither blank nor a comment is skipped
    int skip_header = 0;

    // The command line as given, for the run record; may be empty.
    int argc = 0;
    char **argv = nullptr;
};

#endif
