// Reading and writing two-column alignment files.
#include "align/pair_file.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "align/alignment.h"
#include "base/error.h"
#include "base/fields.h"
#include "base/line_source.h"
#include "base/output_file.h"
#include "base/owner.h"
#include "net/graph.h"

void pair_file_write(const alignment *a, const char *path) {
    output_file *o = output_file_open(path, 0);
    if (!o) tv_fatal("Couldn't open file: %s", path);
    vertex **source = a->domain->vertices_by_number;
    vertex **target = a->range->vertices_by_number;
    for (int i = 0; i < a->domain->vertex_count; i++)
        fprintf(o->stream, "%s\t%s\n", source[i]->name, target[a->map->values[i]]->name);
    output_file_close(o);
}

namespace {

// The state of one read: the file, the networks, and on which line each
// source and target vertex was named (0: not yet).
struct pair_reader {
    const char *path;
    const char *kind;
    const graph *source;
    const graph *target;
    int *image;
    std::vector<int> source_line, target_line;
    int line = 0;
    int pairs = 0;
};

[[noreturn]] void refuse(const pair_reader &r, const char *what, const char *name) {
    tv_fatal("Error in %s %s, line %d: %s%s", r.kind, r.path, r.line, what, name);
}

// The names of a line: at tabs when it holds one between its names, else at
// blanks. Returns the number of names, at most three counted.
int line_names(char *line, const bool *space, char **names) {
    static const std::array<bool, 256> tab = [] {
        std::array<bool, 256> t = {};
        t[(unsigned char)'\t'] = true;
        return t;
    }();
    const bool *separator = has_inner_tab(line, space) ? tab.data() : space;
    int count = 0;
    char *cursor = line;
    while (count < 3) {
        line_token t = next_token(&cursor, separator);
        if (!t.text) break;
        names[count++] = t.text;
    }
    return count;
}

// Takes the pair of one line: refuses unknown names and names repeated.
void take_pair(pair_reader &r, const char *s_name, const char *t_name) {
    int s = graph_find_vertex_number(r.source, s_name);
    int t = graph_find_vertex_number(r.target, t_name);
    // A map written target first names a target and then a source vertex.
    if (s < 0 && graph_find_vertex_number(r.target, s_name) >= 0 &&
        graph_find_vertex_number(r.source, t_name) >= 0)
        tv_fatal("Error in %s %s, line %d: unknown source vertex %s (the columns look swapped: "
                 "source first, then target)", r.kind, r.path, r.line, s_name);
    if (s < 0) refuse(r, "unknown source vertex ", s_name);
    if (t < 0) refuse(r, "unknown target vertex ", t_name);
    char earlier[64];
    if (r.source_line[(size_t)s]) {
        snprintf(earlier, sizeof earlier, " (also on line %d)", r.source_line[(size_t)s]);
        tv_fatal("Error in %s %s, line %d: source vertex %s named twice%s", r.kind, r.path,
                 r.line, s_name, earlier);
    }
    if (r.target_line[(size_t)t]) {
        snprintf(earlier, sizeof earlier, " (also on line %d)", r.target_line[(size_t)t]);
        tv_fatal("Error in %s %s, line %d: target vertex %s named twice: the map is not "
                 "one-to-one%s", r.kind, r.path, r.line, t_name, earlier);
    }
    r.source_line[(size_t)s] = r.line;
    r.target_line[(size_t)t] = r.line;
    r.image[s] = t;
    r.pairs++;
}

// Whether the first line of pairs is a header: forced, or its names are not
// a source and a target vertex.
bool is_header(const pair_reader &r, int header, const char *s_name, const char *t_name) {
    if (header == PAIR_HEADER_FIRST_LINE) return true;
    return graph_find_vertex_number(r.source, s_name) < 0 ||
           graph_find_vertex_number(r.target, t_name) < 0;
}

void read_lines(pair_reader &r, FILE *f, int header) {
    line_source lines;
    line_source_begin(&lines, f, nullptr, nullptr);
    // A NUL byte, an endless line or damaged gzip data end the read with
    // this line and a second one naming the line and the reason.
    std::string message = std::string("Error in ") + r.kind + " ";
    line_source_refusal(&lines, message.c_str(), r.path);
    bool first = true;
    char *line;
    for (;;) {
        line_kind kind = line_source_next(&lines, &line);
        if (kind == LINE_END) break;
        r.line = (int)line_source_line(&lines);
        if (kind == LINE_BLANK) continue;
        char *text = line + strspn(line, " \t\r\f\v");
        if (*text == '#' || *text == '\0') continue;
        char *names[3];
        int count = line_names(line, lines.space, names);
        if (count != 2) {
            refuse(r, count > 2 ? "more than two names" : "one name",
                   " where a source and a target name are expected");
        }
        bool skip = first && is_header(r, header, names[0], names[1]);
        first = false;
        if (!skip) take_pair(r, names[0], names[1]);
    }
    line_source_close(&lines, true);
    if (ferror(f)) tv_fatal("Error reading %s %s", r.kind, r.path);
}

}  // namespace

int pair_file_read(const char *path, const char *kind, const graph *source, const graph *target,
                   int header, int *image) {
    tv_input f(fopen(path, "r"));
    if (!f) tv_fatal("Couldn't open %s: %s", kind, path);
    for (int i = 0; i < source->vertex_count; i++) image[i] = -1;
    pair_reader r{path, kind, source, target, image, {}, {}};
    tv_allocating(kind, " lines", [&] {
        r.source_line.assign((size_t)source->vertex_count, 0);
        r.target_line.assign((size_t)target->vertex_count, 0);
        read_lines(r, f.get(), header);
    });
    return r.pairs;
}
