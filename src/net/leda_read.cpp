// The reader of LEDA graph files (".gw"): four header lines, the vertex
// count, one line per vertex holding its name in "|{...}|", the edge count
// and one line per edge holding two 1-based vertex numbers.
#include "net/leda_read.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/error.h"
#include "base/utils.h"
#include "net/graph.h"

[[noreturn]] static void leda_refuse(const char *path) {
    tv_fatal("File format error in network file: %s", path);
}

// Reads a count (whitespace, an optional sign, decimal digits), then skips
// all whitespace after it. Returns false when there is no number or it does
// not fit an int.
static bool leda_read_count(line_source *s, int *count) {
    if (!line_source_read_int(s, count)) return false;
    int c;
    do c = line_source_getc(s);
    while (c != EOF && isspace(c));
    if (c != EOF) line_source_unget(s);
    return true;
}

// The next line, whole. The end of the file before it is a format error,
// and so is a NUL byte in it, which would cut a name or an endpoint short
// without a trace. Amortised O(length of the line).
static void leda_line(line_source *s, const char *path, char **line) {
    line_kind kind = line_source_next(s, line);
    if (kind == LINE_END || kind == LINE_NUL) leda_refuse(path);
}

// The name of a vertex line: the text between "|{" and the next "}|",
// terminated in place. Null when the line holds no such delimiters, or the
// name is empty or holds a tab or a carriage return: no file the program
// writes could then tell where the name ends. O(length of the line).
static const char *leda_vertex_name(char *line) {
    char *open = strstr(line, "|{");
    if (!open) return nullptr;
    char *name = open + 2;
    char *close = strstr(name, "}|");
    if (!close || close == name) return nullptr;
    *close = '\0';
    return strpbrk(name, "\t\r") ? nullptr : name;
}

// Refuses a network in which two vertices have the same name: every file
// that names vertices (alignments, similarities, outputs) would mean either.
// The names are sorted: O(n) comparisons.
static void graph_check_names_unique(const graph *g, const char *path) {
    for (int i = 1; i < g->vertex_count; i++) {
        const char *name = g->vertices_by_name[i]->name;
        if (strcmp(g->vertices_by_name[i - 1]->name, name) != 0) continue;
        tv_fatal("Vertex name given twice in network file %s: %s", path, name);
    }
}

// Header, vertex count and vertex lines; then vertices_by_name is sorted
// and checked for repeated names. O(n log n) time beyond the reading.
void graph_read_vertices(graph *g, line_source *s, const char *path) {
    char *line;
    for (int i = 0; i < 4; i++) {
        line_kind kind = line_source_next(s, &line);
        if (kind == LINE_END) break;
        if (kind == LINE_NUL) leda_refuse(path);
    }
    int n;
    if (!leda_read_count(s, &n)) leda_refuse(path);
    // The count follows the records made, so that a failure releases them.
    graph_vertex_malloc(g, n);
    g->vertex_count = 0;
    for (int i = 0; i < n; i++) {
        leda_line(s, path, &line);
        const char *name = leda_vertex_name(line);
        if (!name) leda_refuse(path);
        vertex *v = graph_vertex_new(g, name, strlen(name), i);
        g->vertices_by_name[i] = v;
        g->vertices_by_number[i] = v;
        g->vertex_count = i + 1;
    }
    graph_vertex_arena_pack(g);
    graph_sort_vertices(g);
    graph_check_names_unique(g, path);
}

// The next blank-separated field of an edge line, read as a 1-based
// endpoint and converted to 0-based: -1 when there is no field left or it
// names no vertex of the n read. Fields are separated by blanks; within a
// field, leading whitespace is skipped, then an optional sign, and the
// digits up to the first other character are the number. O(length of the
// field).
static int leda_endpoint(const char **cursor, int n) {
    const unsigned char *p = (const unsigned char *)*cursor;
    while (*p == ' ') p++;
    if (!*p) return -1;
    const unsigned char *field = p;
    while (*p && *p != ' ') p++;
    *cursor = (const char *)p;
    const unsigned char *c = field;
    while (c < p && isspace(*c)) c++;
    if (c < p && *c == '-') return -1;   // a negative number, 0 or no number
    if (c < p && *c == '+') c++;
    // digits beyond a value above n can't bring it back into range
    long long value = 0;
    for (; c < p && isdigit(*c) && value <= n; c++) value = value * 10 + (*c - '0');
    return value >= 1 && value <= n ? (int)(value - 1) : -1;
}

// Edge count and edge lines, kept as oriented in the file; then the edges
// are sorted and repeats merged. Returns the number merged. O(m) time
// beyond the reading itself.
int graph_read_edges(graph *g, line_source *s, const char *path) {
    int m;
    if (!leda_read_count(s, &m)) leda_refuse(path);
    graph_edge_block(g, m);
    for (int i = 0; i < m; i++) {
        char *line;
        leda_line(s, path, &line);
        const char *cursor = line;
        int a = leda_endpoint(&cursor, g->vertex_count);
        int b = a >= 0 ? leda_endpoint(&cursor, g->vertex_count) : -1;
        if (a < 0 || b < 0) leda_refuse(path);
        graph_edge_block_add(g, a, b);
    }
    return graph_merge_edges(g);
}

int graph_leda_read(graph *g, FILE *f, const char *path) {
    line_source s;
    line_source_begin(&s, f, nullptr, nullptr);
    graph_read_vertices(g, &s, path);
    int merged = graph_read_edges(g, &s, path);
    line_source_close(&s, false);
    return merged;
}
