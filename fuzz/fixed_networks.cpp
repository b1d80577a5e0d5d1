// The fixed network pairs, written as files into the scratch directory and
// loaded with the real readers.
#include "fixed_networks.h"

#include <cstdio>
#include <cstring>

#include "harness.h"
#include "net/graph.h"
#include "net/graph_read.h"

namespace {

// Holds the pairs as text and, on the first request for one, writes both texts to files and loads
// them through graph_read. Later requests return the same entry of the static table.
struct pair_text {
    const char *source_name, *source;
    const char *target_name, *target;
};

const pair_text texts[FIXED_PAIR_COUNT] = {
    {"s0.txt", "a b\nb c\n", "t0.txt", "x y\ny z\nz a\nw b\n"},
    {"s1.txt", "p q\n", "t1.txt", "q p\n"},
    {"s2.gw", "LEDA.GRAPH\nstring\nshort\n-2\n3\n|{d 1}|\n|{e}|\n|{ f}|\n2\n1 2 0 |{}|\n2 3 0 |{}|\n",
     "t2.gw", "LEDA.GRAPH\nstring\nshort\n-2\n4\n|{d 1}|\n|{e e}|\n|{f }|\n|{g}|\n2\n1 2 0 |{}|\n4 3 0 |{}|\n"},
    {"s3.gw", "LEDA.GRAPH\nstring\nshort\n-2\n0\n0\n", "t3.txt", "x y\n"},
};

network_pair pairs[FIXED_PAIR_COUNT];

graph *load(const char *name, const char *text) {
    // The size comes from strlen, so a NUL byte inside a text would cut the file there.
    const char *path = fuzz_write_file(name, (const uint8_t *)text, strlen(text));
    return graph_read(path);
}

}  // namespace

const network_pair *fixed_network_pair(int k) {
    network_pair *p = &pairs[k];
    // The source pointer doubles as the loaded mark, sparing later calls the writing and reading.
    if (!p->source) {
        p->source = load(texts[k].source_name, texts[k].source);
        p->target = load(texts[k].target_name, texts[k].target);
    }
    return p;
}
