// Fuzz target: the name/name/value similarity reader (matrix_read_csv)
// against the fixed network pairs. The first byte of the input chooses the
// pair, the rest is the file. The result is compared with a plain reading of
// the format: whole lines without their trailing whitespace, names split at
// " \t\",", the value at " \t\",\r\n", a complete finite non-negative
// number, every pair given a value, no NUL byte.
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fixed_networks.h"
#include "harness.h"
#include "net/graph.h"
#include "score/matrix_read.h"

namespace {

struct input {
    const char *path;
    const network_pair *networks;
    const uint8_t *data;
    size_t size;
};

// One line of the file into the matrix; false when the format refuses it.
bool csv_line(std::string piece, const graph *g, const graph *h, std::vector<float> *m) {
    // a NUL byte would cut a name or the value short: the file is refused
    if (piece.find('\0') != std::string::npos) return false;
    char *rest = nullptr;
    char *s = strtok_r(&piece[0], " \t\",", &rest);
    char *t = s ? strtok_r(nullptr, " \t\",", &rest) : nullptr;
    int i = s ? graph_find_vertex_number(g, s) : -1;
    int j = t ? graph_find_vertex_number(h, t) : -1;
    if (i < 0 || j < 0) return false;
    char *token = strtok_r(nullptr, " \t\",\r\n", &rest);
    if (!token) return false;
    char *end = nullptr;
    float value = strtof(token, &end);
    if (end == token || *end != '\0' || !std::isfinite(value) || value < 0) return false;
    (*m)[(size_t)i * (size_t)h->vertex_count + (size_t)j] = value;
    return true;
}

// The matrix the file must give, or false when it must be refused.
bool expected_matrix(const input *in, std::vector<float> *m) {
    const graph *g = in->networks->source, *h = in->networks->target;
    m->assign((size_t)g->vertex_count * (size_t)h->vertex_count, -1.0f);
    size_t at = 0;
    while (at < in->size) {
        const uint8_t *lf = (const uint8_t *)memchr(in->data + at, '\n', in->size - at);
        size_t n = lf ? (size_t)(lf - in->data) - at : in->size - at;
        std::string line((const char *)in->data + at, n);
        at += lf ? n + 1 : n;
        while (!line.empty() && isspace((unsigned char)line.back())) line.pop_back();
        if (!csv_line(line, g, h, m)) return false;
    }
    for (float v : *m)
        if (v < 0) return false;
    return true;
}

void read_matrix(void *arg) {
    const input *in = (const input *)arg;
    const graph *g = in->networks->source, *h = in->networks->target;
    std::vector<float> want;
    bool valid = expected_matrix(in, &want);
    if (valid) fuzz_expect_acceptance();
    float *m = matrix_read_csv(in->path, g, h);
    fuzz_expect(m != nullptr, "no matrix returned");
    fuzz_expect(valid, "accepted a similarity file the format refuses");
    size_t count = (size_t)g->vertex_count * (size_t)h->vertex_count;
    for (size_t k = 0; k < count; k++) {
        fuzz_expect(std::isfinite(m[k]) && m[k] >= 0, "matrix entry negative or not finite");
        fuzz_expect(!valid || memcmp(&m[k], &want[k], sizeof(float)) == 0,
                    "matrix entry differs from the file");
    }
    free(m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const network_pair *networks = fixed_network_pair(data[0] % FIXED_PAIR_COUNT);
    std::string text;
    if (!fuzz_text_view(data + 1, size - 1, &text)) return 0;
    input in{fuzz_write_file("similarity.csv", data + 1, size - 1), networks, (const uint8_t *)text.data(),
             text.size()};
    fuzz_run_reader(read_matrix, &in);
    return 0;
}
