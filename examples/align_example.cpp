// Using the library: load two networks, align them in memory, look at the
// result and write it as an alignment file.
//
//   align_example SOURCE TARGET [ALIGNMENT_FILE]
//   ./build/align_example examples/network1.gw examples/network2.gw out.txt
//
// Built with the project (CMake target align_example). Elsewhere, after
// `cmake --install build --prefix P`:
//   c++ -std=c++17 -I P/include/tarvo align_example.cpp P/lib/libtarvo.a -pthread
#include <cstdio>

#include "tarvo.h"

int main(int argc, char **argv) {
    if (argc < 3 || argc > 4) {
        fprintf(stderr, "usage: %s SOURCE TARGET [ALIGNMENT_FILE]\n", argv[0]);
        return 2;
    }
    // The loaders print one line per network; the networks are ours to free.
    graph *source = graph_read(argv[1]);
    graph *target = graph_read(argv[2]);

    // Every setting starts at the command line's default (S3, alpha 1, one
    // thread, ...); these are the ones without a default, and a seed, so
    // that the run can be repeated.
    tarvo_options o;
    o.population_size = 60;
    o.generations = 40;
    o.elite_count = tarvo_elite_count(o.population_size, o.elite_fraction);
    o.thread_count = 2;
    o.seed_given = 1;
    o.seed = 7;

    tarvo_result *r = tarvo_align(source, target, &o);
    const alignment *best = r->best;
    printf("generations %d score %f EC %f ICS %f S3 %f node_correctness %f\n", r->generations,
           best->score, r->ec, r->ics, r->s3, r->node_correctness);
    // The map: source vertex i goes to target vertex map->values[i].
    for (int i = 0; i < 3 && i < source->vertex_count; i++)
        printf("%s -> %s\n", source->vertices_by_number[i]->name,
               target->vertices_by_number[best->map->values[i]]->name);
    if (argc == 4) alignment_write(best, argv[3]);

    // The result borrows the networks: release it first.
    tarvo_result_delete(r);
    graph_delete(source);
    graph_delete(target);
    return 0;
}
