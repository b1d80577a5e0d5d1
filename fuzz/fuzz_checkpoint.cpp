// Fuzz target: the checkpoint reader (checkpoint_open and
// checkpoint_read_members) against the first fixed network pair, for a run
// of three members whose identity is the two lines "option -p 3" and
// "option --seed 1". With bit 0 of the first byte set, the target appends
// the "end" line with the right checksum of the rest of the input, so that
// the fuzzer reaches the parser behind the integrity check; without it the
// input is the whole file. A checkpoint that is read must hold three
// evaluated members with permutation maps, and written again and read back
// it must give the same members.
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "align/alignment.h"
#include "base/checksum.h"
#include "base/error.h"
#include "fixed_networks.h"
#include "harness.h"
#include "net/graph.h"
#include "run/checkpoint.h"
#include "search/genetic.h"

namespace {

char option_p[] = "option -p 3";
char option_seed[] = "option --seed 1";
char *identity_lines[] = {option_p, option_seed};
checkpoint_identity identity = {2, identity_lines};
const int GENERATIONS = 10;

struct input {
    const char *path;
    const network_pair *networks;
};

population_owned read_checkpoint(const char *path, const network_pair *networks,
                                 int *generation, int64_t *stats) {
    checkpoint_reader_owned r(checkpoint_open(path, &identity, GENERATIONS));
    *generation = r->generation;
    *stats = r->stats_length;
    population_owned p(population_malloc(3, 1, networks->source, networks->target, 1));
    checkpoint_read_members(r.get(), p.get());
    return p;
}

void read_and_check(void *arg) {
    const input *in = (const input *)arg;
    int generation;
    int64_t stats;
    population_owned p = read_checkpoint(in->path, in->networks, &generation, &stats);
    fuzz_expect(generation >= 0 && generation <= GENERATIONS, "generation out of range");
    fuzz_expect(stats >= -1, "statistics length below -1");
    int n_h = in->networks->target->vertex_count;
    for (int i = 0; i < p->size; i++) {
        fuzz_expect(p->members[i]->evaluated == 1, "member not evaluated");
        fuzz_check_permutation(p->members[i]->map->values, n_h);
    }
    std::string again = std::string(fuzz_scratch_dir()) + "/again.ck";
    checkpoint_write(again.c_str(), &identity, p.get(), generation, stats);
    int generation2;
    int64_t stats2;
    population_owned q = read_checkpoint(again.c_str(), in->networks, &generation2, &stats2);
    fuzz_expect(generation2 == generation && stats2 == stats, "generation or length not kept");
    for (int i = 0; i < p->size; i++) {
        const alignment *a = p->members[i], *b = q->members[i];
        fuzz_expect(memcmp(a->map->values, b->map->values, sizeof(int) * (size_t)n_h) == 0,
                    "map not kept");
        fuzz_expect(memcmp(&a->score, &b->score, sizeof a->score) == 0 &&
                        memcmp(&a->edge_score, &b->edge_score, sizeof a->score) == 0 &&
                        memcmp(&a->node_score, &b->node_score, sizeof a->score) == 0 &&
                        a->conserved_edges == b->conserved_edges &&
                        a->induced_edges == b->induced_edges && a->union_edges == b->union_edges,
                    "scores not kept");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const network_pair *networks = fixed_network_pair(0);
    char trailer[32] = "";
    if (data[0] & 1)
        snprintf(trailer, sizeof trailer, "end %016" PRIx64 "\n",
                 fnv1a64(FNV1A64_START, data + 1, size - 1));
    input in{fuzz_write_file2("checkpoint", data + 1, size - 1, (const uint8_t *)trailer,
                              strlen(trailer)),
             networks};
    fuzz_run_reader(read_and_check, &in);
    return 0;
}
