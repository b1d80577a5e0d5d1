// The run parameter file.
#include "run/run_params.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/error.h"
#include "base/output_file.h"
#include "base/owner.h"
#include "score/measure.h"

// Builds the file name, opens the output file under it, and prints the settings in a fixed order,
// leaving out the keys that do not apply to the run. Failing to get memory for the name goes to
// tv_fatal, while failing to open the file is reported and returned as 0, which leaves the
// decision to the caller.
int write_simulation_parameters(const tarvoparams *p) {
    // The last 1 is for the terminating null: a prefix of 5 characters needs 5 + 11 + 1 = 17
    // bytes.
    size_t size = strlen(p->output_file_prefix) + strlen("_params.txt") + 1;
    tv_block<char> name((char *)malloc(size));
    if (!name) {
        tv_fatal("Error allocating space for parameter file name. Not enough memory?");
    }
    snprintf(name.get(), size, "%s_params.txt", p->output_file_prefix);
    // Replaced whole, like every result file, never through a link.
    output_file *o = output_file_open(name.get(), 0);
    if (!o) {
        tv_error("Error creating parameter file: %s", name.get());
        return 0;
    }
    FILE *f = o->stream;
    const char *measure = measure_label(p->edge_optimizing_measure);
    fprintf(f, "source_graph_file = %s\n", p->source_graph_file);
    fprintf(f, "target_graph_file = %s\n", p->target_graph_file);
    fprintf(f, "output_file_prefix = %s\n", p->output_file_prefix);
    if (p->initial_population_file)
        fprintf(f, "initial_population_file = %s\n", p->initial_population_file);
    // A number that names no measure is written as it is.
    if (measure) fprintf(f, "edge_optimizing_measure = %s\n", measure);
    else fprintf(f, "edge_optimizing_measure = %d\n", p->edge_optimizing_measure);
    fprintf(f, "node_optimizing_measure = %s\n", p->node_optimizing_measure == 1 ? "M" : "Z");
    // The path may be null unless the measure is 1, so it must not reach %s otherwise.
    if (p->node_optimizing_measure == 1)
        fprintf(f, "node_matrix_comparison_file = %s\n", p->node_matrix_comparison_file);
    // %f keeps six decimals, so 0.5 is written as 0.500000.
    fprintf(f, "edge_node_weight = %f\n", p->edge_node_weight);
    fprintf(f, "population_size = %d\n", p->population_size);
    fprintf(f, "number_of_generations = %d\n", p->number_of_generations);
    fprintf(f, "fraction_elite = %f\n", p->fraction_elite);
    fprintf(f, "output_frequency = %d\n", p->output_frequency);
    fprintf(f, "number_of_threads = %d\n", p->number_of_threads);
    output_file_close(o);
    return 1;
}
