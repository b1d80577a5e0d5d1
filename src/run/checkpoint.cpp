// Writing and reading checkpoints, and checking them against the run.
#include "run/checkpoint.h"

#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/checksum.h"
#include "base/error.h"
#include "base/line_source.h"
#include "base/numbers.h"
#include "base/output_file.h"
#include "base/owner.h"
#include "base/rng.h"
#include "score/measure.h"
#include "search/genetic.h"
#include "run/options.h"

static const char *const HEADER = "tarvo checkpoint ";
static const int FORMAT_VERSION = 1;
// "end " + 16 hexadecimal digits + line feed.
static const long TRAILER_LENGTH = 21;

[[noreturn]] static void checkpoint_memory_exhausted(void) {
    tv_fatal("Error allocating checkpoint. Not enough memory?");
}

static char *text_copy(const std::string &s) {
    char *c = (char *)malloc(s.size() + 1);
    if (!c) checkpoint_memory_exhausted();
    memcpy(c, s.c_str(), s.size() + 1);
    return c;
}

/* ---- Identity ------------------------------------------------------------ */

// A setting's value as a checkpoint holds it: bytes below 32, 127 and the
// backslash as \xHH, so that the line stays one line and reads back as it
// was written. O(length).
static std::string escaped(const char *value) {
    std::string s;
    for (const unsigned char *b = (const unsigned char *)value; *b; b++) {
        if (*b < 32 || *b == 127 || *b == '\\') {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02x", *b);
            s += hex;
        } else {
            s += (char)*b;
        }
    }
    return s;
}

static std::string decimal(int64_t v) { return std::to_string((long long)v); }

// The word of a similarity scale; the number of one without a word.
static std::string scale_label(int scale) {
    const char *label = similarity_scale_label(scale);
    return label ? label : decimal(scale);
}

// The "option" lines: every setting that shapes the search from one
// generation to the next (--header among them: it changes what is read).
// Not among them: -t (the draws do not depend on it), -o, -i and --init
// (they only shape the start, which the checkpoint holds), --time-limit, --checkpoint-every and the progress options.
static void identity_options(const tarvo_options *o, const tv_seeding *s,
                             std::vector<std::string> *lines) {
    // The evaluation scores every other number as S3.
    const char *measure = measure_label(o->edge_measure);
    char alpha[32];
    snprintf(alpha, sizeof alpha, "%.9g", (double)o->alpha);
    auto text = [](const char *file) { return file ? escaped(file) : std::string(); };
    const std::pair<const char *, std::string> options[] = {
        {"-G", text(o->source_file)},
        {"-H", text(o->target_file)},
        {"-d", text(o->node_file)},
        {"--similarity", text(o->similarity_file)},
        {"--similarity-column", decimal(o->similarity_column)},
        {"--similarity-scale", scale_label(o->similarity_scale)},
        {"--header", o->skip_header ? "on" : ""},
        {"-m", measure ? measure : measure_label(MEASURE_S3)},
        {"-p", decimal(o->population_size)},
        {"-e", decimal(o->elite_count)},
        {"-n", decimal(o->generations)},
        {"-f", decimal(o->output_frequency)},
        {"-a", alpha},
        {"--local-search", o->local_search ? "on" : ""},
        {"--local-search-moves", o->local_search_moves > 0 ? decimal(o->local_search_moves) : "auto"},
        {"--seed", s->seeded ? std::to_string((unsigned long long)s->seed) : ""},
    };
    for (const auto &option : options)
        lines->push_back(std::string("option ") + option.first + " " + option.second);
}

// The "file" line of an input: its size and checksum, read now. A pipe or
// a device gave its bytes to the loader once and cannot be read again
// (opening a pipe anew waits for a writer): its line says "unchecked".
static std::string identity_file(const char *key, const char *path) {
    struct stat st;
    if (stat(path, &st) == 0 && !S_ISREG(st.st_mode)) return std::string("file ") + key + " unchecked";
    uint64_t size = 0, sum = 0;
    if (!file_checksum(path, &size, &sum)) {
        tv_fatal("Error reading input file: %s", path);
    }
    char line[96];
    snprintf(line, sizeof line, "file %s %" PRIu64 " %016" PRIx64, key, size, sum);
    return line;
}

checkpoint_identity *checkpoint_identity_create(const tarvo_options *o, const tv_seeding *s) {
    std::vector<std::string> lines;
    identity_options(o, s, &lines);
    const std::pair<const char *, const char *> inputs[] = {
        {"-G", o->source_file}, {"-H", o->target_file}, {"-d", o->node_file},
        {"--similarity", o->similarity_file}};
    for (const auto &input : inputs)
        if (input.second) lines.push_back(identity_file(input.first, input.second));
    tv_owned<checkpoint_identity, checkpoint_identity_delete> id(
        tv_allocating("checkpoint", [] { return new checkpoint_identity(); }));
    id->lines = (char **)malloc(lines.size() * sizeof(char *));
    if (!id->lines) checkpoint_memory_exhausted();
    // The count follows the copies made, so that a failure releases them.
    for (size_t i = 0; i < lines.size(); i++) {
        id->lines[i] = text_copy(lines[i]);
        id->count = (int)i + 1;
    }
    return id.release();
}

void checkpoint_identity_delete(checkpoint_identity *id) {
    if (!id) return;
    for (int i = 0; i < id->count; i++) free(id->lines[i]);
    free(id->lines);
    delete id;
}

bool checkpoint_option(const char *path, const char *key, char *value, size_t size) {
    tv_input f(fopen(path, "r"));
    if (!f) return false;
    std::string prefix = std::string("option ") + key + " ";
    bool found = false;
    char *line = nullptr;
    size_t capacity = 0;
    ssize_t length;
    for (int k = 0; !found && (length = getline(&line, &capacity, f.get())) > 0; k++) {
        if (length > 0 && line[length - 1] == '\n') line[--length] = '\0';
        if (k == 0 && strncmp(line, HEADER, strlen(HEADER)) != 0) break;
        if (k > 0 && strncmp(line, "option ", 7) != 0) break;
        if (strncmp(line, prefix.c_str(), prefix.size()) != 0) continue;
        found = strlen(line + prefix.size()) < size;
        if (found) snprintf(value, size, "%s", line + prefix.size());
    }
    free(line);
    return found;
}

/* ---- Writing ------------------------------------------------------------- */

// The file being written and the checksum of what has gone into it.
struct checkpoint_out {
    output_file *file;
    uint64_t hash;
};

static void out_put(checkpoint_out *w, const char *data, size_t n) {
    fwrite(data, 1, n, w->file->stream);
    w->hash = fnv1a64(w->hash, data, n);
}

static void out_line(checkpoint_out *w, const std::string &line) {
    out_put(w, line.c_str(), line.size());
    out_put(w, "\n", 1);
}

static uint32_t float_bits(float x) {
    uint32_t b;
    memcpy(&b, &x, sizeof b);
    return b;
}

// Writes the decimal digits of v >= 0 at out; returns the end. O(digits).
static char *put_decimal(char *out, int v) {
    char digits[12];
    int n = 0;
    do digits[n++] = (char)('0' + v % 10);
    while ((v /= 10) > 0);
    while (n > 0) *out++ = digits[--n];
    return out;
}

// The member line and the map line of one alignment; buffer holds 12 bytes
// per map value.
static void out_member(checkpoint_out *w, const alignment *a, char *buffer) {
    char line[160];
    snprintf(line, sizeof line, "member %08" PRIx32 " %08" PRIx32 " %08" PRIx32 " %d %d %d",
             float_bits(a->score), float_bits(a->edge_score), float_bits(a->node_score),
             a->conserved_edges, a->induced_edges, a->union_edges);
    out_line(w, line);
    char *end = buffer;
    for (int i = 0; i < a->map->degree; i++) {
        if (i > 0) *end++ = ' ';
        end = put_decimal(end, a->map->values[i]);
    }
    *end++ = '\n';
    out_put(w, buffer, (size_t)(end - buffer));
}

void checkpoint_write(const char *path, const checkpoint_identity *id, const population *p,
                      int generation, int64_t stats_length) {
    int degree = p->members[0]->map->degree;
    std::vector<char> buffer = tv_allocating(
        "checkpoint", [degree] { return std::vector<char>(12 * (size_t)degree + 2); });
    // Until it is closed in place, a failure removes the file being written.
    tv_owned<output_file, output_file_discard> file(output_file_open(path, 0));
    if (!file) tv_fatal("Couldn't create checkpoint file: %s", path);
    checkpoint_out w = {file.get(), FNV1A64_START};
    out_line(&w, HEADER + std::to_string(FORMAT_VERSION));
    for (int i = 0; i < id->count; i++) out_line(&w, id->lines[i]);
    out_line(&w, "generation " + decimal(generation));
    out_line(&w, "stats " + decimal(stats_length));
    out_line(&w, "population " + decimal(p->size) + " " + decimal(degree));
    for (int i = 0; i < p->size; i++) out_member(&w, p->members[i], buffer.data());
    char trailer[32];
    snprintf(trailer, sizeof trailer, "end %016" PRIx64 "\n", w.hash);
    fputs(trailer, w.file->stream);
    output_file_close(file.release());
}

/* ---- Reading ------------------------------------------------------------- */

[[noreturn]] static void checkpoint_damaged(const char *path) {
    tv_fatal("Checkpoint file is truncated or damaged: %s", path);
}

// n hexadecimal digits (lower case, as written) exactly; false otherwise.
static bool parse_hex(const char *s, int n, uint64_t *value) {
    uint64_t v = 0;
    for (int i = 0; i < n; i++) {
        char c = s[i];
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0) return false;
        v = v << 4 | (uint64_t)d;
    }
    *value = v;
    return s[n] == '\0';
}

// True when the last line is "end <checksum>" and the checksum is that of
// every byte before it. Leaves the stream at its start. O(file size).
static bool checkpoint_intact(FILE *f) {
    if (fseeko(f, 0, SEEK_END) != 0) return false;
    off_t size = ftello(f);
    if (size < TRAILER_LENGTH || fseeko(f, size - TRAILER_LENGTH, SEEK_SET) != 0) return false;
    char tail[TRAILER_LENGTH + 1];
    if (fread(tail, 1, TRAILER_LENGTH, f) != (size_t)TRAILER_LENGTH) return false;
    if (tail[TRAILER_LENGTH - 1] != '\n') return false;
    tail[TRAILER_LENGTH - 1] = '\0';
    uint64_t stored;
    if (strncmp(tail, "end ", 4) != 0 || !parse_hex(tail + 4, 16, &stored)) return false;
    rewind(f);
    char block[65536];
    uint64_t h = FNV1A64_START;
    off_t left = size - TRAILER_LENGTH;
    while (left > 0) {
        size_t want = left < (off_t)sizeof block ? (size_t)left : sizeof block;
        if (fread(block, 1, want, f) != want) return false;
        h = fnv1a64(h, block, want);
        left -= (off_t)want;
    }
    rewind(f);
    return h == stored;
}

// Starts reading the lines of the stream from where it stands. Every byte
// but the line feed belongs to a line: the file is written by the program,
// and a line changed by a carriage return or trailing blanks is no line it
// wrote (nor is gzip data, which is read as the bytes it is).
static void reader_lines_begin(checkpoint_reader *r) {
    line_source_begin(&r->lines, r->stream, nullptr, nullptr);
    r->lines.trim = LINE_TRIM_NONE;
    r->lines.text = false;
}

// The next line without its line feed, valid until the next call; a
// missing line, one without a line feed or one holding a NUL byte means a
// damaged file.
static char *reader_line(checkpoint_reader *r) {
    char *line;
    line_kind kind = line_source_next(&r->lines, &line);
    if (kind == LINE_END || kind == LINE_BAD || !r->lines.line_feed) checkpoint_damaged(r->path);
    return line;
}

// The value after "<word> " in line, or null when the line is another one.
static const char *after_word(const char *line, const char *word) {
    size_t n = strlen(word);
    return strncmp(line, word, n) == 0 && line[n] == ' ' ? line + n + 1 : nullptr;
}

// A setting as the messages name it: "-p 50", "no -d", "--local-search",
// "25 elite members (-e)".
static std::string phrase(const std::string &key, const std::string &value) {
    if (value.empty()) return "no " + key;
    if (key == "-e") return value + " elite members (-e)";
    if (key == "--local-search" || key == "--header") return key;
    return key + " " + value;
}

// Splits "<kind> <key> <rest>" at its first two blanks.
static bool split_line(const std::string &line, std::string *kind, std::string *key,
                       std::string *rest) {
    size_t a = line.find(' ');
    size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
    if (b == std::string::npos) return false;
    *kind = line.substr(0, a);
    *key = line.substr(a + 1, b - a - 1);
    *rest = line.substr(b + 1);
    return true;
}

// The value of the run's option line for key.
static std::string run_option(const checkpoint_identity *id, const std::string &key) {
    std::string kind, k, rest;
    for (int i = 0; i < id->count; i++)
        if (split_line(id->lines[i], &kind, &k, &rest) && kind == "option" && k == key) return rest;
    return "";
}

// "<bytes> <checksum>" as "<bytes> bytes, checksum <checksum>".
static std::string file_summary(const std::string &rest) {
    size_t blank = rest.find(' ');
    if (blank == std::string::npos) return rest;
    return rest.substr(0, blank) + " bytes, checksum " + rest.substr(blank + 1);
}

// Fails the run: the checkpoint's line `saved` differs from the run's line.
[[noreturn]] static void identity_mismatch(const checkpoint_reader *r, const checkpoint_identity *id,
                                           const std::string &saved, const std::string &now) {
    std::string kind, key, rest, now_kind, now_key, now_rest;
    if (!split_line(saved, &kind, &key, &rest) || !split_line(now, &now_kind, &now_key, &now_rest) ||
        kind != now_kind || key != now_key)
        checkpoint_damaged(r->path);
    if (kind == "option")
        tv_fatal("Checkpoint was made with %s, this run has %s", phrase(key, rest).c_str(),
                 phrase(key, now_rest).c_str());
    tv_fatal("Checkpoint was made with other contents of %s (%s; now %s)",
             phrase(key, run_option(id, key)).c_str(), file_summary(rest).c_str(),
             file_summary(now_rest).c_str());
}

// The first line: a checkpoint, and of the version this program reads.
// The line is taken up to a NUL byte, if it holds one, and with or
// without its line feed: what damage follows is found by the checksum.
static void reader_check_header(checkpoint_reader *r) {
    char *line;
    line_kind kind = line_source_next(&r->lines, &line);
    if (kind == LINE_END || strncmp(line, HEADER, strlen(HEADER)) != 0) {
        tv_fatal("Not a checkpoint file: %s", r->path);
    }
    const char *version = line + strlen(HEADER);
    int v;
    if (!parse_int(version, &v) || v != FORMAT_VERSION) {
        tv_fatal("Checkpoint format version %s is not the version %d this program reads: %s",
                 escaped(version).c_str(), FORMAT_VERSION, r->path);
    }
}

// Reads "<word> <int64>" into value; a damaged file otherwise.
static int64_t reader_number(checkpoint_reader *r, const char *word) {
    const char *text = after_word(reader_line(r), word);
    int64_t v;
    if (!text || !parse_int64(text, &v)) checkpoint_damaged(r->path);
    return v;
}

checkpoint_reader *checkpoint_open(const char *path, const checkpoint_identity *id,
                                   int generations) {
    tv_input f(fopen(path, "rb"));
    if (!f) {
        tv_fatal("Couldn't open checkpoint file: %s", path);
    }
    checkpoint_reader_owned r(tv_allocating("checkpoint", [] { return new checkpoint_reader(); }));
    r->stream = f.release();
    r->path = text_copy(path);
    reader_lines_begin(r.get());
    reader_check_header(r.get());
    // The checksum pass reads the stream on its own and leaves it at the
    // start, where the lines begin again: the stream's place is no concern
    // of the lines read so far.
    line_source_close(&r->lines, true);
    if (!checkpoint_intact(r->stream)) checkpoint_damaged(path);
    reader_lines_begin(r.get());
    reader_line(r.get());   // the header, checked above
    for (int i = 0; i < id->count; i++) {
        std::string saved = reader_line(r.get());
        if (saved != id->lines[i]) identity_mismatch(r.get(), id, saved, id->lines[i]);
    }
    int64_t generation = reader_number(r.get(), "generation");
    r->stats_length = reader_number(r.get(), "stats");
    if (generation < 0 || generation > generations || r->stats_length < -1)
        checkpoint_damaged(path);
    r->generation = (int)generation;
    return r.release();
}

// Parses "member <score> <edge> <node> <conserved> <induced> <union>" into a.
static bool parse_member(char *line, alignment *a) {
    char *fields[7];
    int n = 0;
    for (char *t = strtok(line, " "); t && n < 7; t = strtok(nullptr, " ")) fields[n++] = t;
    if (n != 7 || strtok(nullptr, " ") || strcmp(fields[0], "member") != 0) return false;
    float *scores[3] = {&a->score, &a->edge_score, &a->node_score};
    for (int k = 0; k < 3; k++) {
        uint64_t bits;
        if (!parse_hex(fields[1 + k], 8, &bits)) return false;
        uint32_t b = (uint32_t)bits;
        memcpy(scores[k], &b, sizeof b);
    }
    int *counts[3] = {&a->conserved_edges, &a->induced_edges, &a->union_edges};
    for (int k = 0; k < 3; k++)
        if (!parse_int(fields[4 + k], counts[k]) || *counts[k] < 0) return false;
    return true;
}

// Parses the n values of a map, single blanks between them, into values:
// true only for a permutation of 0 .. n-1. seen: n bytes of scratch.
static bool parse_map(const char *line, int *values, int n, unsigned char *seen) {
    memset(seen, 0, (size_t)n);
    const char *c = line;
    for (int i = 0; i < n; i++) {
        if (i > 0 && *c++ != ' ') return false;
        if (*c < '0' || *c > '9') return false;
        int64_t v = 0;
        while (*c >= '0' && *c <= '9' && v < n) v = v * 10 + (*c++ - '0');
        if (v >= n || seen[v] || (*c >= '0' && *c <= '9')) return false;
        seen[v] = 1;
        values[i] = (int)v;
    }
    return *c == '\0';
}

void checkpoint_reader_delete(checkpoint_reader *r) {
    if (!r) return;
    if (r->stream) fclose(r->stream);
    free(r->path);
    delete r;   // with the line buffer
}

void checkpoint_read_members(checkpoint_reader *r, population *p) {
    int degree = p->members[0]->map->degree;
    const char *sizes = after_word(reader_line(r), "population");
    if (!sizes || std::string(sizes) != decimal(p->size) + " " + decimal(degree))
        checkpoint_damaged(r->path);
    std::vector<unsigned char> seen = tv_allocating(
        "checkpoint", [degree] { return std::vector<unsigned char>(degree > 0 ? degree : 1); });
    for (int i = 0; i < p->size; i++) {
        alignment *a = p->members[i];
        if (!parse_member(reader_line(r), a) ||
            !parse_map(reader_line(r), a->map->values, degree, seen.data()))
            checkpoint_damaged(r->path);
        a->evaluated = 1;
    }
    if (!after_word(reader_line(r), "end")) checkpoint_damaged(r->path);
}

/* ---- Statistics history ---------------------------------------------------- */

void checkpoint_restore_stats(const char *path, int64_t length) {
    if (length < 0) return;
    struct stat st;
    if (stat(path, &st) != 0 || st.st_size < length) {
        tv_error("Warning: %s is shorter than when the checkpoint was made; its statistics "
                 "history goes on from what it holds",
                 path);
        return;
    }
    if (st.st_size == length) return;
    tv_input from(fopen(path, "rb"));
    tv_owned<output_file, output_file_discard> to(from ? output_file_open(path, 0) : nullptr);
    if (!to) tv_fatal("Error writing file: %s", path);
    char block[65536];
    int64_t left = length;
    while (left > 0) {
        size_t want = left < (int64_t)sizeof block ? (size_t)left : sizeof block;
        size_t got = fread(block, 1, want, from.get());
        if (got == 0) break;
        fwrite(block, 1, got, to->stream);
        left -= (int64_t)got;
    }
    from.reset();
    if (left > 0) tv_fatal("Error reading file: %s", path);
    output_file_close(to.release());
}
