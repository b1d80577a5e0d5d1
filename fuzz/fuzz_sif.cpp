// Fuzz target: the SIF network reader (graph_read on a ".sif" file),
// checked against a plain reading of the format.
#include <cstddef>
#include <cstdint>

#include "graph.h"
#include "harness.h"
#include "named_reference.h"

namespace {

struct input {
    const char *path;
    const uint8_t *data;
    size_t size;
};

void read_network(void *arg) {
    const input *in = (const input *)arg;
    named_network expected;
    named_reference_read(in->data, in->size, true, &expected);
    if (!expected.refused) fuzz_expect_acceptance();
    graph *g = graph_read(in->path);
    fuzz_check_network(g, true);
    fuzz_expect(!expected.refused, "accepted a file the format refuses");
    named_reference_compare(g, expected);
    graph_delete(g);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    input in{named_write_input("network.sif", data, size), data, size};
    fuzz_run_isolated(read_network, &in);
    return 0;
}
