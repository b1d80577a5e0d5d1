// The run record and the run parameter file; see run_record.h.
#include "run/run_record.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <limits.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "base/checksum.h"
#include "base/clock.h"
#include "base/error.h"
#include "base/output_file.h"
#include "base/owner.h"
#include "base/rng.h"
#include "base/stop.h"
#include "run/file_set.h"
#include "run/run_params.h"
#include "run/standard_streams.h"

#ifndef TARVO_VERSION
#define TARVO_VERSION "unknown"
#endif

struct run_record {
    const tarvo_options *options;
    std::string path;           // <prefix>_run.txt
    std::string head;           // the lines that the end does not change; empty before the start
    std::string final_lines;    // the final_files lines; empty: "not written"
    std::string notes;          // lines shown before them
    struct timespec started;
    double start_seconds;   // monotonic
    int generations_done;
    int finished;
};

// The record completed at exit when the run ends with an error.
static run_record *active_record = nullptr;

// What the signal handler needs to mark the record of a program that a
// signal ends at once: the text of the record up to its end lines (kept
// up to date by every write of the record), its name, a temporary name,
// and the generations. `abrupt_ready` is 0 while the text is being
// changed, and before the start and after the end of the record.
static char *abrupt_text = nullptr;
static size_t abrupt_capacity = 0;
static std::atomic<size_t> abrupt_length(0);
static std::atomic<int> abrupt_ready(0);
static std::atomic<int> abrupt_generations(0);
static int abrupt_asked = 0;
static char abrupt_path[PATH_MAX];
static char abrupt_temp[PATH_MAX];

// A word as a POSIX shell reads it back: plain when it holds only safe
// characters, else in single quotes, or in $'...' with escapes when it
// holds control characters (so that every record line stays one line).
static std::string shell_word(const char *s) {
    bool plain = *s != '\0', control = false;
    for (const char *p = s; *p; p++) {
        unsigned char c = (unsigned char)*p;
        if (!(isalnum(c) || strchr("_-./:=,+@%^", c))) plain = false;
        if (c < 0x20 || c == 0x7f) control = true;
    }
    if (plain) return s;
    std::string quoted = control ? "$'" : "'";
    for (const char *p = s; *p; p++) {
        unsigned char c = (unsigned char)*p;
        char hex[8];
        if (!control) quoted += c == '\'' ? std::string("'\\''") : std::string(1, (char)c);
        else if (c == '\\' || c == '\'') quoted += std::string("\\") + (char)c;
        else if (c == '\n') quoted += "\\n";
        else if (c == '\t') quoted += "\\t";
        else if (c < 0x20 || c == 0x7f) {
            snprintf(hex, sizeof hex, "\\x%02x", c);
            quoted += hex;
        } else quoted += (char)c;
    }
    return quoted + "'";
}

static std::string command_line_text(const tarvo_options *o) {
    std::string line;
    for (int i = 0; i < o->argc; i++) line += (i ? " " : "") + shell_word(o->argv[i]);
    return line;
}

// "<bytes> bytes, FNV-1a 64 <hex>" of a regular file, read once more.
// FNV-1a costs about a nanosecond a byte: far less than loading the file.
// Anything else (a pipe, a device) is not read again: it may not give the
// same bytes twice, or may block.
static std::string file_digest(const char *path) {
    struct stat st;
    if (stat(path, &st) != 0) return std::string("unreadable (") + strerror(errno) + ")";
    if (!S_ISREG(st.st_mode)) return "not a regular file, no checksum";
    uint64_t size = 0, h = 0;
    if (!file_checksum(path, &size, &h)) return "unreadable";
    char text[96];
    snprintf(text, sizeof text, "%" PRIu64 " bytes, FNV-1a 64 %016" PRIx64, size, h);
    return text;
}

static std::string utc_text(const struct timespec &t) {
    struct tm tm;
    char text[64];
    gmtime_r(&t.tv_sec, &tm);
    strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

// The seed of a --seed run; for any other run, that it cannot be repeated
// and how to make one that can.
static std::string seed_line(const tv_seeding *s) {
    if (s->seeded) return "seed = " + std::to_string((unsigned long long)s->seed) + "\n";
    return "seed = none: this run cannot be repeated; run with --seed N to make one that can\n";
}

static std::string head_text(const run_record *r, const tv_seeding *s, int resumed_at) {
    const tarvo_options *o = r->options;
    char cwd[4096], host[256] = "";
    if (!getcwd(cwd, sizeof cwd)) snprintf(cwd, sizeof cwd, "unknown");
    if (gethostname(host, sizeof host - 1) != 0 || !host[0]) snprintf(host, sizeof host, "unknown");
    std::string head = std::string("program = tarvo ") + TARVO_VERSION + "\n";
    head += "command_line = " + command_line_text(o) + "\n";
    head += "working_directory = " + shell_word(cwd) + "\n";
    head += "host = " + shell_word(host) + "\n";
    head += "process_id = " + std::to_string((long)getpid()) + "\n";
    head += seed_line(s);
    head += "threads = " + std::to_string(o->thread_count) + "\n";
    const struct { const char *key, *path; } inputs[] = {
        {"source_network", o->source_file},        {"target_network", o->target_file},
        {"node_comparison_file", o->node_file},    {"similarity_file", o->similarity_file},
        {"initial_population_file", o->initial_population_file},
    };
    for (const auto &in : inputs)
        if (in.path) head += std::string(in.key) + " = " + file_digest(in.path) + ", " + shell_word(in.path) + "\n";
    if (o->resume_file)
        head += "resumed = generation " + std::to_string(resumed_at) + " of checkpoint " +
             shell_word(o->resume_file) + "\n";
    head += "started = " + utc_text(r->started) + "\n";
    return head;
}

static std::string final_text(const run_record *r) {
    return r->final_lines.empty() ? "final_files = not written\n" : r->final_lines;
}

// The lines that describe the end of the run.
// " of <asked>" after the generations done, unless the clock ends the run.
static std::string generations_asked(const tarvo_options *o) {
    return o->generations_open ? "" : " of " + std::to_string(o->generations);
}

static std::string end_text(const run_record *r, const char *end) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    double cpu = (double)ru.ru_utime.tv_sec + 1e-6 * (double)ru.ru_utime.tv_usec +
                 (double)ru.ru_stime.tv_sec + 1e-6 * (double)ru.ru_stime.tv_usec;
    char text[512];
    snprintf(text, sizeof text,
             "ended = %s\nwall_seconds = %.3f\nprocessor_seconds = %.3f\ngenerations = %d%s\n"
             "peak_memory_kib = %ld\n",
             utc_text(now).c_str(), monotonic_seconds() - r->start_seconds, cpu,
             r->generations_done, generations_asked(r->options).c_str(), (long)ru.ru_maxrss);
    return std::string(text) + standard_streams_notes() + r->notes +
           final_text(r) + "end = " + end + "\n";
}

static std::string running_text(const run_record *r) { return final_text(r) + "end = running\n"; }

// Copies n bytes to *at, within the end. Async-signal-safe.
static char *put(char *at, const char *end, const char *text, size_t n) {
    for (size_t i = 0; i < n && at < end; i++) *at++ = text[i];
    return at;
}

static char *put_text(char *at, const char *end, const char *text) {
    return put(at, end, text, strlen(text));
}

static char *put_int(char *at, const char *end, int v) {
    char digits[16];
    int n = 0;
    unsigned u = v < 0 ? 0u : (unsigned)v;
    do digits[n++] = (char)('0' + u % 10);
    while ((u /= 10) > 0 && n < 15);
    while (n > 0 && at < end) *at++ = digits[--n];
    return at;
}

// In the signal handler of a program ending at once: the record as it
// stands, with the generations done and "end = signal <NAME>, ended at
// once", written under a temporary name and renamed over the record.
// Async-signal-safe: only the prepared text, write, rename.
static void record_mark_abrupt(void) {
    if (!abrupt_ready.load()) return;
    size_t length = abrupt_length.load();
    char *at = abrupt_text + length, *end = abrupt_text + abrupt_capacity;
    at = put_text(at, end, "generations = ");
    at = put_int(at, end, abrupt_generations.load());
    if (abrupt_asked >= 0) {
        at = put_text(at, end, " of ");
        at = put_int(at, end, abrupt_asked);
    }
    at = put_text(at, end, "\nend = signal ");
    at = put_text(at, end, stop_signal_name(stop_abrupt_signal()));
    at = put_text(at, end, ", ended at once\n");
    int fd = open(abrupt_temp, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return;
    bool whole = write(fd, abrupt_text, (size_t)(at - abrupt_text)) == at - abrupt_text;
    whole = fsync(fd) == 0 && whole;
    close(fd);
    if (whole) rename(abrupt_temp, abrupt_path);
    else unlink(abrupt_temp);
}

// Brings the handler's text up to date with the record about to be
// written: its head, the notes and the final file lines.
static void abrupt_prepare(const run_record *r) {
    std::string text = r->head + r->notes + final_text(r);
    abrupt_ready.store(0);
    if (text.size() + 256 > abrupt_capacity) {
        free(abrupt_text);
        abrupt_capacity = text.size() + 1024;
        abrupt_text = (char *)malloc(abrupt_capacity);
        if (!abrupt_text) {
            abrupt_capacity = 0;
            return;   // the record is then not marked by a signal
        }
    }
    memcpy(abrupt_text, text.data(), text.size());
    abrupt_length.store(text.size());
    abrupt_ready.store(1);
}

static void abrupt_start(const run_record *r) {
    std::string temp = output_file_temp_name(r->path.c_str(), "record");
    if (r->path.size() >= sizeof abrupt_path || temp.size() >= sizeof abrupt_temp) return;
    memcpy(abrupt_path, r->path.c_str(), r->path.size() + 1);
    memcpy(abrupt_temp, temp.c_str(), temp.size() + 1);
    abrupt_asked = r->options->generations_open ? -1 : r->options->generations;
    abrupt_generations.store(r->generations_done);
    stop_on_abrupt_exit(record_mark_abrupt);
}

// Writes the record; `fatal`: a write failure fails the run. Otherwise (the
// record completed on the way out of a failed run) a failure is silent:
// the error that ended the run has been reported, and the record keeps
// "end = running".
static void record_write(const run_record *r, const std::string &tail, bool fatal) {
    abrupt_prepare(r);
    output_file *f = output_file_open(r->path.c_str(), 0);
    if (!f) {
        if (!fatal) return;
        tv_fatal("Error writing file: %s", r->path.c_str());
    }
    fputs(r->head.c_str(), f->stream);
    fputs(tail.c_str(), f->stream);
    if (fatal) output_file_close(f);
    else output_file_finish(f, 1);
}

static void run_parameters_write(const tarvo_options *o) {
    tarvoparams p;
    p.source_graph_file = o->source_file;
    p.target_graph_file = o->target_file;
    p.output_file_prefix = o->output_prefix;
    p.population_size = o->population_size;
    p.number_of_generations = o->generations;
    p.number_of_threads = o->thread_count;
    p.initial_population_file = o->initial_population_file;
    p.fraction_elite = o->elite_fraction;
    p.output_frequency = o->output_frequency;
    p.edge_node_weight = o->alpha;
    p.node_matrix_comparison_file = o->node_file ? o->node_file : o->similarity_file;
    p.node_optimizing_measure = p.node_matrix_comparison_file ? 1 : 0;
    p.edge_optimizing_measure = o->edge_measure;
    write_simulation_parameters(&p);
}

// Completes a record left "running" by a run that failed.
static void record_end_with_error(run_record *r) {
    if (r && !r->head.empty() && !r->finished) {
        r->finished = 1;
        try {
            record_write(r, end_text(r, "error (see standard error)"), false);
        } catch (...) {
            // out of memory for the file's name: the record stays "running"
        }
        abrupt_ready.store(0);
    }
}

static void record_at_exit(void) { record_end_with_error(active_record); }

run_record *run_record_create(const tarvo_options *o) {
    tv_owned<run_record, run_record_delete> r(
        tv_allocating("run record", [] { return new run_record(); }));
    r->options = o;
    r->path = run_file_name(o, RUN_FILE_RUN_RECORD);
    clock_gettime(CLOCK_REALTIME, &r->started);
    r->start_seconds = monotonic_seconds();
    return r.release();
}

void run_record_start(run_record *r, const tv_seeding *s, int resumed_at) {
    r->generations_done = resumed_at;
    r->head = head_text(r, s, resumed_at);
    abrupt_start(r);
    record_write(r, running_text(r), true);
    if (!run_file_name(r->options, RUN_FILE_PARAMETERS).empty()) run_parameters_write(r->options);
    static bool exit_handler_set = false;
    if (!exit_handler_set) atexit(record_at_exit);
    exit_handler_set = true;
    active_record = r;
}

void run_record_generations(run_record *r, int done) {
    r->generations_done = done;
    abrupt_generations.store(done, std::memory_order_relaxed);
}

// The final file lines of the state: for a complete set, one line per
// member with its size and checksum.
static std::string final_lines_text(final_set_state state, const std::vector<std::string> &members) {
    if (state == FINAL_SET_INCOMPLETE)
        return "final_files = incomplete: the final write did not finish\n";
    std::string lines = "final_files = complete\n";
    for (const std::string &m : members)
        lines += "final_file = " + file_digest(m.c_str()) + ", " + shell_word(m.c_str()) + "\n";
    return lines;
}

void run_record_final_files(run_record *r, final_set_state state,
                            const std::vector<std::string> &members) {
    r->final_lines = final_lines_text(state, members);
    record_write(r, running_text(r), true);
}

void run_record_note(run_record *r, const std::string &key, const std::string &value) {
    r->notes += key + " = " + value + "\n";
}

void run_record_finish(run_record *r, const char *end) {
    r->finished = 1;
    record_write(r, end_text(r, end), true);
    abrupt_ready.store(0);
}

void run_record_abandon(run_record *r) {
    record_end_with_error(r);
    run_record_delete(r);
}

void run_record_delete(run_record *r) {
    if (!r) return;
    if (active_record == r) {
        active_record = nullptr;
        abrupt_ready.store(0);
    }
    delete r;
}
