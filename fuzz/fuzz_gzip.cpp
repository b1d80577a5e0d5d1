// Fuzz target: gzip data in a network file. The input is read twice: as
// the bytes of a .gz file (mostly damaged gzip data, which must be refused
// cleanly), and compressed, which must read as the plain edge list does.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "harness.h"
#include "named_reference.h"
#include "net/graph.h"
#include "net/graph_read.h"

namespace {

struct gzip_case {
    const char *path;
    const uint8_t *plain;   // null: the file is the input as it stands
    size_t size;
};

// Compresses the bytes as one gzip member.
std::string gzip_of(const uint8_t *data, size_t size) {
    z_stream z = {};
    if (deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return "";
    std::string out(deflateBound(&z, size) + 32, '\0');
    z.next_in = (Bytef *)data;
    z.avail_in = (uInt)size;
    z.next_out = (Bytef *)&out[0];
    z.avail_out = (uInt)out.size();
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

void gzip_read_checked(void *arg) {
    const gzip_case *c = (const gzip_case *)arg;
    named_network expected;
    if (c->plain) {
        named_reference_read(c->plain, c->size, false, true, &expected);
        if (!expected.refused && !expected.unchecked) fuzz_expect_acceptance();
    }
    graph *g = graph_read(c->path);
    fuzz_check_network(g, true);
    if (c->plain && !expected.unchecked) {
        fuzz_expect(!expected.refused, "accepted compressed data the format refuses");
        named_reference_compare(g, expected);
    }
    graph_delete(g);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // the input itself, read as gzip data whatever it holds
    std::string raw = std::string("\x1f\x8b", 2) + std::string((const char *)data, size);
    gzip_case as_is{fuzz_write_file("raw.txt.gz", (const uint8_t *)raw.data(), raw.size()), nullptr, 0};
    fuzz_run_reader(gzip_read_checked, &as_is);
    // the input compressed: the edge list it holds
    std::string packed = gzip_of(data, size);
    gzip_case compressed{fuzz_write_file("packed.txt.gz", (const uint8_t *)packed.data(), packed.size()),
                         data, size};
    fuzz_run_reader(gzip_read_checked, &compressed);
    return 0;
}
