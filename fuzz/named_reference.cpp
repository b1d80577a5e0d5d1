// Reference reading of SIF files and edge lists, straight from the format
// rules, with none of the real readers' machinery (no block input, no hash
// index, no lookahead).
#include "named_reference.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "harness.h"
#include "net/format_guess.h"
#include "net/graph.h"
#include "net/graph_read.h"

namespace {

bool is_space(char c) { return isspace((unsigned char)c) != 0; }

// Splits at the characters for which sep() holds; empty runs give no token.
template <typename Sep>
std::vector<std::string> split(const std::string &line, Sep sep) {
    std::vector<std::string> tokens;
    std::string token;
    for (char c : line) {
        if (sep(c)) {
            if (!token.empty()) tokens.push_back(token);
            token.clear();
        } else {
            token += c;
        }
    }
    if (!token.empty()) tokens.push_back(token);
    return tokens;
}

// Numbers a name at its first occurrence.
int vertex_of(named_network *n, const std::string &name) {
    auto found = n->numbers.emplace(name, (int)n->names.size());
    if (found.second) n->names.push_back(name);
    return found.first->second;
}

void connect(named_network *n, int s, int t) {
    if (s != t) n->edges.push_back({std::min(s, t), std::max(s, t)});
}

// The next line, whole, without its trailing whitespace. False when
// nothing is left to read; *blank for a line of whitespace alone, *nul for
// one that holds a NUL byte (no text: the readers refuse it).
bool next_line(const uint8_t *data, size_t size, size_t *at, std::string *line, bool *blank,
               bool *nul) {
    if (*at >= size) return false;
    size_t stop = *at;
    while (stop < size && data[stop] != '\n' && data[stop] != '\r') stop++;
    line->assign((const char *)data + *at, stop - *at);
    size_t next = stop + 1;
    if (stop < size && data[stop] == '\r') {
        size_t k = stop;
        while (k < size && data[k] == '\r') k++;
        if (k < size && data[k] == '\n') next = k + 1;
    }
    *at = next;
    *nul = memchr(line->data(), 0, line->size()) != nullptr;
    while (!line->empty() && is_space(line->back())) line->pop_back();
    *blank = line->empty();
    return true;
}

// True when the bytes start with those of a compression other than gzip.
bool other_compression(const uint8_t *d, size_t n) {
    auto starts = [&](const char *m, size_t k) { return n >= k && memcmp(d, m, k) == 0; };
    return (starts("BZh", 3) && n > 3 && d[3] >= '1' && d[3] <= '9') || starts("\xfd" "7zXZ", 6) ||
           starts("\x28\xb5\x2f\xfd", 4) || starts("PK\x03\x04", 4) || starts("7z\xbc\xaf\x27\x1c", 6);
}

// Whether a tab stands between the line's first and last non-whitespace
// bytes.
bool inner_tab(const std::string &line) {
    size_t first = 0, last = line.size();
    while (first < last && is_space(line[first])) first++;
    while (last > first && is_space(line[last - 1])) last--;
    return line.find('\t', first) < last;
}

// The fields of a line split at tabs, each without the whitespace around
// it; blank fields give none.
std::vector<std::string> tab_fields(const std::string &line) {
    std::vector<std::string> fields;
    for (std::string field : split(line, [](char c) { return c == '\t'; })) {
        while (!field.empty() && is_space(field.back())) field.pop_back();
        size_t first = 0;
        while (first < field.size() && is_space(field[first])) first++;
        if (first < field.size()) fields.push_back(field.substr(first));
    }
    return fields;
}

// A SIF line that is not blank: "#" comments are skipped, else source, type
// and targets, split at tabs when a tab stands between the names, else at
// " \r\t\n".
bool sif_line(named_network *n, const std::string &line) {
    auto tokens = inner_tab(line) ? tab_fields(line)
                                  : split(line, [](char c) { return c != 0 && strchr(" \r\t\n", c) != nullptr; });
    if (tokens[0][0] == '#') return true;
    if (tokens.size() < 3) {
        n->refused = true;
        return false;
    }
    int s = vertex_of(n, tokens[0]);
    for (size_t k = 2; k < tokens.size(); k++) connect(n, s, vertex_of(n, tokens[k]));
    return true;
}

// An edge-list line that is not blank: "#" comments skipped, else two names
// split at tabs when a tab stands between the names, else at whitespace;
// further fields ignored.
bool edge_list_line(named_network *n, const std::string &line) {
    auto tokens = inner_tab(line) ? tab_fields(line) : split(line, is_space);
    if (tokens[0][0] == '#') return true;
    if (tokens.size() < 2) {
        n->refused = true;
        return false;
    }
    int s = vertex_of(n, tokens[0]);
    connect(n, s, vertex_of(n, tokens[1]));
    return true;
}

}  // namespace

// A blank line ends a SIF file and is skipped in an edge list; a line with
// a NUL byte refuses the file.
void named_reference_read(const uint8_t *data, size_t size, bool sif, bool at_start,
                          named_network *out) {
    size_t at = 0;
    if (at_start && size >= 2 && data[0] == 0x1f && data[1] == 0x8b) {
        out->unchecked = true;
        return;
    }
    if (at_start && other_compression(data, size)) {
        out->refused = true;
        return;
    }
    if (at_start && size >= 3 && memcmp(data, "\xef\xbb\xbf", 3) == 0) at = 3;
    std::string line;
    bool blank = false, nul = false, seen_text = !at_start;
    while (next_line(data, size, &at, &line, &blank, &nul)) {
        if (nul) {
            out->refused = true;
            break;
        }
        if (blank) {
            if (sif) break;
            continue;
        }
        if (!seen_text) {
            seen_text = true;
            if (network_format_guess(line.c_str(), (const char *)data + std::min(at, size),
                                     size - std::min(at, size), false)) {
                out->refused = true;
                break;
            }
        }
        if (!(sif ? sif_line(out, line) : edge_list_line(out, line))) break;
    }
}

void named_reference_compare(const graph *g, const named_network &expected) {
    fuzz_expect(g->vertex_count == (int)expected.names.size(), "vertex count differs from the format");
    for (int i = 0; i < g->vertex_count; i++)
        fuzz_expect(expected.names[(size_t)i] == g->vertices_by_number[i]->name,
                    "vertex name or numbering differs from the format");
    // a connection given again is the same edge
    std::vector<std::pair<int, int>> want = expected.edges;
    std::sort(want.begin(), want.end(), std::greater<std::pair<int, int>>());
    want.erase(std::unique(want.begin(), want.end()), want.end());
    fuzz_expect(g->edge_count == (int)want.size(), "edge count differs from the format");
    for (int i = 0; i < g->edge_count; i++)
        fuzz_expect(g->edges[i]->u == want[(size_t)i].first && g->edges[i]->v == want[(size_t)i].second,
                    "edges differ from the format");
}

// The readers' input block (LINE_BLOCK, base/utils.cpp), and a comment line long enough
// for two of them, whose line feed is moved to the length wanted.
static const size_t READER_BLOCK = (size_t)1 << 17;
static uint8_t padding[2 * READER_BLOCK + 64];

const char *named_write_input(const char *name, const uint8_t *data, size_t size) {
    if (size == 0 || !(data[0] & 0x80)) return fuzz_write_file(name, data, size);
    if (padding[0] != '#') {
        memset(padding, 'p', sizeof padding);
        padding[0] = '#';
    }
    size_t length = READER_BLOCK - (data[0] & 0x3f);
    if (data[0] & 0x40) length += READER_BLOCK;
    padding[length - 1] = '\n';
    const char *path = fuzz_write_file2(name, padding, length, data, size);
    padding[length - 1] = 'p';
    return path;
}

namespace {

struct named_input {
    const char *path;
    bool sif;
    const uint8_t *data;
    size_t size;
};

void named_read_checked(void *arg) {
    const named_input *in = (const named_input *)arg;
    named_network expected;
    bool at_start = in->size == 0 || !(in->data[0] & 0x80);   // not behind a padding line
    named_reference_read(in->data, in->size, in->sif, at_start, &expected);
    if (!expected.refused && !expected.unchecked) fuzz_expect_acceptance();
    graph *g = graph_read(in->path);
    fuzz_check_network(g, true);
    if (!expected.unchecked) {
        fuzz_expect(!expected.refused, "accepted a file the format refuses");
        named_reference_compare(g, expected);
    }
    graph_delete(g);
}

}  // namespace

void named_fuzz_one(const char *name, bool sif, const uint8_t *data, size_t size) {
    named_input in{named_write_input(name, data, size), sif, data, size};
    fuzz_run_reader(named_read_checked, &in);
}
