// tarvo: a global alignment of two undirected networks, found by a genetic
// search over permutations with a cycle crossover. This is the one header a
// program includes to use the library libtarvo.a (CMake target tarvo_lib);
// examples/align_example.cpp shows it at work.
//
// Networks. A `graph` holds its vertices by name (`vertices_by_name`, in
// descending byte order) and by number (`vertices_by_number`, 0-based in
// the order of the file), and its edges once each (`edges`, `edge_count`).
// Load one with graph_read, or make one from arrays with graph_create; the
// caller owns it and releases it with graph_delete, after every alignment
// that borrows it.
//
// Aligning. tarvo_align maps every vertex of the source network to a
// distinct vertex of the target, which has at least as many, searching for
// the map that scores best by the options' measure. Fill a tarvo_options
// (every field starts at the command line's default) with at least
// population_size, elite_count and generations, then call it.
//
// Failures. The library never ends the process: a bad input, a file that
// cannot be written or a lack of memory throws a tv_failure (base/error.h,
// included below) with the message the program shows, the stream it shows
// it on (standard error, or standard output for the few "Couldn't open
// file" lines of the result writers) and the exit status the program ends
// with (1). Catch it around the calls, as src/cli/main.cpp does; what the
// failing call had made is released by then, and what the caller owns
// (networks, results) is left as it was. A failure in a worker thread is
// thrown again in the calling thread once every worker has ended.
// tv_failure_print shows a failure as the program does. The library writes
// to standard output what the program writes there at the same step (the
// loading lines of graph_read, the lines of an -i population read), and
// warnings to standard error. Nothing here is thread-safe: one
// search at a time per process, each using o->thread_count threads of its
// own while it runs.
#ifndef TARVO_H
#define TARVO_H

#include "align/alignment.h"   // alignment: the map, its counts and scores
#include "base/error.h"         // tv_failure: how every call fails
#include "net/graph.h"         // graph, vertex, edge: a network
#include "run/run.h"           // run_search, run_simulation: the program's whole run
#include "search/options.h"    // tarvo_options: every setting of a search or run

/* ---- Networks ---------------------------------------------------------- */

// Loads a network file, the reader chosen by the exact end of the path:
// ".gw" LEDA, ".sif" SIF, anything else an edge list. Repeated edges are
// merged into one. Prints "Graph <path> read. <n> vertices, <m> edges." on
// standard output (and how many edges were merged, if any). Cost: one pass
// over the file, O(m) for the edges and O(n log n) for the names. The
// caller owns the result.
graph *graph_read(const char *path);

// A network made in memory: vertex i (0 .. vertex_count - 1) named names[i]
// (copied), edge k between the vertices endpoints[2k] and endpoints[2k + 1].
// Repeated edges are merged and the names sorted, so the result is what
// loading a file of the same vertices and edges gives. A negative count, a
// missing name, a name given twice or an endpoint that is no vertex fails
// with a message (a tv_failure). O(n log n + m) time. The caller owns the
// result.
graph *graph_create(int vertex_count, const char *const *names, int edge_count,
                    const int *endpoints);

// Releases the network: its vertices with their names and its edges.
void graph_delete(graph *g);

/* ---- Aligning ---------------------------------------------------------- */

// The outcome of tarvo_align.
struct tarvo_result {
    // The best alignment found, owned by the result: best->map->values[i]
    // is the target vertex of source vertex i (i < n_G); the entries from
    // n_G on are the target vertices left unmapped. Its counts and scores
    // (score, edge_score, node_score, conserved_edges, induced_edges,
    // union_edges) are those of the final statistics. It borrows the two
    // networks (domain, range), which must outlive its use.
    alignment *best;
    float ec;                 // conserved edges / source edges
    float ics;                // conserved edges / induced target edges
    float s3;                 // conserved edges / union of both
    float node_correctness;   // share of source vertices mapped to a vertex of the same name
    int generations;          // generations done (fewer than asked after a time limit)
};

// Aligns source to target with the settings of o: the scoring
// configuration (o->edge_measure; o->alpha with the node comparison file
// o->node_file or the sparse similarity file o->similarity_file, read with
// o->similarity_column and o->similarity_scale), the initial population (random, or the alignment files
// listed in o->initial_population_file), then o->generations generations
// of roulette selection, cycle crossover and elitism on o->thread_count
// threads, ended early by o->time_limit (seconds from the call, if > 0) or
// by a stop signal once the program's handlers are installed (base/stop.h).
// With o->seed_given every draw comes from the streams of o->seed, so a
// seeded search gives the program's result for the same options and seed;
// else from generators seeded from the clock, owned by the call and its
// worker threads. The settings of files and
// progress (output_prefix, output_frequency, checkpoints, resume, progress,
// force) belong to the program's run and are not read.
// Failures are thrown as described above, among them settings a search
// cannot run with (a population size below 1, an elite count outside 0 ..
// population size, a negative generation count, no thread, an unknown
// measure, alpha outside [0, 1]).
// Cost: N + G * (N - E) evaluations of O(n_H + m_G + m_H) each and
// G * (N - E) crossovers of O(n_H) (N = population_size, E = elite_count,
// G = generations), spread over the threads; memory of about 2N maps of
// n_H ints and T scratch spaces of O(n_H + m_G + m_H). The networks are
// borrowed and not changed; the caller owns the result.
tarvo_result *tarvo_align(graph *source, graph *target, const tarvo_options *o);

// Releases the result and its alignment (not the networks).
void tarvo_result_delete(tarvo_result *r);

// The elite count the command line derives from -p and -e: the population
// size times the fraction in single precision, truncated, at most the size
// (0 for a fraction that is not positive). O(1).
int tarvo_elite_count(int population_size, float elite_fraction);

/* ---- Results ----------------------------------------------------------- */

// Writes the alignment file: one "source target" line per source vertex
// (tab-separated when a name holds whitespace), replacing path as a whole;
// a null path writes to standard output. A file that cannot be written
// fails ("alignment_write: Couldn't open file: <path>" on standard output,
// or "Error writing file: <path>"). O(n_G).
void alignment_write(const alignment *a, const char *path);

/* ---- The program's run ------------------------------------------------- */

// run/run.h, included above: run_search(o) does everything the program
// does after reading its command line (loading, the search, snapshots,
// checkpoints, progress, the run record and the final files named after
// o->output_prefix); the caller is expected to have installed the
// program's signal handlers and lock, as src/cli/main.cpp does.
// run_simulation(...) is run_search with the twelve values of the short
// options and the defaults of everything else. Both throw a tv_failure on
// an error, after releasing what the run held and ending its run record
// with the error; the program then shows it and exits.

#endif
