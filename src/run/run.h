// The run driver: one complete run, from loading the networks to the final
// result files.
#ifndef TARVO_RUN_RUN_H
#define TARVO_RUN_RUN_H

struct run_summary;
struct tarvo_options;

// One complete search with every setting of the options record. A run of
// the align file set (o->file_set) fills *summary, when given, with the
// figures of its summary file.
void run_search(const tarvo_options *o, run_summary *summary = nullptr);
// run_search with the twelve values of the short options and the defaults
// of everything else.
void run_simulation(const char *source_file, const char *target_file,
                    const char *initial_population_file, const char *output_prefix,
                    int edge_measure, int population_size, int elite_count,
                    int generations, int output_frequency, float alpha,
                    const char *node_file, int thread_count);

#endif
