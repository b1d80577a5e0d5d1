// Fuzz target: the alignment file reader (alignment_read) against the fixed
// network pairs. The first byte of the input chooses the pair, the rest is
// the file. An accepted file must give a permutation that maps every source
// vertex named in the file's first n_G pairs to the target vertex named with
// it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fixed_networks.h"
#include "graph.h"
#include "harness.h"

namespace {

// Names in an alignment file hold at most this many characters.
const size_t NAME_MAX_LENGTH = 1007;

struct input {
    const char *path;
    const network_pair *networks;
    const uint8_t *data;
    size_t size;
};

// Whether the reader must accept the file: n_G pairs of known names of
// allowed length, no source and no target vertex twice.
bool acceptable(const input *in, const std::vector<std::string> &tokens) {
    const graph *g = in->networks->source, *h = in->networks->target;
    if (tokens.size() < 2 * (size_t)g->vertex_count) return false;
    std::vector<char> source_used((size_t)g->vertex_count, 0), target_used((size_t)h->vertex_count, 0);
    for (int i = 0; i < g->vertex_count; i++) {
        const std::string &s = tokens[2 * (size_t)i], &t = tokens[2 * (size_t)i + 1];
        if (s.size() > NAME_MAX_LENGTH || t.size() > NAME_MAX_LENGTH) return false;
        // a NUL byte would cut the name short: the file is refused
        if (s.find('\0') != std::string::npos || t.find('\0') != std::string::npos) return false;
        int a = graph_find_vertex_number(g, s.c_str());
        int b = graph_find_vertex_number(h, t.c_str());
        if (a < 0 || b < 0 || source_used[(size_t)a] || target_used[(size_t)b]) return false;
        source_used[(size_t)a] = target_used[(size_t)b] = 1;
    }
    return true;
}

void read_alignment(void *arg) {
    const input *in = (const input *)arg;
    graph *g = in->networks->source, *h = in->networks->target;
    std::vector<std::string> tokens = fuzz_tokens(in->data, in->size);
    bool valid = acceptable(in, tokens);
    if (valid) fuzz_expect_acceptance();
    alignment *a = alignment_calloc(g, h);
    fuzz_expect(a != nullptr, "no alignment record");
    alignment_read(a, in->path, nullptr);
    fuzz_expect(a->map->degree == h->vertex_count, "map degree differs from the target size");
    fuzz_check_permutation(a->map->values, a->map->degree);
    fuzz_expect(valid, "accepted an alignment file that names no valid alignment");
    for (int i = 0; valid && i < g->vertex_count; i++) {
        int s = graph_find_vertex_number(g, tokens[2 * (size_t)i].c_str());
        int t = graph_find_vertex_number(h, tokens[2 * (size_t)i + 1].c_str());
        fuzz_expect(a->map->values[s] == t, "a source vertex is not aligned as the file says");
    }
    alignment_delete(a);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const network_pair *networks = fixed_network_pair(data[0] % FIXED_PAIR_COUNT);
    input in{fuzz_write_file("alignment.txt", data + 1, size - 1), networks, data + 1, size - 1};
    fuzz_run_isolated(read_alignment, &in);
    return 0;
}
