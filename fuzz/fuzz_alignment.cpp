// Fuzz target: the alignment file reader (alignment_read) against the fixed
// network pairs. The first byte of the input chooses the pair, the rest is
// the file. Its lines are read whole, a carriage return before the line
// feed cut off; a line with a tab between its first and last non-blank
// bytes is split at tabs (the fields as they stand, empty ones skipped),
// any other at whitespace; the fields form pairs two at a time, across
// lines. A line with a NUL byte that is read refuses the file. An accepted
// file must give a permutation that maps every source vertex named in the
// first n_G pairs to the target vertex named with it.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "align/alignment.h"
#include "align/alignment_file.h"
#include "base/error.h"
#include "base/owner.h"
#include "fixed_networks.h"
#include "harness.h"
#include "net/graph.h"

namespace {

struct input {
    const char *path;
    const network_pair *networks;
    const uint8_t *data;
    size_t size;
};

bool is_space(char c) { return isspace((unsigned char)c) != 0; }

// Splits at the characters for which sep() holds; empty runs give no field.
template <typename Sep>
void split(const std::string &line, Sep sep, std::vector<std::string> *fields) {
    std::string field;
    for (char c : line) {
        if (!sep(c)) field += c;
        else if (!field.empty()) fields->push_back(field), field.clear();
    }
    if (!field.empty()) fields->push_back(field);
}

// Every field of the file as the reader takes them; false when there are
// fewer than `wanted` or a line holds a NUL byte.
bool alignment_fields(const input *in, size_t wanted, std::vector<std::string> *fields) {
    size_t at = 0;
    for (;;) {
        if (at >= in->size) return fields->size() >= wanted;
        const uint8_t *lf = (const uint8_t *)memchr(in->data + at, '\n', in->size - at);
        size_t n = lf ? (size_t)(lf - in->data) - at : in->size - at;
        std::string line((const char *)in->data + at, n);
        at += lf ? n + 1 : n;
        if (line.find('\0') != std::string::npos) return false;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t first = 0, last = line.size();
        while (first < last && is_space(line[first])) first++;
        while (last > first && is_space(line[last - 1])) last--;
        if (line.find('\t', first) < last) split(line, [](char c) { return c == '\t'; }, fields);
        else split(line, is_space, fields);
    }
}

// Whether the reader must accept the file: n_G pairs of known names, no
// source and no target vertex twice, and no further pair that names a
// source vertex again.
bool acceptable(const input *in, std::vector<std::string> *tokens) {
    const graph *g = in->networks->source, *h = in->networks->target;
    if (!alignment_fields(in, 2 * (size_t)g->vertex_count, tokens)) return false;
    std::vector<char> source_used((size_t)g->vertex_count, 0), target_used((size_t)h->vertex_count, 0);
    for (int i = 0; i < g->vertex_count; i++) {
        const std::string &s = (*tokens)[2 * (size_t)i], &t = (*tokens)[2 * (size_t)i + 1];
        int a = graph_find_vertex_number(g, s.c_str());
        int b = graph_find_vertex_number(h, t.c_str());
        if (a < 0 || b < 0 || source_used[(size_t)a] || target_used[(size_t)b]) return false;
        source_used[(size_t)a] = target_used[(size_t)b] = 1;
    }
    for (size_t k = 2 * (size_t)g->vertex_count; k + 1 < tokens->size(); k += 2)
        if (graph_find_vertex_number(g, (*tokens)[k].c_str()) >= 0) return false;
    return true;
}

void read_alignment(void *arg) {
    const input *in = (const input *)arg;
    graph *g = in->networks->source, *h = in->networks->target;
    std::vector<std::string> tokens;
    bool valid = acceptable(in, &tokens);
    if (valid) fuzz_expect_acceptance();
    tv_owned<alignment, alignment_delete> owned(alignment_calloc(g, h));
    alignment *a = owned.get();
    fuzz_expect(a != nullptr, "no alignment record");
    tv_rng r;
    tv_rng_additive_seed(&r, 1);
    alignment_read(a, in->path, &r);
    fuzz_expect(a->map->degree == h->vertex_count, "map degree differs from the target size");
    fuzz_check_permutation(a->map->values, a->map->degree);
    fuzz_expect(valid, "accepted an alignment file that names no valid alignment");
    for (int i = 0; valid && i < g->vertex_count; i++) {
        int s = graph_find_vertex_number(g, tokens[2 * (size_t)i].c_str());
        int t = graph_find_vertex_number(h, tokens[2 * (size_t)i + 1].c_str());
        fuzz_expect(a->map->values[s] == t, "a source vertex is not aligned as the file says");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const network_pair *networks = fixed_network_pair(data[0] % FIXED_PAIR_COUNT);
    std::string text;
    if (!fuzz_text_view(data + 1, size - 1, &text)) return 0;
    input in{fuzz_write_file("alignment.txt", data + 1, size - 1), networks, (const uint8_t *)text.data(),
             text.size()};
    fuzz_run_reader(read_alignment, &in);
    return 0;
}
