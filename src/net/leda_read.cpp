// The reader of LEDA graph files (".gw"): four header lines, the vertex
// count, one line per vertex holding its name in "|{...}|", the edge count
// and one line per edge holding two 1-based vertex numbers.
#include "net/leda_read.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

#include "base/error.h"
#include "base/line_source.h"
#include "net/format_guess.h"
#include "net/graph.h"

// Reads a count: whitespace skipped, an optional sign, decimal digits;
// then all whitespace after it is skipped. A missing, negative or too
// large count refuses the file, the message naming it. O(digits).
static int leda_read_count(line_source *s, const char *what) {
    int c;
    do c = line_source_getc(s);
    while (c != EOF && isspace(c));
    char text[32];
    size_t n = 0;
    if (c == '+' || c == '-') {
        text[n++] = (char)c;
        c = line_source_getc(s);
    }
    long long value = 0;
    bool digits = false;
    for (; c != EOF && isdigit(c); c = line_source_getc(s)) {
        if (n < sizeof text - 4) text[n++] = (char)c;
        else if (n == sizeof text - 4) text[n++] = '.', text[n++] = '.', text[n++] = '.';
        if (value <= (long long)INT_MAX + 1) value = value * 10 + (c - '0');
        digits = true;
    }
    text[n] = '\0';
    if (c == EOF && !digits) line_source_refuse(s, "the file ends before the %s count", what);
    if (c != EOF) line_source_unget(s);
    if (!digits) line_source_refuse(s, "no %s count", what);
    if (text[0] == '-' && value > 0) line_source_refuse(s, "%s count %s is negative", what, text);
    if (value > INT_MAX) line_source_refuse(s, "%s count %s is too large", what, text);
    do c = line_source_getc(s);
    while (c != EOF && isspace(c));
    if (c != EOF) line_source_unget(s);
    return (int)value;
}

// The next line, whole. The end of the file before it is a format error
// (a NUL byte in it is refused by the source). Amortised O(length of the
// line).
static void leda_line(line_source *s, char **line, int done, int count, const char *what) {
    if (line_source_next(s, line) == LINE_END)
        line_source_refuse(s, "the file ends after %d of %d %s lines", done, count, what);
}

// The name of a vertex line: the text between "|{" and the next "}|",
// terminated in place. Null, with *why set, when the line holds no such
// delimiters, or the name is empty or holds a tab or a carriage return: no
// file the program writes could then tell where the name ends. O(length
// of the line).
static const char *leda_vertex_name(char *line, const char **why) {
    char *open = strstr(line, "|{");
    char *name = open ? open + 2 : nullptr;
    char *close = name ? strstr(name, "}|") : nullptr;
    *why = "a vertex line without |{name}|";
    if (!close) return nullptr;
    *why = "an empty vertex name";
    if (close == name) return nullptr;
    *close = '\0';
    *why = "a vertex name holding a tab or a carriage return";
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
        const char *rest = s->data.data() + s->next;
        const char *other = i == 0 && kind == LINE_TEXT
                                ? network_format_guess(line, rest, s->end - s->next, true)
                                : nullptr;
        if (other) line_source_refuse(s, "%s", other);
    }
    int n = leda_read_count(s, "vertex");
    // The count follows the records made, so that a failure releases them.
    graph_vertex_malloc(g, n);
    g->vertex_count = 0;
    for (int i = 0; i < n; i++) {
        leda_line(s, &line, i, n, "vertex");
        const char *why;
        const char *name = leda_vertex_name(line, &why);
        if (!name) line_source_refuse(s, "%s", why);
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
// endpoint and converted to 0-based. Fields are separated by blanks; a
// field must be a whole number (an optional plus sign, then digits alone,
// other whitespace around them allowed) naming one of the n vertices, or
// the file is refused: "1.9" or "3x" is no vertex 1 or 3. O(length of the
// field).
static int leda_endpoint(const line_source *s, const char **cursor, int n) {
    const char *p = *cursor;
    while (*p == ' ') p++;
    if (!*p) line_source_refuse(s, "an edge line needs two endpoints");
    const char *field = p;
    while (*p && *p != ' ') p++;
    *cursor = p;
    int length = (int)(p - field);
    const char *c = field;
    while (c < p && isspace((unsigned char)*c)) c++;
    if (c < p && *c == '+') c++;
    const char *digits = c;
    // digits beyond a value above n can't bring it back into range
    long long value = 0;
    for (; c < p && isdigit((unsigned char)*c); c++)
        if (value <= n) value = value * 10 + (*c - '0');
    bool whole = c > digits;
    while (c < p && isspace((unsigned char)*c)) c++;
    if (c < p || !whole)
        line_source_refuse(s, "endpoint \"%.*s\" is not a whole number", length > 64 ? 64 : length,
                           field);
    if (value < 1 || value > n)
        line_source_refuse(s, "endpoint %.*s is not a vertex number from 1 to %d",
                           length > 64 ? 64 : length, field, n);
    return (int)(value - 1);
}

// Edge count and edge lines, kept as oriented in the file; then the edges
// are sorted and repeats merged. Returns the number merged. O(m) time
// beyond the reading itself.
int graph_read_edges(graph *g, line_source *s, const char *path) {
    (void)path;
    int m = leda_read_count(s, "edge");
    graph_edge_block(g, m);
    for (int i = 0; i < m; i++) {
        char *line;
        leda_line(s, &line, i, m, "edge");
        const char *cursor = line;
        int a = leda_endpoint(s, &cursor, g->vertex_count);
        int b = leda_endpoint(s, &cursor, g->vertex_count);
        graph_edge_block_add(g, a, b);
    }
    return graph_merge_edges(g);
}

int graph_leda_read(graph *g, FILE *f, const char *path) {
    line_source s;
    line_source_begin(&s, f, nullptr, nullptr);
    line_source_refusal(&s, "File format error in network file: ", path);
    graph_read_vertices(g, &s, path);
    int merged = graph_read_edges(g, &s, path);
    line_source_close(&s, false);
    return merged;
}
