// Reader of sparse similarity files: the pairs of a name/name/value list
// that name vertices of the two networks, any other line skipped or refused.
#include "similarity_read.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "graph.h"
#include "similarity.h"
#include "tarvo.h"
#include "utils.h"

// Separators of the fields; double quotes around a field are dropped with
// them. Trailing white space (a carriage return) is cut off by the line
// reader.
static const char FIELD_DELIMITERS[] = " \t\",";

#define FAIL(...)              \
    do {                       \
        tv_error(__VA_ARGS__); \
        tv_quit(1);            \
    } while (0)

// The state of one reading.
struct similarity_reader {
    const char *path;
    const graph *source;
    const graph *target;
    int column;                 // 1-based field of the value
    long line;                  // number of the line being read
    bool content_seen;          // a line other than a comment or a blank one was read
    long skipped;               // lines naming a vertex absent from its network
    char *previous;             // the last line kept, and in it
    const char *source_name;    // its source name,
    int source_number;          // with that name's vertex number
    similarity_pair *pairs;     // the pairs kept so far
    size_t pair_count;
    size_t pair_capacity;
};

// Appends a pair, doubling the array when it is full. Amortised O(1).
static void reader_keep(similarity_reader *r, int i, int j, float value) {
    if (r->pair_count == r->pair_capacity) {
        if (r->pair_count >= (size_t)INT_MAX)
            FAIL("Too many pairs in matrix file (line = %ld): %s", r->line, r->path);
        size_t capacity = r->pair_capacity ? 2 * r->pair_capacity : 4096;
        void *grown = realloc(r->pairs, capacity * sizeof(similarity_pair));
        if (!grown) FAIL("Error allocating similarity pairs. Not enough memory?");
        r->pairs = (similarity_pair *)grown;
        r->pair_capacity = capacity;
    }
    r->pairs[r->pair_count++] = similarity_pair{i, j, value};
}

// The vertex number of the line's source name; a line naming the same
// source vertex as the last line kept costs one comparison instead of a
// search.
static int reader_source_number(const similarity_reader *r, const char *name) {
    if (r->source_name && strcmp(name, r->source_name) == 0) return r->source_number;
    return graph_find_vertex_number(r->source, name);
}

// Reads the value field: true with *value set for a complete number, false
// for a field that is not one. Refuses values that are not finite or are
// negative; -0 is read as 0.
static bool reader_value(const similarity_reader *r, const char *field, float *value) {
    char *end = nullptr;
    float v = strtof(field, &end);
    if (end == field || *end != '\0') return false;
    // nan or inf (written, or an overflowing number) would make every score
    // built from this pair unusable for ranking and selection.
    if (!std::isfinite(v))
        FAIL("Disallowed non-finite number in matrix file (line = %ld): %s", r->line, r->path);
    if (v < 0) FAIL("Disallowed negative number in matrix file (line = %ld): %s", r->line, r->path);
    *value = v == 0 ? 0.0f : v;
    return true;
}

// Handles one line that is neither blank nor a comment. Returns true when
// the reader keeps the line (it holds the pair's names), false when the
// line may be released. O(log n) for the name searches.
static bool reader_line(similarity_reader *r, char *text) {
    bool first = !r->content_seen;
    r->content_seen = true;
    char *rest = nullptr;
    const char *names[2] = {nullptr, nullptr};
    const char *field = nullptr;
    for (int k = 1; k <= r->column; k++) {
        field = strtok_r(k == 1 ? text : nullptr, FIELD_DELIMITERS, &rest);
        if (!field) FAIL("Error in matrix file (line = %ld): %s", r->line, r->path);
        if (k <= 2) names[k - 1] = field;
    }
    float value = 0.0f;
    if (!reader_value(r, field, &value)) {
        if (first) return false;   // the header line
        FAIL("Error in matrix file (line = %ld): %s", r->line, r->path);
    }
    int i = reader_source_number(r, names[0]);
    int j = i >= 0 ? graph_find_vertex_number(r->target, names[1]) : -1;
    if (i < 0 || j < 0) {
        r->skipped++;
        return false;
    }
    reader_keep(r, i, j, value);
    r->source_name = names[0];
    r->source_number = i;
    return true;
}

// True for a line whose first character other than a blank or a tab is '#'.
static bool is_comment(const char *text) {
    text += strspn(text, " \t");
    return *text == '#';
}

// Reads every line; the line reader gives lines of any length and tells
// blank lines (null, end of input not reached) from the end.
static void reader_run(similarity_reader *r, FILE *f) {
    for (;;) {
        bool nul = false;
        char *text = read_line_nul(f, &nul);
        r->line++;
        // a NUL byte would cut a name or the value short: no text file
        if (nul) FAIL("Error in matrix file (line = %ld): %s", r->line, r->path);
        if (!text) {
            if (feof(f) || ferror(f)) break;
            continue;
        }
        if (is_comment(text) || !reader_line(r, text)) {
            free(text);
            continue;
        }
        free(r->previous);
        r->previous = text;
    }
    free(r->previous);
    r->previous = nullptr;
    r->source_name = nullptr;
}

similarity *similarity_read(const char *path, const graph *source, const graph *target,
                            int column) {
    FILE *f = fopen(path, "r");
    if (!f) FAIL("Error opening matrix file: %s", path);
    similarity_reader r = {path,    source,  target, column, 0, false, 0,
                           nullptr, nullptr, -1,     nullptr, 0, 0};
    reader_run(&r, f);
    // A failing read is no end of file: the pairs seen so far may be a part.
    if (ferror(f)) FAIL("Error reading matrix file: %s", path);
    fclose(f);
    similarity *s = similarity_create_owned(source->vertex_count, target->vertex_count, r.pairs,
                                            r.pair_count);
    printf("Similarity file %s read. %d pairs used, %ld lines skipped for unknown names, "
           "largest value %g.\n",
           path, s->pair_count, r.skipped, (double)s->largest);
    if (s->pair_count == 0)
        printf("Note: no line of similarity file %s names a vertex of Network 1 and then one of "
               "Network 2; every node score is 0.\n",
               path);
    return s;
}
