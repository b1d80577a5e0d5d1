// Fuzz target: the edge-list network reader (graph_read on any other
// name), checked against a plain reading of the format.
#include <cstddef>
#include <cstdint>

#include "named_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    named_fuzz_one("network.txt", false, data, size);
    return 0;
}
