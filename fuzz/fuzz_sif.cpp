// Fuzz target: the SIF network reader (graph_read on a ".sif" file),
// checked against a plain reading of the format.
#include <cstddef>
#include <cstdint>

#include "named_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    named_fuzz_one("network.sif", true, data, size);
    return 0;
}
