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
#include <memory>

#include "tarvo.h"

// Aligns the two networks, shows the scores and the first pairs, and writes
// the alignment file when a path is given.
static void align(graph *source, graph *target, const char *path) {
    // Every setting starts at the command line's default (S3, alpha 1, one
    // thread, ...); these are the ones without a default, and a seed, so
    // that the run can be repeated.
    tarvo_settings o;
    o.population_size = 60;
    o.generations = 40;
    o.elite_count = tarvo_elite_count(o.population_size, 0.5f);
    o.thread_count = 2;
    o.seed_given = 1;
    o.seed = 7;

    // The result borrows the networks: it is released (also when writing
    // the file fails) before the caller releases them.
    std::unique_ptr<tarvo_result, void (*)(tarvo_result *)> r(tarvo_align(source, target, &o),
                                                              tarvo_result_delete);
    printf("generations %d score %f EC %f ICS %f S3 %f node_correctness %f\n", r->generations,
           r->score, r->ec, r->ics, r->s3, r->node_correctness);
    // The map: source vertex i goes to target vertex mapping[i].
    for (int i = 0; i < 3 && i < tarvo_vertex_count(source); i++)
        printf("%s -> %s\n", tarvo_vertex_name(source, i), tarvo_vertex_name(target, r->mapping[i]));
    if (path) alignment_write(r->best, path);
}

int main(int argc, char **argv) {
    if (argc < 3 || argc > 4) {
        fprintf(stderr, "usage: %s SOURCE TARGET [ALIGNMENT_FILE]\n", argv[0]);
        return 2;
    }
    // A bad file or setting throws a tv_failure holding the message the
    // program would show; what the failing call had made is released.
    graph *source = nullptr, *target = nullptr;
    try {
        // The loaders print one line per network; the networks are ours.
        source = graph_read(argv[1]);
        target = graph_read(argv[2]);
        align(source, target, argc == 4 ? argv[3] : nullptr);
    } catch (const tv_failure &f) {
        tv_failure_print(f);
        graph_delete(source);
        graph_delete(target);
        return f.status();
    }
    graph_delete(source);
    graph_delete(target);
    return 0;
}

