// What one genetic search is given: the scoring configuration, the
// population and its generations, and the memetic mode. The search reads
// no other setting; the run layer fills this record from the program's
// options (run/search_settings_fill.h), and files, snapshots, checkpoints
// and progress stay with the run.
#ifndef TARVO_SEARCH_SETTINGS_H
#define TARVO_SEARCH_SETTINGS_H

#include <cstdint>

#include "score/measure.h"
#include "score/similarity_scale.h"

enum tarvo_init { TARVO_INIT_RANDOM = 0, TARVO_INIT_GREEDY = 1 };

struct search_settings {
    // The scoring configuration: measure, weight and node similarities
    // (the -d file or the --similarity file with its column and scale),
    // read with or without a header line.
    int edge_measure = MEASURE_S3;                   // a tv_measure
    float alpha = 1.0f;
    const char *node_file = nullptr;                 // null: no node score
    const char *similarity_file = nullptr;           // null: none
    int similarity_column = 3;                       // 1-based field of the value
    int similarity_scale = TARVO_SIMILARITY_SCALE_NONE;   // a tarvo_similarity_scale
    int skip_header = 0;

    // The population: N, E, the generations asked for, the workers, and
    // the alignment files of the initial population (null: random maps).
    int population_size = 0;
    int elite_count = 0;
    int generations = 0;
    int thread_count = 1;
    const char *initial_population_file = nullptr;

    // The memetic mode, and the time limit its cooling and pacing follow.
    int local_search = 0;
    int64_t local_search_moves = -1;                 // -1: chosen from the networks' size
    int init = TARVO_INIT_RANDOM;
    double time_limit = -1.0;                        // seconds; < 0: none
};

#endif
