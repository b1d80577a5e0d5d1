// The readers of the formats that name the vertices of every edge: SIF
// (".sif": a source, an interaction type and targets per line) and the
// plain edge list (any other name: a source and a target name first on
// each line). Vertices are numbered in the order the file first names them.
#include "net/named_read.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/error.h"
#include "base/fields.h"
#include "base/line_source.h"
#include "base/owner.h"
#include "net/format_guess.h"
#include "net/graph.h"

// Open-addressing hash index from names to vertex numbers, used while a
// named file is read: expected O(1) per lookup, kept at most half full.
// A slot holds the first bytes of its name, so that a lookup of a short
// name touches one slot and nothing else.
static const size_t NAME_KEY = 16;

// Types of this file alone (another reader has a name index of its own).
namespace {

struct name_slot {
    char key[NAME_KEY];   // the name's first bytes, zero-padded
    const char *name;     // the vertex's own name
    uint32_t hash;
    int number;           // -1: empty
};

struct name_index {
    tv_block<name_slot[]> slots;
    size_t mask;      // slot count - 1 (a power of two)
    size_t used;
};

}  // namespace

static uint64_t hash_mix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    return h ^ (h >> 33);
}

// Hash of a name of the given length, eight bytes at a time: O(length).
static uint32_t name_hash(const char *s, size_t length) {
    uint64_t h = (uint64_t)length * 0x9e3779b97f4a7c15ULL;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t w;
        memcpy(&w, s + i, 8);
        h = (h ^ hash_mix(w)) * 0x9e3779b97f4a7c15ULL;
    }
    uint64_t w = 0;
    memcpy(&w, s + i, length - i);
    return (uint32_t)hash_mix(h ^ w);
}

// The key of a name: its first NAME_KEY bytes, zero-padded. O(1).
static void name_key(char *key, const char *name, size_t length) {
    memset(key, 0, NAME_KEY);
    memcpy(key, name, length < NAME_KEY ? length : NAME_KEY);
}

static name_slot *name_slots_calloc(size_t count) {
    name_slot *slots = (name_slot *)malloc(count * sizeof *slots);
    if (!slots) tv_fatal("%s", VERTEX_SET_MESSAGE);
    for (size_t i = 0; i < count; i++) slots[i].number = -1;
    return slots;
}

static void name_index_init(name_index *ix, size_t count) {
    ix->slots.reset(name_slots_calloc(count));
    ix->mask = count - 1;
    ix->used = 0;
}

// First slot of the probe sequence of hash h that is empty or holds name
// (of the given length and key). Names can't hold NUL bytes, so equal keys
// of a name shorter than the key mean equal names.
static name_slot *name_index_probe(const name_index *ix, const char *name, size_t length,
                                   const char *key, uint32_t h) {
    for (size_t i = h & ix->mask;; i = (i + 1) & ix->mask) {
        name_slot *s = &ix->slots[i];
        if (s->number < 0) return s;
        if (s->hash == h && memcmp(s->key, key, NAME_KEY) == 0 &&
            (length < NAME_KEY || strcmp(s->name + NAME_KEY, name + NAME_KEY) == 0))
            return s;
    }
}

// Doubles the slot count and reinserts every entry: O(slots).
static void name_index_grow(name_index *ix) {
    if (ix->mask + 1 > SIZE_MAX / 2 / sizeof(name_slot)) tv_fatal("%s", VERTEX_SET_MESSAGE);
    tv_block<name_slot[]> old(ix->slots.release());
    size_t old_count = ix->mask + 1;
    ix->slots.reset(name_slots_calloc(2 * old_count));
    ix->mask = 2 * old_count - 1;
    for (size_t i = 0; i < old_count; i++) {
        if (old[i].number < 0) continue;
        size_t j = old[i].hash & ix->mask;
        while (ix->slots[j].number >= 0) j = (j + 1) & ix->mask;
        ix->slots[j] = old[i];
    }
}

// A name of the file whose lookup is still to come. The reader looks names
// up a few behind the tokenising, so that the memory of their slots can be
// fetched ahead: lookups then overlap instead of waiting one by one.
struct pending_name {
    const char *text;   // in the line buffer
    size_t length;
    uint32_t hash;
    bool source;        // the vertex of the line that later names connect with
};

static const int LOOKAHEAD = 16;

#if defined(__GNUC__)
#define TV_PREFETCH(address) __builtin_prefetch(address)
#else
#define TV_PREFETCH(address) ((void)(address))
#endif

// Working state of a read of a named file: the network being filled, the
// slot counts of its arrays, the name index and the names in waiting, in
// reading order from pending[first].
struct named_reader {
    graph *g;
    int vertex_capacity;
    int edge_capacity;
    name_index index;
    pending_name pending[LOOKAHEAD];
    int first;
    int waiting;
    int source;         // number of the current line's source vertex
};

static const int NAMED_INITIAL_CAPACITY = 1024;

static void named_reader_begin(named_reader *r, graph *g) {
    r->g = g;
    graph_vertex_malloc(g, NAMED_INITIAL_CAPACITY);
    g->vertex_count = 0;
    graph_edge_block(g, NAMED_INITIAL_CAPACITY);
    r->vertex_capacity = NAMED_INITIAL_CAPACITY;
    r->edge_capacity = NAMED_INITIAL_CAPACITY;
    name_index_init(&r->index, 2 * NAMED_INITIAL_CAPACITY);
    r->first = 0;
    r->waiting = 0;
    r->source = -1;
}

// Doubles a capacity; one that can't double within an int is out of memory.
static int doubled(int capacity, const char *message) {
    if (capacity > INT_MAX / 2) tv_fatal("%s", message);
    return 2 * capacity;
}

// The number of the vertex called name (of the given length and hash),
// made (numbered next) when it is new. Expected O(length of name); the
// arrays double when they are full.
static int named_reader_vertex(named_reader *r, const char *name, size_t length, uint32_t h) {
    graph *g = r->g;
    char key[NAME_KEY];
    name_key(key, name, length);
    name_slot *slot = name_index_probe(&r->index, name, length, key, h);
    if (slot->number >= 0) return slot->number;
    int n = g->vertex_count;
    if (n + 1 > r->vertex_capacity) {
        int capacity = doubled(r->vertex_capacity, VERTEX_SET_MESSAGE);
        graph_vertex_realloc(g, capacity);
        g->vertex_count = n;   // the records made so far, for a release on failure
        r->vertex_capacity = capacity;
    }
    vertex *v = graph_vertex_new(g, name, length, n);
    g->vertex_count = n + 1;
    g->vertices_by_name[n] = v;
    g->vertices_by_number[n] = v;
    memcpy(slot->key, key, NAME_KEY);
    slot->name = v->name;
    slot->hash = h;
    slot->number = n;
    if (++r->index.used * 2 > r->index.mask + 1) name_index_grow(&r->index);
    return n;
}

// Adds the edge (min, max) between two different vertices; a self-loop adds
// nothing. Amortised O(1); the edge array doubles when it is full.
static void named_reader_connect(named_reader *r, int s, int t) {
    if (s == t) return;
    graph *g = r->g;
    int m = g->edge_count;
    if (m + 1 > r->edge_capacity) {
        int capacity = doubled(r->edge_capacity, EDGE_SET_MESSAGE);
        graph_edge_block_resize(g, capacity);
        r->edge_capacity = capacity;
    }
    graph_edge_block_add(g, s < t ? s : t, s < t ? t : s);
}

// Looks up the oldest name in waiting: a source becomes the current source
// vertex, any other name connects with it. Expected O(length of the name).
static void named_reader_settle_one(named_reader *r) {
    const pending_name *p = &r->pending[r->first];
    int number = named_reader_vertex(r, p->text, p->length, p->hash);
    if (p->source) r->source = number;
    else named_reader_connect(r, r->source, number);
    r->first = (r->first + 1) % LOOKAHEAD;
    r->waiting--;
}

// Looks up every name in waiting, in reading order: at most LOOKAHEAD.
static void named_reader_settle(named_reader *r) {
    while (r->waiting > 0) named_reader_settle_one(r);
}

// The hook of the line source: the names in waiting point into its buffer.
static void named_reader_settle_hook(void *owner) {
    named_reader_settle((named_reader *)owner);
}

// Puts a name in waiting and fetches its slot ahead; the oldest name is
// looked up first when LOOKAHEAD names are waiting. O(length of name).
static void named_reader_name(named_reader *r, const char *text, size_t length, bool source) {
    if (r->waiting == LOOKAHEAD) named_reader_settle_one(r);
    uint32_t h = name_hash(text, length);
    TV_PREFETCH(&r->index.slots[h & r->index.mask]);
    r->pending[(r->first + r->waiting) % LOOKAHEAD] = pending_name{text, length, h, source};
    r->waiting++;
}

// Ends a read: the vertex arrays are trimmed to the count (zero slots
// leave null arrays), the edges sorted and repeats merged (which trims the
// edge array), and the names sorted. Returns the number of edges merged.
static int named_reader_finish(named_reader *r) {
    named_reader_settle(r);
    r->index.slots.reset();
    graph *g = r->g;
    graph_vertex_realloc(g, g->vertex_count);
    graph_vertex_arena_pack(g);
    int merged = graph_merge_edges(g);
    graph_sort_vertices(g);
    return merged;
}

// A refused line: the names read before it are settled first, so that
// everything before the line happens as in a read without lookahead. The
// message names the line and the reason.
template <typename... Args>
[[noreturn]] static void named_reader_refuse(named_reader *r, const line_source *s,
                                             const char *reason, Args... args) {
    named_reader_settle(r);
    line_source_refuse(s, reason, args...);
}

// How many fields a separator byte would cut the token into.
static int fields_at(const char *token, char separator) {
    int n = 1;
    for (; *token; token++) n += *token == separator;
    return n;
}

// Refuses a line with too few names (found of them, the first one being
// token): the reason says what the line looks like.
[[noreturn]] static void named_reader_short(named_reader *r, const line_source *s,
                                            const char *token, int found, bool sif) {
    int commas = found == 1 ? fields_at(token, ',') : 1;
    int semicolons = found == 1 ? fields_at(token, ';') : 1;
    if (commas > 1 && sif)
        named_reader_refuse(r, s, "%d fields separated by commas; SIF fields are separated by "
                                  "tabs or blanks", commas);
    if (commas > 1)
        named_reader_refuse(r, s, "%d fields separated by commas; use a .csv name", commas);
    if (semicolons > 1)
        named_reader_refuse(r, s, "%d fields separated by semicolons; separate them by tabs, "
                                  "blanks or (in a .csv file) commas", semicolons);
    if (sif)
        named_reader_refuse(r, s, "%d field%s; a SIF line holds a source, an interaction type "
                                  "and one or more targets", found, found == 1 ? "" : "s");
    named_reader_refuse(r, s, "one name; an edge needs two, a source and a target");
}

// How the lines of a named file are cut into names.
struct named_format {
    bool sif;
    bool csv;            // an edge list named .csv: a line with a comma is split at commas
    bool skip_header;    // the first line that is neither blank nor a comment is skipped
    bool blank[256];     // SIF's separators: blank, tab, CR, LF
    const bool *space;   // whitespace
};

// Next name of a line: a token, or on a tabbed line the next field that is
// not blank, without the whitespace around it, cut off in place. O(bytes
// passed).
static line_token next_name(char **cursor, const named_format *f, bool tabbed) {
    if (tabbed) return next_tab_field(cursor, f->space);
    return next_token(cursor, f->sif ? f->blank : f->space);
}

// One SIF line that is not blank: a comment, or a source, an interaction
// type and one or more targets. The line is cut into names in place.
static void sif_line(named_reader *r, const line_source *s, char *line, const named_format *f) {
    bool tabbed = has_inner_tab(line, f->space);
    char *cursor = line;
    line_token source = next_name(&cursor, f, tabbed);
    if (!source.text || source.text[0] == '#') return;
    line_token type = next_name(&cursor, f, tabbed);
    line_token target = type.text ? next_name(&cursor, f, tabbed) : type;
    if (!target.text) named_reader_short(r, s, source.text, type.text ? 2 : 1, true);
    named_reader_name(r, source.text, source.length, true);
    for (; target.text; target = next_name(&cursor, f, tabbed))
        named_reader_name(r, target.text, target.length, false);
}

// True for a line whose first byte other than whitespace is '#'.
static bool comment_line(const char *line, const bool *space) {
    while (space[(unsigned char)*line]) line++;
    return *line == '#';
}

// The two names of a line of a .csv edge list that holds a comma: the
// first two fields, which must not be empty; further fields are ignored.
static void csv_line(named_reader *r, const line_source *s, char *line) {
    char *cursor = line;
    line_token source = next_csv_field(&cursor);
    line_token target = next_csv_field(&cursor);
    if (!target.text) named_reader_short(r, s, source.text, 1, false);
    if (source.length == 0 || target.length == 0)
        named_reader_refuse(r, s, "an empty name in field %d", source.length == 0 ? 1 : 2);
    named_reader_name(r, source.text, source.length, true);
    named_reader_name(r, target.text, target.length, false);
}

// One edge-list line that is not blank: a comment, or a source and a target
// name followed by anything. A line with a tab between its names is split
// at tabs alone (names may hold blanks), as SIF lines are; in a .csv file a
// line with a comma is split at commas; any other line at whitespace.
static void edge_list_line(named_reader *r, const line_source *s, char *line,
                           const named_format *f) {
    if (comment_line(line, f->space)) return;
    if (f->csv && strchr(line, ',')) {
        csv_line(r, s, line);
        return;
    }
    bool tabbed = has_inner_tab(line, f->space);
    char *cursor = line;
    line_token source = next_name(&cursor, f, tabbed);
    if (!source.text || source.text[0] == '#') return;
    line_token target = next_name(&cursor, f, tabbed);
    if (!target.text) named_reader_short(r, s, source.text, 1, false);
    named_reader_name(r, source.text, source.length, true);
    named_reader_name(r, target.text, target.length, false);
}

// True when the edge between vertices 0 and 1 is the only edge at either
// of them. O(m).
static bool first_pair_apart(const graph *g) {
    int touching = 0;
    bool joined = false;
    for (int k = 0; k < g->edge_count; k++) {
        int u = g->edges[k]->u, v = g->edges[k]->v;
        touching += u <= 1 || v <= 1;
        joined |= u == 0 && v == 1;
    }
    return joined && touching == 1;
}

// An edge list's first line may be a header ("source target"), which the
// file can't tell from an edge: it is read as one, and a warning suggests
// --header when its two names look like titles and join the first two
// vertices by an edge of their own (neither occurs on any other line).
static void named_warn_header(const graph *g, long line, const char *path) {
    if (g->vertex_count < 4 || g->edge_count < 2) return;
    const char *a = g->vertices_by_number[0]->name, *b = g->vertices_by_number[1]->name;
    if (!header_like_names(a, b) || !first_pair_apart(g)) return;
    tv_error("Warning: line %ld of %s (\"%s\", \"%s\") looks like a header, and was read as an "
             "edge of two vertices found on no other line; give --header to skip it",
             line, path, a, b);
}

// Reads the lines of a named file in whole, whatever their length, and
// hands each line with text to the format's line reader. A blank line ends
// the read in SIF (the stream is left after it) and is skipped otherwise.
// The first line with text is refused when it shows another format; the
// first that is no comment is skipped with skip_header. Expected O(bytes
// read) plus the final sorts.
static int named_read_lines(graph *g, FILE *f, const char *path, named_format *format) {
    named_reader r;
    named_reader_begin(&r, g);
    line_source s;
    line_source_begin(&s, f, named_reader_settle_hook, &r);
    line_source_refusal(&s, "Error reading network file: ", path);
    format->space = s.space;
    char *text;
    line_kind kind;
    bool seen_text = false, header_skipped = !format->skip_header;
    long first_data = 0;
    while ((kind = line_source_next(&s, &text)) != LINE_END) {
        if (kind == LINE_BLANK) {
            if (format->sif) break;
            continue;
        }
        if (!seen_text) {
            seen_text = true;
            const char *rest = s.data.data() + s.next;
            const char *other = network_format_guess(text, rest, s.end - s.next, false);
            if (other) named_reader_refuse(&r, &s, "%s", other);
        }
        if (!comment_line(text, s.space)) {
            if (!header_skipped) {
                header_skipped = true;
                continue;
            }
            if (!first_data) first_data = line_source_line(&s);
        }
        if (format->sif) sif_line(&r, &s, text, format);
        else edge_list_line(&r, &s, text, format);
    }
    named_reader_settle(&r);
    line_source_close(&s, kind == LINE_END);
    int merged = named_reader_finish(&r);
    if (!format->skip_header && first_data > 0) named_warn_header(g, first_data, path);
    return merged;
}

static named_format named_format_make(bool sif, bool csv, bool skip_header) {
    named_format f = {sif, csv, skip_header, {}, nullptr};
    for (const char *c = " \r\t\n"; *c; c++) f.blank[(unsigned char)*c] = true;
    return f;
}

// Reads lines until the first blank one or the end of the input.
int graph_sif_read(graph *g, FILE *f, const char *path, bool skip_header) {
    named_format format = named_format_make(true, false, skip_header);
    return named_read_lines(g, f, path, &format);
}

// Reads whole lines of any length to the end of the input, skipping blank
// ones.
int graph_edge_list_read(graph *g, FILE *f, const char *path, bool csv, bool skip_header) {
    named_format format = named_format_make(false, csv, skip_header);
    return named_read_lines(g, f, path, &format);
}
