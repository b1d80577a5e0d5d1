// The search settings of the program's options.
#include "run/search_settings_fill.h"

#include "run/options.h"

// Copies field by field the options the search reads into a settings value returned to the caller,
// so the search needs no access to the whole option set; file names stay the options' own strings,
// which must outlive the settings.
search_settings search_settings_fill(const tarvo_options *o) {
    search_settings s;
    s.edge_measure = o->edge_measure;
    s.alpha = o->alpha;
    s.node_file = o->node_file;
    s.similarity_file = o->similarity_file;
    s.similarity_column = o->similarity_column;
    s.similarity_scale = o->similarity_scale;
    s.skip_header = o->skip_header;
    s.population_size = o->population_size;
    s.elite_count = o->elite_count;
    s.generations = o->generations;
    s.thread_count = o->thread_count;
    s.initial_population_file = o->initial_population_file;
    s.local_search = o->local_search;
    s.local_search_moves = o->local_search_moves;
    s.init = o->init;
    s.time_limit = o->time_limit;
    return s;
}
