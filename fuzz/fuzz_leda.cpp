// Fuzz target: the LEDA network reader (graph_read on a ".gw" file),
// checked against a plain reading of the format: four header lines, the
// vertex count, a line per vertex whose name is the text between "|{" and
// the next "}|", the edge count and a line per edge whose first two
// blank-separated fields are 1-based endpoints. Lines are read whole; an
// edge given again (in either orientation) is merged into the first. Files
// the program refuses, beyond the format's own rules: a count that does not
// fit an int, an endpoint outside 1 .. n, an edge line with fewer than two
// fields, a vertex line without "|{" ... "}|" or whose name is empty or
// holds a tab or carriage return, two vertices of one name, a NUL byte in
// any line read, an endpoint that is not a whole number, data of another
// compression, a first line that shows another format. Lines end at a line
// feed, a CR LF or a lone CR; a byte-order mark at the start is skipped;
// gzip data is inflated by the reader and only checked for the network's
// invariants here.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "net/format_guess.h"
#include "net/graph.h"
#include "net/graph_read.h"

namespace {

struct input {
    const char *path;
    const uint8_t *data;
    size_t size;
};

// A reading position in the input, with the calls the format is defined by.
struct cursor {
    const uint8_t *data;
    size_t size, at;

    // The next line, whole, without its line feed and trailing whitespace:
    // false at the end of the input. *nul tells whether it holds a NUL byte.
    bool line(std::string *out, bool *nul) {
        if (at >= size) return false;
        size_t stop = at;
        while (stop < size && data[stop] != '\n' && data[stop] != '\r') stop++;
        out->assign((const char *)data + at, stop - at);
        at = stop < size ? stop + 1 : stop;
        if (stop < size && data[stop] == '\r') {
            size_t k = stop;
            while (k < size && data[k] == '\r') k++;
            if (k < size && data[k] == '\n') at = k + 1;
        }
        *nul = out->find('\0') != std::string::npos;
        while (!out->empty() && isspace((unsigned char)out->back())) out->pop_back();
        return true;
    }

    // A line that must be there and hold no NUL byte, which would cut a
    // name or an endpoint short.
    bool text_line(std::string *out) {
        bool nul = false;
        return line(out, &nul) && !nul;
    }

    // A decimal int as formatted input reads it, then all whitespace after
    // it; false when there is none, it does not fit an int, or a NUL byte
    // follows (the reader takes the byte after the whitespace).
    bool count(int *value) {
        while (at < size && isspace(data[at])) at++;
        bool negative = at < size && data[at] == '-';
        if (at < size && (data[at] == '-' || data[at] == '+')) at++;
        if (at >= size || !isdigit(data[at])) return false;
        long long v = 0;
        bool overflow = false;
        for (; at < size && isdigit(data[at]); at++) {
            v = v * 10 + (data[at] - '0');
            if (v > (long long)INT_MAX + 1) overflow = true, v = (long long)INT_MAX + 2;
        }
        while (at < size && isspace(data[at])) at++;
        if (at < size && data[at] == 0) return false;   // the byte after the count is read: no text
        if (negative) v = -v;
        if (overflow || v > INT_MAX || v < INT_MIN) return false;
        *value = (int)v;
        return true;
    }
};

struct network {
    std::vector<std::string> names;
    std::vector<std::pair<int, int>> edges;
};

// The endpoint of a field, 0-based: whitespace, an optional plus sign,
// digits, whitespace and nothing else; -1 for any other field or a number
// outside 1 .. n.
int endpoint(const char *field, int n) {
    const char *p = field;
    while (isspace((unsigned char)*p)) p++;
    if (*p == '+') p++;
    const char *digits = p;
    long long v = 0;
    for (; isdigit((unsigned char)*p); p++)
        if (v <= n) v = v * 10 + (*p - '0');
    if (p == digits) return -1;
    while (isspace((unsigned char)*p)) p++;
    if (*p) return -1;
    return v >= 1 && v <= n ? (int)(v - 1) : -1;
}

// True when the bytes start with those of a compression other than gzip.
bool other_compression(const uint8_t *d, size_t n) {
    auto starts = [&](const char *m, size_t k) { return n >= k && memcmp(d, m, k) == 0; };
    return (starts("BZh", 3) && n > 3 && d[3] >= '1' && d[3] <= '9') || starts("\xfd" "7zXZ", 6) ||
           starts("\x28\xb5\x2f\xfd", 4) || starts("PK\x03\x04", 4) || starts("7z\xbc\xaf\x27\x1c", 6);
}

// The name of a vertex line, or false when the line gives none the
// program accepts.
bool vertex_name(const std::string &line, std::string *name) {
    size_t open = line.find("|{");
    if (open == std::string::npos) return false;
    size_t close = line.find("}|", open + 2);
    if (close == std::string::npos || close == open + 2) return false;
    *name = line.substr(open + 2, close - open - 2);
    return name->find_first_of("\t\r") == std::string::npos;
}

bool read_vertices(cursor *c, network *net) {
    std::string line, name;
    bool nul = false;
    if (other_compression(c->data, c->size)) return false;
    if (c->size >= 3 && memcmp(c->data, "\xef\xbb\xbf", 3) == 0) c->at = 3;
    for (int i = 0; i < 4; i++) {
        if (!c->line(&line, &nul)) break;
        if (nul) return false;
        size_t ahead = std::min(c->at, c->size);
        if (i == 0 && !line.empty() &&
            network_format_guess(line.c_str(), (const char *)c->data + ahead, c->size - ahead, true))
            return false;
    }
    int n;
    if (!c->count(&n) || n < 0) return false;
    std::set<std::string> seen;
    for (int i = 0; i < n; i++) {
        if (!c->text_line(&line) || !vertex_name(line, &name)) return false;
        if (!seen.insert(name).second) return false;   // a name given twice
        net->names.push_back(name);
    }
    return true;
}

bool read_edges(cursor *c, network *net) {
    int m, n = (int)net->names.size();
    if (!c->count(&m) || m < 0) return false;
    std::string line;
    for (int i = 0; i < m; i++) {
        if (!c->text_line(&line)) return false;
        char *rest = nullptr;
        const char *first = strtok_r(&line[0], " ", &rest);
        const char *second = first ? strtok_r(nullptr, " ", &rest) : nullptr;
        int a = second ? endpoint(first, n) : -1, b = second ? endpoint(second, n) : -1;
        if (a < 0 || b < 0) return false;
        net->edges.push_back({a, b});
    }
    return true;
}

void compare(const graph *g, network *want) {
    fuzz_expect(g->vertex_count == (int)want->names.size(), "vertex count differs from the file");
    for (int i = 0; i < g->vertex_count; i++)
        fuzz_expect(want->names[(size_t)i] == g->vertices_by_number[i]->name,
                    "vertex name differs from the file");
    // the first of the edges of each pair, then (u, v) order
    std::set<std::pair<int, int>> seen;
    std::vector<std::pair<int, int>> first;
    for (auto e : want->edges)
        if (seen.insert({std::min(e.first, e.second), std::max(e.first, e.second)}).second)
            first.push_back(e);
    want->edges = first;
    std::stable_sort(want->edges.begin(), want->edges.end(),
                     std::greater<std::pair<int, int>>());
    fuzz_expect(g->edge_count == (int)want->edges.size(), "edge count differs from the file");
    for (int i = 0; i < g->edge_count; i++)
        fuzz_expect(g->edges[i]->u == want->edges[(size_t)i].first &&
                        g->edges[i]->v == want->edges[(size_t)i].second,
                    "edges differ from the file");
}

void read_network(void *arg) {
    const input *in = (const input *)arg;
    cursor c{in->data, in->size, 0};
    network want;
    bool gzip = in->size >= 2 && in->data[0] == 0x1f && in->data[1] == 0x8b;
    bool valid = !gzip && read_vertices(&c, &want) && read_edges(&c, &want);
    if (valid) fuzz_expect_acceptance();
    graph *g = graph_read(in->path);
    fuzz_check_network(g, false);
    if (gzip) {
        graph_delete(g);
        return;
    }
    fuzz_expect(valid, "accepted a network file the format refuses");
    compare(g, &want);
    graph_delete(g);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    input in{fuzz_write_file("network.gw", data, size), data, size};
    fuzz_run_reader(read_network, &in);
    return 0;
}
