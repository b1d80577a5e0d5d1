// The run parameter file "<prefix>_params.txt": the settings of a run, one
// "key = value" line each.
#ifndef TARVO_RUN_RUN_PARAMS_H
#define TARVO_RUN_RUN_PARAMS_H

// Parameters of a run, as written to the run parameter file.
struct tarvoparams {
    const char *source_graph_file;
    const char *target_graph_file;
    const char *output_file_prefix;
    int population_size;
    int number_of_generations;
    int number_of_threads;
    const char *initial_population_file;   // null: random initial population
    float fraction_elite;
    int output_frequency;
    float edge_node_weight;
    int node_optimizing_measure;           // 1: node similarity matrix
    const char *node_matrix_comparison_file;
    int edge_optimizing_measure;           // 0 EC, 1 ICS, 2 S3
};

// Writes "<prefix>_params.txt". Returns 1 when written, 0 when the file
// could not be created (after a message on standard error).
int write_simulation_parameters(const tarvoparams *params);

#endif
