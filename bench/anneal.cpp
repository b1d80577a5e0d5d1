// tarvo_anneal: one simulated annealing chain on one map, for a time
// budget, as the yardstick that the memetic mode is measured against at
// equal time (a single chain of the same moves and scores, no population).
//
//     tarvo_anneal [options] SOURCE TARGET SECONDS
//
// The map starts at random, or with --from FILE from the "source target"
// name lines of FILE (source vertices it leaves out, and the target vertices
// that are no image, at random). A move picks a source vertex and a target
// vertex: with probability --uniform any target vertex, else a neighbour of
// the image of one of the source vertex's neighbours (the memetic mode's
// proposal); the source vertex trades images with the one at that target
// vertex, or moves there when it is no image. A move that does not lower
// the score is taken; one that lowers it by d with probability exp(-d / T).
// T falls exponentially with the wall time spent, from --start to --end
// units of the score that one more conserved pair brings. Without --start
// and --end both are measured first, from the random map, by the local
// search's temperature probe (local_search_measure_temperatures, with the
// local search's proposals, a tenth of them uniform, whatever --uniform
// says): a quick chain that cools in steps and counts the share of
// worsening moves it takes; the start is where that share falls to --start-share (default
// START_SHARE below), the end where it falls to --end-share. The probe's
// time counts in the budget. The best map met (checked every 4,096 moves)
// is the result.
//
// Prints one line: S3, EC, ICS, node correctness (share of source vertices
// whose image has their name), with --core PREFIX the share of the source
// vertices named PREFIX... mapped to their own name, the moves tried, the
// seconds spent and the two temperatures used. --out FILE writes the map
// as "source target" name lines.
#include <getopt.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/rng.h"
#include "net/graph.h"
#include "net/graph_read.h"
#include "score/carrier.h"
#include "score/measure.h"
#include "score/move_score.h"
#include "search/local_search.h"

namespace {

// Shares of the worsening moves taken at the measured start and end.
const double START_SHARE = 0.6;
const double END_SHARE = 0.001;

struct anneal_options {
    const char *source = nullptr;
    const char *target = nullptr;
    double seconds = 0.0;
    uint64_t seed = 1;
    double uniform = 0.1;
    double start = 0.0;   // 0: measured
    double end = 0.0;
    double start_share = 0.0;
    double end_share = 0.0;
    const char *core = nullptr;
    const char *out = nullptr;
    const char *from = nullptr;
};

[[noreturn]] void usage(const char *why) {
    fprintf(stderr,
            "%s\nusage: tarvo_anneal [--seed N] [--uniform SHARE] [--start T] [--end T]"
            " [--start-share P] [--end-share P] [--core PREFIX] [--out FILE] [--from FILE]"
            " SOURCE TARGET SECONDS\n",
            why);
    exit(1);
}

double number_or_die(const char *text, const char *what) {
    char *end = nullptr;
    double value = strtod(text, &end);
    if (!*text || *end || !std::isfinite(value) || value < 0.0) usage(what);
    return value;
}

anneal_options parse(int argc, char **argv) {
    static const option longs[] = {{"seed", required_argument, nullptr, 's'},
                                   {"uniform", required_argument, nullptr, 'u'},
                                   {"start", required_argument, nullptr, 'a'},
                                   {"end", required_argument, nullptr, 'b'},
                                   {"start-share", required_argument, nullptr, 'A'},
                                   {"end-share", required_argument, nullptr, 'B'},
                                   {"core", required_argument, nullptr, 'c'},
                                   {"out", required_argument, nullptr, 'o'},
                                   {"from", required_argument, nullptr, 'f'},
                                   {nullptr, 0, nullptr, 0}};
    anneal_options o;
    for (int k; (k = getopt_long(argc, argv, "", longs, nullptr)) != -1;) {
        if (k == 's') o.seed = (uint64_t)number_or_die(optarg, "--seed needs a number");
        else if (k == 'u') o.uniform = number_or_die(optarg, "--uniform needs a share");
        else if (k == 'a') o.start = number_or_die(optarg, "--start needs a temperature");
        else if (k == 'b') o.end = number_or_die(optarg, "--end needs a temperature");
        else if (k == 'A') o.start_share = number_or_die(optarg, "--start-share needs a share");
        else if (k == 'B') o.end_share = number_or_die(optarg, "--end-share needs a share");
        else if (k == 'c') o.core = optarg;
        else if (k == 'o') o.out = optarg;
        else if (k == 'f') o.from = optarg;
        else usage("unknown option");
    }
    if (argc - optind != 3) usage("three arguments needed");
    o.source = argv[optind];
    o.target = argv[optind + 1];
    o.seconds = number_or_die(argv[optind + 2], "SECONDS needs a number");
    if ((o.start > 0.0) != (o.end > 0.0)) usage("--start and --end go together");
    if (o.start_share == 0.0) o.start_share = START_SHARE;
    if (o.end_share == 0.0) o.end_share = END_SHARE;
    if (o.uniform > 1.0 || o.start_share > 1.0 || !(o.end_share < o.start_share))
        usage("bad schedule");
    return o;
}

// Score gained by one more conserved pair in the present state.
double score_unit(const move_state *s) {
    move_delta none = {0, 0, 0.0}, one = {1, 0, 0.0};
    double unit = move_state_score(s, &one) - move_state_score(s, &none);
    return unit > 0.0 ? unit : 1.0 / (s->g->source_pairs > 0 ? s->g->source_pairs : 1);
}

// A random entry of row x, or -1 for an empty row.
int random_neighbor(const int *starts, const int *neighbors, int x, tv_rng *r) {
    int degree = starts[x + 1] - starts[x];
    if (degree == 0) return -1;
    return neighbors[starts[x] + (int)tv_rng_below(r, (uint32_t)degree)];
}

int propose_target(const move_state *s, int u, double uniform, tv_rng *r) {
    const move_graphs *g = s->g;
    if (tv_rng_unit(r) >= uniform) {
        int w = random_neighbor(g->source_starts, g->source_neighbors, u, r);
        if (w >= 0) {
            int y = random_neighbor(g->target_starts, g->target_neighbors, s->map[w], r);
            if (y >= 0) return y;
        }
    }
    return (int)tv_rng_below(r, (uint32_t)g->target_count);
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct chain_result {
    std::vector<int> best;   // n_H entries, as the state's map
    long long moves;
    double seconds;
};

// Anneals s (loaded with a random map) for o.seconds of wall time, counted
// from t0. O(degrees) per move, O(n_H) per new best at a check.
chain_result anneal(move_state *s, const anneal_options &o, tv_rng *r,
                    std::chrono::steady_clock::time_point t0) {
    const int n_g = s->g->source_count;
    move_delta none = {0, 0, 0.0};
    double current = move_state_score(s, &none), best_score = current;
    chain_result out{std::vector<int>(s->map, s->map + s->g->target_count), 0, 0.0};
    double ratio = o.end / o.start, T = o.start * score_unit(s), spent = seconds_since(t0);
    while (n_g > 0 && s->g->target_count > 1 && spent < o.seconds) {
        for (int k = 0; k < 4096; k++) {
            int i = (int)tv_rng_below(r, (uint32_t)n_g);
            int j = s->inverse[propose_target(s, i, o.uniform, r)];
            if (j == i) continue;
            move_delta d = move_state_delta(s, i, j);
            double change = move_state_score(s, &d) - current;
            if (change < 0.0 && !(tv_rng_unit(r) < std::exp(change / T))) continue;
            move_state_apply(s, i, j, &d);
            current = move_state_score(s, &none);
        }
        out.moves += 4096;
        if (current > best_score) {
            best_score = current;
            out.best.assign(s->map, s->map + s->g->target_count);
        }
        spent = seconds_since(t0);
        T = o.start * score_unit(s) * std::pow(ratio, std::min(1.0, spent / o.seconds));
    }
    if (current > best_score) out.best.assign(s->map, s->map + s->g->target_count);
    out.seconds = seconds_since(t0);
    return out;
}

const char *name_of(const graph *g, int v) { return g->vertices_by_number[v]->name; }

// Share of the source vertices (named prefix... when prefix is set) whose
// image has their name; -1 when there are none.
double share_right(const graph *G, const graph *H, const int *map, const char *prefix) {
    int total = 0, right = 0;
    size_t length = prefix ? strlen(prefix) : 0;
    for (int u = 0; u < G->vertex_count; u++) {
        if (prefix && strncmp(name_of(G, u), prefix, length) != 0) continue;
        total++;
        right += strcmp(name_of(G, u), name_of(H, map[u])) == 0;
    }
    return total ? (double)right / total : -1.0;
}

// The start map: the pairs of the --from file, the rest shuffled into the
// free places; without the file a random permutation. O(n_H + lines log n).
std::vector<int> start_map(const graph *G, const graph *H, const char *from, tv_rng *r) {
    int n_g = G->vertex_count, n_h = H->vertex_count;
    std::vector<int> map((size_t)n_h, -1), used((size_t)n_h, 0);
    if (from) {
        FILE *f = fopen(from, "r");
        if (!f) usage("cannot open the --from file");
        char a[1024], b[1024];
        while (fscanf(f, "%1023s %1023s", a, b) == 2) {
            int u = graph_find_vertex_number(G, a), y = graph_find_vertex_number(H, b);
            if (u < 0 || y < 0 || map[(size_t)u] >= 0 || used[(size_t)y])
                usage("the --from file names an unknown or repeated vertex");
            map[(size_t)u] = y;
            used[(size_t)y] = 1;
        }
        bool bad = ferror(f) || !feof(f);
        fclose(f);
        if (bad) usage("cannot read the --from file");
    }
    std::vector<int> free_targets;
    for (int y = 0; y < n_h; y++)
        if (!used[(size_t)y]) free_targets.push_back(y);
    for (int k = (int)free_targets.size() - 1; k > 0; k--)
        std::swap(free_targets[(size_t)k], free_targets[tv_rng_below(r, (uint32_t)k + 1)]);
    size_t next = 0;
    for (int u = 0; u < n_h; u++)
        if (u >= n_g || map[(size_t)u] < 0) map[(size_t)u] = free_targets[next++];
    return map;
}

void write_map(const char *path, const graph *G, const graph *H, const int *map) {
    FILE *f = fopen(path, "w");
    if (!f) usage("cannot open the --out file");
    for (int u = 0; u < G->vertex_count; u++) fprintf(f, "%s %s\n", name_of(G, u), name_of(H, map[u]));
    if (ferror(f) || fclose(f) != 0) usage("cannot write the --out file");
}

}  // namespace

namespace {

int run(int argc, char **argv) {
    anneal_options o = parse(argc, argv);
    graph *G = graph_read(o.source);
    graph *H = graph_read(o.target);
    if (G->vertex_count > H->vertex_count) usage("the source has more vertices than the target");
    carrier *c = carrier_create(G, H, MEASURE_S3, 1.0f, nullptr);
    move_graphs *g = move_graphs_create(G, H);
    move_state *s = move_state_malloc(g);
    tv_rng r;
    tv_rng_seed(&r, o.seed);
    std::vector<int> map = start_map(G, H, o.from, &r);
    auto t0 = std::chrono::steady_clock::now();
    if (!(o.start > 0.0)) {
        local_search *ls = local_search_create(g, c, -1, 1);
        temperature_range t = local_search_measure_temperatures(ls, 0, map.data(), &r,
                                                                o.start_share, o.end_share);
        local_search_delete(ls);
        o.start = t.start;
        o.end = t.end;
    }
    move_state_load(s, c, map.data());
    chain_result res = anneal(s, o, &r, t0);
    move_state_load(s, c, res.best.data());
    double pairs = g->source_pairs, kept = s->conserved, induced = s->induced;
    printf("S3 %.6f EC %.6f ICS %.6f node_correctness %.6f", kept / (pairs + induced - kept),
           kept / pairs, induced > 0 ? kept / induced : 0.0, share_right(G, H, s->map, nullptr));
    if (o.core) printf(" core_found %.6f", share_right(G, H, s->map, o.core));
    printf(" moves %lld seconds %.1f start %.4g end %.4g\n", res.moves, res.seconds, o.start,
           o.end);
    if (o.out) write_map(o.out, G, H, s->map);
    move_state_delete(s);
    move_graphs_delete(g);
    carrier_delete(c);
    graph_delete(G);
    graph_delete(H);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    try {
        return run(argc, argv);
    } catch (const tv_failure &f) {
        tv_failure_print(f);
        return f.status();
    }
}
