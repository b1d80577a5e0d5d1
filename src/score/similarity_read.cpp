// Reader of sparse similarity files: the pairs of a name/name/value list
// that name vertices of the two networks, any other line skipped or refused.
#include "score/similarity_read.h"

#include <climits>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/checksum.h"
#include "base/error.h"
#include "base/line_source.h"
#include "base/owner.h"
#include "base/report.h"
#include "net/graph.h"
#include "score/similarity.h"

// Separators of the fields; double quotes around a field are dropped with
// them. Trailing white space (a carriage return) is cut off by the line
// reader. A line with a tab between its fields is split at tabs alone, so
// that names may hold blanks, as in the network files; the blanks and
// double quotes around such a field are no part of it.
static const char FIELD_DELIMITERS[] = " \t\",";
static const char TAB_FIELD_TRIM[] = " \t\"\v\f\r";

#define FAIL(...) tv_fatal(__VA_ARGS__)

// The vertex numbers of a network by name: an open-addressing table of at
// least twice as many slots as vertices, each with the name's hash, so that
// a lookup costs one hash and about one name comparison, where a binary
// search over the names would compare (and miss the cache) about log2 n
// times. Built for one reading and released after it.
// Types of this file alone (another reader has a name index of its own).
namespace {

struct name_slot {
    uint32_t hash;
    int number;                 // -1: empty
};

struct name_index {
    const graph *g;
    std::vector<name_slot> slots;
    uint32_t mask;              // slot count - 1
};

}  // namespace

static uint32_t name_hash(const char *name) {
    uint64_t h = fnv1a64(FNV1A64_START, name, strlen(name));
    return (uint32_t)(h ^ (h >> 32));
}

// O(n) expected; 16 to 32 bytes per vertex.
static void name_index_build(name_index *ix, const graph *g) {
    size_t count = 2;
    while (count < 2 * (size_t)g->vertex_count) count *= 2;
    ix->g = g;
    ix->mask = (uint32_t)(count - 1);
    tv_allocating("name index", [&] { ix->slots.assign(count, name_slot{0, -1}); });
    for (int v = 0; v < g->vertex_count; v++) {
        uint32_t h = name_hash(g->vertices_by_number[v]->name);
        uint32_t k = h & ix->mask;
        while (ix->slots[k].number >= 0) k = (k + 1) & ix->mask;
        ix->slots[k] = name_slot{h, v};
    }
}

// The number of the vertex of that name, -1 when there is none, as
// graph_find_vertex_number gives it. Expected O(length of the name).
static int name_index_find(const name_index *ix, const char *name) {
    uint32_t h = name_hash(name);
    for (uint32_t k = h & ix->mask;; k = (k + 1) & ix->mask) {
        const name_slot &slot = ix->slots[k];
        if (slot.number < 0) return -1;
        if (slot.hash == h && strcmp(ix->g->vertices_by_number[slot.number]->name, name) == 0)
            return slot.number;
    }
}

// The state of one reading.
struct similarity_reader {
    const char *path;
    name_index source;
    name_index target;
    int column;                 // 1-based field of the value
    long line;                  // number of the line being read
    bool content_seen;          // a line other than a comment or a blank one was read
    bool skip_header;           // the first such line is a header
    long skipped;               // lines naming a vertex absent from its network
    const char *source_name;    // the source name of the last line kept (in the
                                // line buffer; null once that is refilled),
    int source_number;          // with that name's vertex number
    tv_block<similarity_pair> pairs;   // the pairs kept so far
    size_t pair_count;
    size_t pair_capacity;
};

// Appends a pair, doubling the array when it is full. Amortised O(1).
static void reader_keep(similarity_reader *r, int i, int j, float value) {
    if (r->pair_count == r->pair_capacity) {
        if (r->pair_count >= (size_t)INT_MAX)
            FAIL("Too many pairs in matrix file (line = %ld): %s", r->line, r->path);
        size_t capacity = r->pair_capacity ? 2 * r->pair_capacity : 4096;
        void *grown = realloc(r->pairs.get(), capacity * sizeof(similarity_pair));
        if (!grown) FAIL("Error allocating similarity pairs. Not enough memory?");
        (void)r->pairs.release();
        r->pairs.reset((similarity_pair *)grown);
        r->pair_capacity = capacity;
    }
    r->pairs.get()[r->pair_count++] = similarity_pair{i, j, value};
}

// The vertex number of the line's source name; a line naming the same
// source vertex as the last line kept costs one comparison instead of a
// search.
static int reader_source_number(const similarity_reader *r, const char *name) {
    if (r->source_name && strcmp(name, r->source_name) == 0) return r->source_number;
    return name_index_find(&r->source, name);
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

// The next field of a tabbed line, as strtok_r gives tokens (text on the
// first call, null after): the next text between tabs that is not empty once
// the blanks and double quotes around it are cut off in place; null after
// the last. O(bytes passed).
static char *next_tab_field(char *text, char **rest) {
    for (;;) {
        char *field = strtok_r(text, "\t", rest);
        text = nullptr;
        if (!field) return nullptr;
        field += strspn(field, TAB_FIELD_TRIM);
        size_t length = strlen(field);
        while (length > 0 && strchr(TAB_FIELD_TRIM, field[length - 1])) length--;
        if (length == 0) continue;
        field[length] = '\0';
        return field;
    }
}

// Handles one line that is neither blank nor a comment: keeps its pair,
// skips it (a header, unknown names) or refuses it. O(length of the line)
// expected, the name lookups included.
static void reader_line(similarity_reader *r, char *text) {
    bool first = !r->content_seen;
    r->content_seen = true;
    if (first && r->skip_header) return;
    // The line's trailing white space is gone: a tab after its first other
    // byte stands between two fields.
    bool tabbed = strchr(text + strspn(text, " \t\v\f\r"), '\t') != nullptr;
    char *rest = nullptr;
    const char *names[2] = {nullptr, nullptr};
    const char *field = nullptr;
    for (int k = 1; k <= r->column; k++) {
        field = tabbed ? next_tab_field(k == 1 ? text : nullptr, &rest)
                       : strtok_r(k == 1 ? text : nullptr, FIELD_DELIMITERS, &rest);
        if (!field) FAIL("Error in matrix file (line = %ld): %s", r->line, r->path);
        if (k <= 2) names[k - 1] = field;
    }
    float value = 0.0f;
    if (!reader_value(r, field, &value)) {
        if (first) return;   // the header line
        FAIL("Error in matrix file (line = %ld): %s", r->line, r->path);
    }
    int i = reader_source_number(r, names[0]);
    int j = i >= 0 ? name_index_find(&r->target, names[1]) : -1;
    if (i < 0 || j < 0) {
        r->skipped++;
        return;
    }
    reader_keep(r, i, j, value);
    r->source_name = names[0];
    r->source_number = i;
}

// True for a line whose first character other than a blank or a tab is '#'.
static bool is_comment(const char *text) {
    text += strspn(text, " \t");
    return *text == '#';
}

// The line buffer is about to be refilled: the name kept from it goes.
static void reader_before_refill(void *owner) {
    ((similarity_reader *)owner)->source_name = nullptr;
}

// Reads every line, whole whatever its length.
static void reader_run(similarity_reader *r, FILE *f) {
    line_source lines;
    line_source_begin(&lines, f, reader_before_refill, r);
    // a NUL byte would cut a name or the value short: no text file
    line_source_refusal(&lines, "Error reading matrix file: ", r->path);
    char *text;
    for (line_kind kind; (kind = line_source_next(&lines, &text)) != LINE_END;) {
        r->line++;
        if (kind == LINE_TEXT && !is_comment(text)) reader_line(r, text);
    }
    line_source_close(&lines, true);
    r->source_name = nullptr;
}

similarity *similarity_read(const char *path, const graph *source, const graph *target,
                            int column, bool skip_header) {
    tv_input f(fopen(path, "r"));
    if (!f) FAIL("Error opening matrix file: %s", path);
    similarity_reader r = {path, {}, {}, column, 0, false, skip_header, 0, nullptr, -1, {}, 0, 0};
    name_index_build(&r.source, source);
    name_index_build(&r.target, target);
    reader_run(&r, f.get());
    std::vector<name_slot>().swap(r.source.slots);
    std::vector<name_slot>().swap(r.target.slots);
    f.reset();
    // the store owns the pairs from here
    similarity *s = similarity_create_owned(source->vertex_count, target->vertex_count,
                                            r.pairs.release(), r.pair_count);
    tv_report(TV_REPORT_MESSAGE,
              "Similarity file %s read. %d pairs used, %ld lines skipped for unknown names, "
              "largest value %g.",
              path, s->pair_count, r.skipped, (double)s->largest);
    if (s->pair_count == 0)
        tv_report(TV_REPORT_MESSAGE,
                  "Note: no line of similarity file %s names a vertex of Network 1 and then one "
                  "of Network 2; every node score is 0.",
                  path);
    return s;
}
