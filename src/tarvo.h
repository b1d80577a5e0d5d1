// tarvo: a global alignment of two undirected networks, found by a genetic
// search over permutations with a cycle crossover. This is the one header a
// program includes to use the library libtarvo.a (CMake target tarvo_lib);
// it needs nothing but the C++ standard library, and is the only header
// `cmake --install` puts in place. examples/align_example.cpp shows it at
// work, python/tarvo_core.cpp is the Python module built on it.
//
// Networks. A `graph` is opaque here: load one with graph_read, or make
// one from arrays with graph_create; tarvo_vertex_count, tarvo_vertex_name
// and tarvo_edge_ends read it. The caller owns it and releases it with
// graph_delete, after every result that borrows it.
//
// Aligning. tarvo_align maps every vertex of the source network to a
// distinct vertex of the target, which has at least as many, searching for
// the map that scores best by the settings' measure. Fill a tarvo_settings
// (every field starts at the option-only command line's default, or take
// those of `tarvo align` from tarvo_align_settings), then call it.
//
// Scoring. tarvo_score counts the figures of `tarvo score` for any map.
//
// Failures. The library never ends the process: a bad input, a file that
// cannot be read or written or a lack of memory throws a tv_failure with
// the message the program shows, its kind (input, file, memory), the stream
// the program shows it on and the exit status it ends with (1). What the
// failing call had made is released by then, and what the caller owns
// (networks, results) is left as it was. A failure in a worker thread is
// thrown again in the calling thread once every worker has ended.
//
// Reports. The library prints nothing of its own: its messages (the
// loading lines, notes), its warnings and the progress of a search go to
// the handlers of tv_handlers_set, and a search stops when the caller's
// flag says so. Until a caller sets handlers, the printing ones are in
// place (messages on standard output, warnings on standard error), which
// the command line uses. Nothing here is thread-safe: one search at a time
// per process, each using thread_count threads of its own while it runs.
#ifndef TARVO_H
#define TARVO_H

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>

/* ---- Failures ---------------------------------------------------------- */

// The stream a failure's message is shown on by the program.
enum tv_stream { TV_STDERR = 0, TV_STDOUT = 1 };

// What failed: the input (a bad file content, a setting, a source larger
// than the target), a file (one that cannot be opened, read or written),
// or memory.
enum tv_failure_kind { TV_FAILURE_INPUT = 0, TV_FAILURE_FILE = 1, TV_FAILURE_MEMORY = 2 };

// The kind of a failure with this message: memory for the allocation
// failures ("Error allocating ... Not enough memory?"), file for those that
// name a file that could not be opened, created, read or written, input
// for the rest. O(length of the message).
tv_failure_kind tv_failure_kind_of(const std::string &message);

// A failure: the message (without a trailing newline), its stream, the
// status a program that ends on it exits with (1 on every error path), and
// its kind.
class tv_failure : public std::exception {
public:
    tv_failure(std::string message, tv_stream stream, int status)
        : message_(std::move(message)), stream_(stream), status_(status),
          kind_(tv_failure_kind_of(message_)) {}
    const char *what() const noexcept override { return message_.c_str(); }
    const std::string &message() const { return message_; }
    tv_stream stream() const { return stream_; }
    int status() const { return status_; }
    tv_failure_kind kind() const { return kind_; }

private:
    std::string message_;
    tv_stream stream_;
    int status_;
    tv_failure_kind kind_;
};

// Shows the failure's message and a newline on its stream, as the program
// reports it before it exits. Ends nothing. A failure with an empty
// message has been shown where it arose and shows nothing more.
void tv_failure_print(const tv_failure &f);

/* ---- Reports: messages, warnings, progress, stop ------------------------ */

// A message is what the program prints on standard output on the way (the
// loading lines, notes); a warning what it prints on standard error.
enum tv_report_kind { TV_REPORT_MESSAGE = 0, TV_REPORT_WARNING = 1 };

// The state of a search after its initial population (generation 0) and
// after each generation.
struct tv_progress {
    int generation;      // generations done
    int generations;     // generations asked for
    double score;        // the best member's fitness (the measure, blended with the node score)
    double s3;           // the best member's S3
    double seconds;      // since the search began
};

// The caller's handlers. Each may be null (that report is dropped); user is
// handed to both callbacks. `report` gets one text without its final
// newline (a text may hold several lines); it may be called from worker
// threads. `progress` is called on the thread that
// called tarvo_align. A search looks at `stop` (when not null) before each
// member or offspring it makes and every few thousand moves of a local
// search, and ends within about a second once it holds a value other than
// 0; the result then holds the best of the generations completed. The flag
// is the caller's: a signal handler, a timer or another thread sets it.
struct tv_handlers {
    void (*report)(void *user, tv_report_kind kind, const char *text);
    void (*progress)(void *user, const tv_progress *p);
    const std::atomic<int> *stop;
    void *user;
};

// The handlers that print as the program does: messages on standard
// output, warnings on standard error, no progress, no stop flag. (The
// signal handlers of the command line ask a search to stop as well, on a
// flag of their own; only the command line installs them.)
tv_handlers tv_printing_handlers(void);

// Puts a copy of *h in place for every later call (null: the printing
// handlers). Not to be called while a search runs. O(1).
void tv_handlers_set(const tv_handlers *h);

/* ---- Networks ---------------------------------------------------------- */

struct graph;

// Loads a network file, the reader chosen by the exact end of the path:
// ".gw" LEDA, ".sif" SIF, anything else an edge list (".csv" split at
// commas; ".gz" read through zlib). Repeated edges are merged into one.
// Reports "Graph <path> read. <n> vertices, <m> edges." as a message (and
// how many edges were merged, if any). Cost: one pass over the file, O(m)
// for the edges and O(n log n) for the names. The caller owns the result.
graph *graph_read(const char *path);

// A network made in memory: vertex i (0 .. vertex_count - 1) named names[i]
// (copied), edge k between the vertices endpoints[2k] and endpoints[2k + 1].
// Repeated edges are merged and the names sorted, so the result is what
// loading a file of the same vertices and edges gives. A negative count, a
// missing name, a name given twice or an endpoint that is no vertex fails
// with a message. O(n log n + m) time. The caller owns the result.
graph *graph_create(int vertex_count, const char *const *names, int edge_count,
                    const int *endpoints);

// Releases the network: its vertices with their names and its edges.
void graph_delete(graph *g);

// The vertex and edge counts of a network, the name of vertex i (0-based,
// in the order of the file or of graph_create) and the two ends of edge k
// (each edge once, a loop with equal ends). O(1).
int tarvo_vertex_count(const graph *g);
int tarvo_edge_count(const graph *g);
const char *tarvo_vertex_name(const graph *g, int i);
void tarvo_edge_ends(const graph *g, int k, int *u, int *v);

/* ---- Aligning ---------------------------------------------------------- */

// The settings of one search, each starting at the option-only command
// line's default (and named as its option's field).
struct tarvo_settings {
    int edge_measure = 2;                 // -m: 0 EC, 1 ICS, 2 S3
    float alpha = 1.0f;                   // -a: weight of the edge score against the node score
    const char *node_file = nullptr;      // -d: node comparison file
    const char *similarity_file = nullptr;   // --similarity: sparse name/name/value file
    int similarity_column = 3;            // --similarity-column
    int similarity_scale = 0;             // --similarity-scale: 0 none, 1 max, 2 source
    int population_size = 0;              // -p (at least 1)
    int elite_count = 0;                  // from -e and -p (tarvo_elite_count)
    int generations = 0;                  // -n
    int thread_count = 1;                 // -t
    const char *initial_population_file = nullptr;   // -i
    int local_search = 0;                 // --local-search: the memetic mode
    int64_t local_search_moves = -1;      // --local-search-moves; -1: from the networks' size
    int init = 0;                         // --init: 0 random, 1 greedy
    double time_limit = -1.0;             // --time-limit in seconds; <= 0: none
    int seed_given = 0;                   // --seed
    uint64_t seed = 0;
    int skip_header = 0;                  // --header, for the similarity file
};

// The settings `tarvo align` runs with: the memetic mode from the
// constructed start, S3, `threads` threads (0: the processors this process
// may use, its affinity mask bounded by its CPU quota), a population of
// tarvo_align_population(threads) with elite fraction 0.5, and
// `generations` generations without a clock, or (generations < 0) a clock
// of TARVO_ALIGN_SECONDS. O(1), or the reading of the CPU quota.
tarvo_settings tarvo_align_settings(int threads, int generations);

// The clock of `tarvo align` without --generations, and the generations it
// asks for then (more than any run reaches, so that the clock ends it).
constexpr double TARVO_ALIGN_SECONDS = 60.0;
constexpr int TARVO_ALIGN_OPEN_GENERATIONS = 1000000000;

// The population of `tarvo align` on `threads` threads: twice the threads,
// at least 16 (the size the memetic mode's measurements were made with).
int tarvo_align_population(int threads);

// What `tarvo align` scores a similarity file with when neither a weight
// nor a scale is given: each value divided by the best of its source
// vertex (scale 2), weighed evenly against the edge score, which then count
// the share of conserved edges and the share of source vertices at their
// best listed partner alike. Chosen by measurement on generated pairs with
// similarity files of small, heavy-tailed values (docs/similarity.md).
constexpr int TARVO_ALIGN_SIMILARITY_SCALE = 2;
constexpr float TARVO_ALIGN_SIMILARITY_ALPHA = 0.5f;

// The elite count the command line derives from -p and -e: the population
// size times the fraction in single precision, truncated, at most the size
// (0 for a fraction that is not positive). O(1).
int tarvo_elite_count(int population_size, float elite_fraction);

struct alignment;

// The outcome of tarvo_align.
struct tarvo_result {
    // The best alignment found, owned by the result (the record of
    // align/alignment.h inside the library); it borrows the two networks,
    // which must outlive its use.
    alignment *best;
    // mapping[i] is the target vertex of source vertex i (i < the source's
    // vertex count); owned by best.
    const int *mapping;
    float score;              // the fitness: edge score blended with the node score
    float ec;                 // conserved edges / source edges
    float ics;                // conserved edges / induced target edges
    float s3;                 // conserved edges / union of both
    float node_correctness;   // share of source vertices mapped to a vertex of the same name
    int generations;          // generations done (fewer than asked after a time limit or stop)
    int stopped;              // the caller's stop flag ended the search
};

// Aligns source to target with the settings s: the scoring configuration
// (s->edge_measure; s->alpha with the node comparison file s->node_file or
// the similarity file s->similarity_file), the initial population (random,
// constructed, or the alignment files of s->initial_population_file), then
// s->generations generations of roulette selection, cycle crossover and
// elitism on s->thread_count threads (with the local search in the memetic
// mode), ended early by s->time_limit (seconds from the call, if > 0) or by
// the stop flag of the handlers. The progress handler is called after the
// initial population and after each generation. With s->seed_given every
// draw comes from the streams of s->seed, so a seeded search gives the
// program's result for the same settings and seed; else from generators
// seeded from the clock. Settings a search cannot run with (a population
// size below 1, an elite count outside 0 .. population size, a negative
// generation count, no thread, an unknown measure, alpha outside [0, 1])
// fail like a bad input.
// Cost: N + G * (N - E) evaluations of O(n_H + m_G + m_H) each and
// G * (N - E) crossovers of O(n_H) (N = population_size, E = elite_count,
// G = generations), spread over the threads; memory of about 2N maps of
// n_H ints and T scratch spaces of O(n_H + m_G + m_H). The networks are
// borrowed and not changed; the caller owns the result.
tarvo_result *tarvo_align(graph *source, graph *target, const tarvo_settings *s);

// Releases the result and its alignment (not the networks).
void tarvo_result_delete(tarvo_result *r);

/* ---- Scoring ----------------------------------------------------------- */

// The figures of `tarvo score`; a figure that is not defined is NaN.
struct tarvo_figures {
    int mapped;             // source vertices with an image
    int source_vertices;
    int source_edges;
    int conserved_edges;    // source edges whose images are joined
    int induced_edges;      // target edges between two images
    double ec, ics, s3;
    int lccs_vertices;      // the largest connected component of the conserved subgraph
    int lccs_edges;
    double node_score;      // mean similarity of the mapped pairs (values as read); NaN without a file
    double node_correctness;   // share of the true pairs held; NaN without a true pair
};

// Scores the map image[0 .. n_G - 1] (target vertex numbers, -1 for a
// source vertex left out; no target vertex twice) as `tarvo score` does:
// the truth is truth[0 .. n_G - 1] (the true partner or -1) or, when truth
// is null, the vertices whose names both networks hold; the node score
// comes from the name/name/value file similarity_file (value in
// similarity_column, 1-based), when given. A map that is not injective or
// names no vertex fails like a bad input.
// O(m_G log m_H + m_H + n_G log n_H), and the reading of the file.
tarvo_figures tarvo_score(const graph *source, const graph *target, const int *image,
                          const int *truth, const char *similarity_file, int similarity_column);

// Reads a two-column alignment file as `tarvo score` does (two names a
// line, blank-separated or tab-separated; blank and '#' lines skipped; a
// first line of two names that are not a source and a target vertex is a
// header): image[i] becomes the target vertex of source vertex i, or -1.
// `kind` names the file in the messages ("alignment file", "truth file").
// A line that does not hold two names, an unknown vertex or one named on
// two lines fails with the file and the line. Returns the pairs read.
// O(bytes + pairs log(n_G + n_H)).
int tarvo_read_pairs(const char *path, const char *kind, const graph *source,
                     const graph *target, int *image);

/* ---- Results ----------------------------------------------------------- */

// Writes the alignment file: one "source target" line per source vertex
// (tab-separated when a name holds whitespace), replacing path as a whole;
// a null path writes to standard output. A file that cannot be written
// fails ("alignment_write: Couldn't open file: <path>", or "Error writing
// file: <path>"). O(n_G).
void alignment_write(const alignment *a, const char *path);

#endif
