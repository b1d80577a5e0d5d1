// Fuzz target: the sparse similarity reader (similarity_read, --similarity)
// against the fixed network pairs. The first byte of the input chooses the
// pair, the second the value column (a digit 3 to 9 that column, any other
// byte column 3); the rest is the file. The result is compared with a plain
// reading of the format: lines split at line feeds, trailing white space
// cut off, no NUL byte; blank lines and '#' comments skipped; fields split
// at " \t\",", or on a line with a tab after its first byte other than
// white space at tabs, each field without the blanks and double quotes
// around it and empty fields dropped; the first other line skipped as a
// header when its value
// field is no number; every other line needs the value field, a complete
// finite non-negative number; lines naming vertices absent from their
// network skipped; a pair given twice keeps the larger value.
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fixed_networks.h"
#include "harness.h"
#include "net/graph.h"
#include "score/similarity.h"
#include "score/similarity_read.h"

namespace {

struct input {
    const char *path;
    const network_pair *networks;
    int column;
    const uint8_t *data;
    size_t size;
};

using pair_values = std::map<std::pair<int, int>, float>;

struct expected {
    pair_values pairs;
    bool content_seen = false;
};

// One line into the expected pairs; false when the format refuses it.
bool sparse_line(std::string line, const input *in, expected *e) {
    if (line.find('\0') != std::string::npos) return false;
    while (!line.empty() && isspace((unsigned char)line.back())) line.pop_back();
    size_t first = line.find_first_not_of(" \t\n\v\f\r");
    if (first == std::string::npos) return true;   // blank
    size_t start = line.find_first_not_of(" \t");
    if (line[start] == '#') return true;
    bool header_allowed = !e->content_seen;
    e->content_seen = true;
    std::vector<std::string> fields;
    if (line.find('\t', first) != std::string::npos) {
        const char *trim = " \t\"\v\f\r";
        size_t at = 0;
        for (;;) {
            size_t tab = line.find('\t', at);
            std::string piece = line.substr(at, tab == std::string::npos ? tab : tab - at);
            size_t a = piece.find_first_not_of(trim);
            if (a != std::string::npos)
                fields.push_back(piece.substr(a, piece.find_last_not_of(trim) - a + 1));
            if (tab == std::string::npos) break;
            at = tab + 1;
        }
    } else {
        char *rest = nullptr;
        const char *separators = " \t\",";
        for (char *f = strtok_r(&line[0], separators, &rest); f;
             f = strtok_r(nullptr, separators, &rest))
            fields.push_back(f);
    }
    if ((int)fields.size() < in->column) return false;
    const std::string names[2] = {fields[0], fields[1]};
    const char *field = fields[(size_t)in->column - 1].c_str();
    char *end = nullptr;
    float value = strtof(field, &end);
    if (end == field || *end != '\0') return header_allowed;
    if (!std::isfinite(value) || value < 0) return false;
    int i = graph_find_vertex_number(in->networks->source, names[0].c_str());
    int j = graph_find_vertex_number(in->networks->target, names[1].c_str());
    if (i < 0 || j < 0) return true;
    auto key = std::make_pair(i, j);
    auto it = e->pairs.find(key);
    if (it == e->pairs.end()) e->pairs[key] = value == 0 ? 0.0f : value;
    else it->second = std::max(it->second, value);
    return true;
}

// The pairs the file must give, or false when it must be refused.
bool expected_pairs(const input *in, expected *e) {
    size_t at = 0;
    while (at < in->size) {
        const uint8_t *nl = (const uint8_t *)memchr(in->data + at, '\n', in->size - at);
        size_t end = nl ? (size_t)(nl - in->data) : in->size;
        if (!sparse_line(std::string((const char *)in->data + at, end - at), in, e)) return false;
        at = end + 1;
    }
    return true;
}

void read_sparse(void *arg) {
    const input *in = (const input *)arg;
    const graph *g = in->networks->source, *h = in->networks->target;
    expected want;
    bool valid = expected_pairs(in, &want);
    if (valid) fuzz_expect_acceptance();
    similarity *s = similarity_read(in->path, g, h, in->column);
    fuzz_expect(s != nullptr, "no similarity returned");
    fuzz_expect(valid, "accepted a similarity file the format refuses");
    fuzz_expect(s->pair_count == (int)want.pairs.size(), "pair count differs from the file");
    float largest = 0.0f;
    for (const auto &kv : want.pairs) largest = std::max(largest, kv.second);
    fuzz_expect(s->largest == largest, "largest value differs from the file");
    for (int i = 0; i < g->vertex_count; i++)
        for (int j = 0; j < h->vertex_count; j++) {
            auto it = want.pairs.find({i, j});
            float v = similarity_get(s, i, j);
            float w = it == want.pairs.end() ? 0.0f : it->second;
            fuzz_expect(memcmp(&v, &w, sizeof v) == 0, "similarity differs from the file");
        }
    similarity_delete(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const network_pair *networks = fixed_network_pair(data[0] % FIXED_PAIR_COUNT);
    int column = data[1] >= '3' && data[1] <= '9' ? data[1] - '0' : 3;
    std::string text;
    if (!fuzz_text_view(data + 2, size - 2, &text)) return 0;
    input in{fuzz_write_file("similarity.txt", data + 2, size - 2), networks, column,
             (const uint8_t *)text.data(), text.size()};
    fuzz_run_reader(read_sparse, &in);
    return 0;
}
